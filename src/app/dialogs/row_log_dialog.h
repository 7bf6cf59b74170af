// "查看转换日志": one row's conversion log, read-only but selectable, with a
// button that copies the whole log to the clipboard.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QPlainTextEdit;

namespace app {

class RowLogDialog : public QDialog {
  Q_OBJECT

 public:
  explicit RowLogDialog(QWidget* parent = nullptr);

  // The row's input (in the title) and its log lines.
  void SetLog(const QString& inputPath, const QStringList& lines);
  QString Text() const;
  void CopyAll();

 private:
  QPlainTextEdit* text_ = nullptr;
};

}  // namespace app
