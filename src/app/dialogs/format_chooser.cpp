/*
 * Builds the modal format chooser: one icon list per catalogue tab, filled from the output
 * catalogue, where each selection change writes the matching output type code into the shared
 * window state. Double-click and 下一步 both go through Next(), which ends the dialog with kNext only
 * when the current page has a selected row and the code names a known type. Otherwise it shows the
 * choose-type message. ChooseAndConfigure alternates between this dialog and the options dialog. A
 * filter on each list's viewport checks, after each mouse release on an enabled list, that a row
 * is still selected.
 */
#include "app/dialogs/format_chooser.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/dialogs/dialog_seams.h"
#include "app/dialogs/options_dialog.h"
#include "app/shell/type_icons.h"
#include "profiles/output_catalogue.h"

namespace app {
namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), int(text.size())); }

}  // namespace

FormatChooser::FormatChooser(WindowState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName("TForm7");
  setWindowTitle(QStringLiteral("选择转换格式"));
  setModal(true);
  setFixedSize(660, 500);

  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(QStringLiteral("请选择要转换成的输出格式："), this);
  layout->addWidget(hint);
  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl1");
  layout->addWidget(pages_, 1);

  for (const profiles::TOutputTab& tab : profiles::OutputTabs()) {
    auto* list = new QListWidget(pages_);
    list->setObjectName(Text(tab.ListName));
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(kTypeIconSize, kTypeIconSize));
    list->setGridSize(QSize(148, 112));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setWordWrap(true);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSpacing(2);
    list->viewport()->installEventFilter(this);
    // tab.Page picks the slot and is used unchecked here, so it must be 0 to 3.
    lists_[size_t(tab.Page)] = list;
    pages_->addTab(list, Text(tab.Caption));
    // Pages other than the first can be brought to the front, but their
    // lists take no clicks or keys.
    list->setEnabled(tab.Enabled);
    const int page = tab.Page;
    connect(list, &QListWidget::itemSelectionChanged, this, [this, page] { SelectionChanged(page); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { Next(); });
  }
  // Filled in this order; the last fill (the first page) decides the code.
  for (int page : {2, 1, 3, 0}) FillList(page);
  // Connected only after the start page is set, so building the dialog never runs TabChanged and
  // the code left by the fills stands.
  pages_->setCurrentIndex(0);
  connect(pages_, &QTabWidget::currentChanged, this, &FormatChooser::TabChanged);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  next_ = new QPushButton(QStringLiteral("下一步"), this);
  next_->setObjectName("Button1");
  next_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("取消"), this);
  cancel_->setObjectName("Button2");
  buttons->addWidget(next_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  connect(next_, &QPushButton::clicked, this, &FormatChooser::Next);
  // Recording "2" before reject() lets ChooseResult tell 取消 apart from closing the window, which
  // keeps the "1" set on show.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    chooseResult_ = QStringLiteral("2");
    reject();
  });
}

// setCurrentRow emits itemSelectionChanged, so each fill also writes its page's first code through
// SelectionChanged; that is why the order of fills in the constructor decides the starting code.
void FormatChooser::FillList(int page) {
  QListWidget* list = List(page);
  list->clear();
  for (const profiles::TOutputType& type : profiles::OutputTypesOfPage(page)) {
    auto* item = new QListWidgetItem(QIcon(TypeIcon(type)), Text(type.Caption), list);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    item->setSizeHint(QSize(144, 108));
  }
  // The audio page starts without a selection.
  if (page != 3 && list->count() > 0) list->setCurrentRow(0);
}

bool FormatChooser::HasSelection(int page) const { return !List(page)->selectedItems().isEmpty(); }

void FormatChooser::SelectionChanged(int page) {
  QListWidget* list = List(page);
  const int row = HasSelection(page) ? list->row(list->selectedItems().first()) : -1;
  state_.OutputTypeCode = profiles::OutputTypeCodeFor(page, row);
}

// An empty page returns early and leaves the previous page's code in place.
void FormatChooser::TabChanged(int page) {
  QListWidget* list = List(page);
  if (list->count() == 0) return;
  list->setCurrentRow(0);
  // Row 0 may have been selected already, which raises no selection change.
  state_.OutputTypeCode = profiles::OutputTypeCodeFor(page, 0);
}

void FormatChooser::ShowChooseMessage() {
  Inform(this, QStringLiteral("提示"), Text(profiles::kChooseTypeMessage));
}

void FormatChooser::Next() {
  // A row must be selected on the visible page and the stored code must name a catalogue type; if
  // either fails, the dialog stays open with the message.
  if (!HasSelection(pages_->currentIndex()) || profiles::FindOutputType(state_.OutputTypeCode) == nullptr) {
    ShowChooseMessage();
    return;
  }
  done(kNext);
}

// exec() returns kNext only through Next(); 取消 or closing gives another result and ends the loop.
// A cancelled options dialog loops back and shows the chooser again with its lists as they were.
bool FormatChooser::ChooseAndConfigure(OptionsDialog& options) {
  for (;;) {
    if (exec() != kNext) return false;
    if (options.exec() == QDialog::Accepted) return true;
  }
}

void FormatChooser::showEvent(QShowEvent* event) {
  chooseResult_ = QStringLiteral("1");
  QDialog::showEvent(event);
}

void FormatChooser::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  if (parentWidget() != nullptr) parentWidget()->update();
}

bool FormatChooser::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    for (int page = 0; page < int(lists_.size()); ++page) {
      // Only the enabled list whose viewport got the release is judged; a release on empty space
      // there leaves no selection and brings up the choose-type message.
      if (watched != List(page)->viewport() || !List(page)->isEnabled()) continue;
      // Judged once the view has handled the click.
      QMetaObject::invokeMethod(
          this,
          [this, page] {
            if (!HasSelection(page)) ShowChooseMessage();
          },
          Qt::QueuedConnection);
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace app
