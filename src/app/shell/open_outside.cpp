/*
 * Opens a path with the desktop's default program. When no program starts, it logs a warning and
 * shows a warning box whose wording CannotOpenText picks by the kind of target.
 */
#include "app/shell/open_outside.h"

#include <QFile>

#include "app/dialogs/dialog_seams.h"
#include "media/ffmpeg_logger.h"
#include "platform/outside.h"

namespace app {

QString CannotOpenText(OpenWhat what, const QString& path) {
  switch (what) {
    case OpenWhat::OutputFolder:
    case OpenWhat::SnapshotFolder:
      return QStringLiteral("无法打开文件夹“%1”：系统中没有可以打开文件夹的程序。").arg(path);
    case OpenWhat::HelpPage:
      return QStringLiteral("无法打开帮助文件“%1”：系统中没有可以打开网页的程序，请安装网页浏览器。")
          .arg(path);
    case OpenWhat::PreviewFile:
      return QStringLiteral("无法预览文件“%1”：系统中没有可以播放这个文件的程序。").arg(path);
  }
  // Reached only for a value outside the enum's cases; the bare path is then the whole message.
  return path;
}

bool OpenOrTell(QWidget* parent, const std::string& path, OpenWhat what) {
  if (platform::TheOutside().OpenWithDefaultHandler(path)) return true;
  Log(nullptr, llWarning, "Cannot open " + path + ": no program of the desktop could be started for it");
  Dialogs().Message(parent, MessageIcon::Warning, QStringLiteral("提示"),
                    CannotOpenText(what, QFile::decodeName(QByteArray::fromStdString(path))));
  return false;
}

}  // namespace app
