/*
 * Only the elide mode changes, so long paths lose their start rather than their middle.
 */
#include "app/jobs/path_delegate.h"

namespace app {

void PathDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->textElideMode = Qt::ElideLeft;
}

}  // namespace app
