/*
 * Shows one row's log in a read-only, unwrapped, fixed-width text box. SetLog sets the title from
 * the input's file name and fills the text. Text and CopyAll both read back whatever the box
 * shows, including the placeholder for an empty log.
 */
#include "app/dialogs/row_log_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace app {

RowLogDialog::RowLogDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("RowLogDialog");
  resize(720, 420);
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName("RowLogText");
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(text_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* copy = new QPushButton(QStringLiteral("复制全部"), this);
  copy->setObjectName("CopyLogButton");
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  close->setObjectName("CloseLogButton");
  close->setDefault(true);
  for (QPushButton* b : {copy, close}) {
    b->setMinimumWidth(80);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  connect(copy, &QPushButton::clicked, this, &RowLogDialog::CopyAll);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void RowLogDialog::SetLog(const QString& inputPath, const QStringList& lines) {
  setWindowTitle(QStringLiteral("转换日志 - %1").arg(QFileInfo(inputPath).fileName()));
  // An empty list shows a placeholder line instead of a blank box; otherwise the lines are joined
  // with newlines.
  text_->setPlainText(lines.isEmpty() ? QStringLiteral("（这个文件还没有转换日志）") : lines.join('\n'));
  // The newest lines in sight, from the start of the line.
  text_->moveCursor(QTextCursor::End);
  // Moving to the end and then to the start of that block leaves the cursor at the beginning of
  // the last line, so the box scrolls down to it.
  text_->moveCursor(QTextCursor::StartOfBlock);
  // Resetting the horizontal bar keeps a long last line from leaving the view scrolled to the
  // right.
  text_->horizontalScrollBar()->setValue(0);
}

QString RowLogDialog::Text() const { return text_->toPlainText(); }

void RowLogDialog::CopyAll() { QApplication::clipboard()->setText(text_->toPlainText()); }

}  // namespace app
