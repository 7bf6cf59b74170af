/*
 * Paints item-view cells as progress bars. Each cell's value under the chosen role is read as an
 * integer, clamped to 0–100 for the bar's fill, and drawn with the style of a hidden progress bar
 * inside the view's viewport, so style-sheet rules for progress bars also reach the cells. The
 * cell's normal ground is painted first with its text removed, then the bar on top, inset by 3
 * pixels; sizeHint only raises the row height so the bar fits.
 */
#include "skin/progress_cell.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

namespace skin {

ProgressCellDelegate::ProgressCellDelegate(QAbstractItemView* view, int role)
    : QStyledItemDelegate(view), role_(role) {
  // As a child of the viewport the bar is deleted with the view; the QPointer turns null then, and
  // paint falls back to the view itself.
  painterBar_ = new QProgressBar(view->viewport());
  painterBar_->setObjectName("ProgressCellPainter");
  painterBar_->hide();
}

int ProgressCellDelegate::Percent(const QModelIndex& index) const {
  bool ok = false;
  const int value = index.data(role_).toInt(&ok);
  // Data that is not a number gives 0; 150 gives 100 and -5 gives 0.
  return ok ? std::clamp(value, 0, 100) : 0;
}

void ProgressCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // The cell's own ground first (selection, hover, alternate rows), without text.
  QStyleOptionViewItem cell(option);
  initStyleOption(&cell, index);
  // Without this the base delegate would draw the raw value under the bar's own "N%" text.
  cell.text.clear();
  const QWidget* view = option.widget;
  QStyle* viewStyle = view ? view->style() : QApplication::style();
  viewStyle->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);

  const int percent = Percent(index);
  // The text shows the number as it is (a time past the total reads above
  // 100); the bar is full at most.
  bool known = false;
  const int shown = index.data(role_).toInt(&known);
  QStyleOptionProgressBar bar;
  const QWidget* barWidget = painterBar_ ? painterBar_.data() : view;
  // initFrom takes palette, font and direction from the hidden bar, so the skin's progress-bar
  // colours are used.
  if (barWidget) bar.initFrom(barWidget);
  bar.rect = option.rect.adjusted(3, 3, -3, -3);
  // Only the enabled flag is passed on; selection and hover stay with the cell ground drawn above.
  bar.state = (option.state & QStyle::State_Enabled) | QStyle::State_Horizontal;
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = percent;
  // A value of 130 gives a full bar labelled "130%"; non-numeric data gives "0%".
  bar.text = QString::number(known ? shown : percent) + '%';
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  QStyle* barStyle = barWidget ? barWidget->style() : QApplication::style();
  painter->save();
  barStyle->drawControl(QStyle::CE_ProgressBar, &bar, painter, barWidget);
  painter->restore();
}

QSize ProgressCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // For a 16-pixel font the row is at least 24 high, room for the 3-pixel inset on each side.
  size.setHeight(std::max(size.height(), option.fontMetrics.height() + 8));
  return size;
}

}  // namespace skin
