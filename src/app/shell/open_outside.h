// Opening a folder, the help page or a file with the desktop's program for
// it, and saying so in a message box when that cannot be done, instead of
// doing nothing.
#pragma once

#include <string>

#include <QString>

class QWidget;

namespace app {

enum class OpenWhat { OutputFolder, SnapshotFolder, HelpPage, PreviewFile };

// The message for a path that no program could be started for.
QString CannotOpenText(OpenWhat what, const QString& path);

// Opens the path with the desktop's default program; false, after a
// message box parented to `parent` that names the path, when no program
// could be started for it.
bool OpenOrTell(QWidget* parent, const std::string& path, OpenWhat what);

}  // namespace app
