/*
 * Shows the program's file, folder and message dialogs through Qt, with every label and button
 * text set in Chinese by the code. Open dialogs come from one builder and are read after exec
 * returns; the folder dialog is built separately and hides the file-type row. Callers reach all of
 * them through Dialogs(), which returns the object installed by SetDialogs or, when none is
 * installed, a built-in QtDialogSeams. Passing null to SetDialogs goes back to the built-in one.
 */
#include "app/dialogs/dialog_seams.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace app {
namespace {

// Not owned here; null means Dialogs() hands out the built-in Qt implementation.
DialogSeams* g_dialogs = nullptr;

// Returns a heap dialog that the caller must delete. WA_DeleteOnClose is cleared so the dialog
// still exists after exec, and selectedFiles can be read from it then. The first name filter is
// preselected, and the title is chosen by whether one or several files may be picked.
QFileDialog* MakeOpenDialog(QWidget* parent, const QStringList& nameFilters, QFileDialog::FileMode mode) {
  auto* dialog = new QFileDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setFileMode(mode);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // The labels carry their own mask text; Qt's copy of it stays hidden.
  dialog->setOptions(QFileDialog::HideNameFilterDetails | QFileDialog::ReadOnly);
  dialog->setNameFilters(nameFilters);
  if (!nameFilters.isEmpty()) dialog->selectNameFilter(nameFilters.first());
  dialog->setWindowTitle(mode == QFileDialog::ExistingFiles ? QStringLiteral("添加多个视频文件")
                                                            : QStringLiteral("添加一个视频文件"));
  dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围："));
  dialog->setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
  dialog->setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
  dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
  return dialog;
}

}  // namespace

QString QtDialogSeams::OpenFile(QWidget* parent, const QStringList& nameFilters) {
  QFileDialog* dialog = MakeOpenDialog(parent, nameFilters, QFileDialog::ExistingFile);
  QString chosen;
  if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
    chosen = dialog->selectedFiles().first();
  // Deleted only after the chosen path has been copied out.
  delete dialog;
  return chosen;
}

QStringList QtDialogSeams::OpenFiles(QWidget* parent, const QStringList& nameFilters) {
  QFileDialog* dialog = MakeOpenDialog(parent, nameFilters, QFileDialog::ExistingFiles);
  QStringList chosen;
  // A cancelled dialog leaves the list empty.
  if (dialog->exec() == QDialog::Accepted) chosen = dialog->selectedFiles();
  delete dialog;
  return chosen;
}

QString QtDialogSeams::ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
  QFileDialog dialog(parent, title, start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // DontUseNativeDialog keeps Qt's own widget dialog, whose child widgets findChild can reach
  // below.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围："));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件夹："));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
  // Only folders are shown: a file-type row would have nothing to offer.
  for (const char* name : {"fileTypeCombo", "fileTypeLabel"})
    if (QWidget* row = dialog.findChild<QWidget*>(QLatin1String(name))) row->hide();
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

bool QtDialogSeams::Message(QWidget* parent, MessageIcon icon, const QString& caption, const QString& text,
                            MessageButtons buttons) {
  // Information stays the icon for any value the switch does not list.
  QMessageBox::Icon qtIcon = QMessageBox::Information;
  switch (icon) {
    case MessageIcon::Information:
      qtIcon = QMessageBox::Information;
      break;
    case MessageIcon::Warning:
      qtIcon = QMessageBox::Warning;
      break;
    case MessageIcon::Error:
      qtIcon = QMessageBox::Critical;
      break;
    case MessageIcon::Question:
      qtIcon = QMessageBox::Question;
      break;
  }
  // Two custom buttons with restore as the default. True only when restore was clicked; any other
  // way out returns false.
  if (buttons == MessageButtons::RestoreOrNot) {
    QMessageBox box(qtIcon, caption, text, QMessageBox::NoButton, parent);
    QPushButton* restore = box.addButton(QStringLiteral("恢复"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("不恢复"), QMessageBox::RejectRole);
    box.setDefaultButton(restore);
    box.exec();
    return box.clickedButton() == restore;
  }
  // OkCancel gets both standard buttons and every other value gets Ok alone. True only when Ok
  // closed the box.
  const QMessageBox::StandardButtons qtButtons =
      buttons == MessageButtons::OkCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok;
  QMessageBox box(qtIcon, caption, text, qtButtons, parent);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  if (buttons == MessageButtons::OkCancel) box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
  return box.exec() == QMessageBox::Ok;
}

// The Qt object is created on the first call and lives until exit.
DialogSeams& Dialogs() {
  static QtDialogSeams real;
  return g_dialogs != nullptr ? *g_dialogs : real;
}

void SetDialogs(DialogSeams* dialogs) { g_dialogs = dialogs; }

}  // namespace app
