/*
 * Hooks the main window's signals to the skin engine, the update dialog and desktop notifications.
 * It also filters every application event, so each top-level dialog rereads the saved skin
 * whenever it is shown. The window is its QObject parent, and the destructor removes the filter
 * before the object goes away.
 */
#include "app/shell/shell_wiring.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

#include "app/dialogs/update_dialog.h"
#include "app/shell/main_window.h"
#include "platform/ini_file.h"
#include "platform/outside.h"
#include "skin/saved_skin.h"

namespace app {

QString BatchEndNotificationText(int converted, int failed) {
  // Without failures only the converted count is named; with failures both are: (8, 2) reports 8
  // converted and 2 failed.
  if (failed == 0) return QStringLiteral("转换结束：%1 个文件转换完成。").arg(converted);
  return QStringLiteral("转换结束：%1 个文件转换完成，%2 个文件转换失败。").arg(converted).arg(failed);
}

ShellWiring::ShellWiring(MainWindow& window, std::string settingsFile, std::string programFolder)
    : QObject(&window),
      window_(window),
      settingsFile_(std::move(settingsFile)),
      programFolder_(std::move(programFolder)) {
  // The window takes the saved skin at construction, before any of the signals below can fire.
  skin::ApplySavedSkin(&window_, platform::IniFile(settingsFile_), programFolder_);
  // The menu has stored the value already; the window takes it at once.
  connect(&window_, &MainWindow::SkinChosen, this, [this](const QString& value) {
    skin::ApplySkinValue(&window_, value.toStdString(), programFolder_);
  });
  connect(&window_, &MainWindow::UpdateRequested, this, &ShellWiring::ShowUpdateDialog);
  connect(&window_, &MainWindow::BatchEndedInBackground, this, [](int converted, int failed) {
    platform::TheOutside().ShowNotification("Quvexa",
                                            BatchEndNotificationText(converted, failed).toStdString());
  });
  // An application-wide filter sees events of every object, which is how dialogs created anywhere
  // are reached.
  qApp->installEventFilter(this);
}

ShellWiring::~ShellWiring() { qApp->removeEventFilter(this); }

bool ShellWiring::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    auto* dialog = qobject_cast<QDialog*>(watched);
    // isWindow skips dialogs embedded as child widgets. The ini is opened on each show, so a skin
    // chosen later applies to the next dialog shown.
    if (dialog != nullptr && dialog->isWindow())
      skin::ApplySavedSkin(dialog, platform::IniFile(settingsFile_), programFolder_);
  }
  return QObject::eventFilter(watched, event);
}

void ShellWiring::ShowUpdateDialog() {
  UpdateDialogSetup setup = DefaultUpdateDialogSetup();
  // Points the dialog at the same settings file this object uses.
  setup.systemIni = settingsFile_;
  UpdateDialog dialog(std::move(setup), &window_);
  // exec runs the dialog modally; it is destroyed when this method returns.
  dialog.exec();
}

}  // namespace app
