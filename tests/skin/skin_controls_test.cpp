// Every look draws every kind of control so that a user can read it: check
// boxes and radio buttons show their box checked and unchecked, arrows are
// arrows, the progress text reads on the bar and on the empty track, and a
// password shows "*" for each character.
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "qt_test_app.h"
#include "skin/colour_math.h"
#include "skin/progress_cell.h"
#include "skin/skin_apply.h"
#include "skin/skin_table.h"

namespace {

// The most a pixel of the area stands out against the ground colour.
double MostContrast(const QImage& image, const QRect& area, const QColor& ground) {
  double most = 1.0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      most = std::max(most, skin::ContrastRatio(image.pixelColor(x, y), ground));
  return most;
}

class Controls : public QDialog {
 public:
  Controls() {
    auto* layout = new QVBoxLayout(this);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{off, on, radioOff, radioOn})
      layout->addWidget(b);
    on->setChecked(true);
    radioOn->setChecked(true);
    radioOff->setAutoExclusive(false);
    combo->addItems({"自动生成相应的新文件名", "直接覆盖该文件"});
    layout->addWidget(combo);
    password->setEchoMode(QLineEdit::Password);
    password->setText("abc");
    layout->addWidget(password);
    model.setColumnCount(1);
    for (int percent : {100, 0}) model.appendRow(new QStandardItem(QString::number(percent)));
    cells->setModel(&model);
    cells->setItemDelegateForColumn(0, new skin::ProgressCellDelegate(cells));
    cells->horizontalHeader()->setStretchLastSection(true);
    cells->verticalHeader()->setDefaultSectionSize(22);
    cells->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(cells);
    resize(360, 320);
  }
  QCheckBox* off = new QCheckBox("水平翻转");
  QCheckBox* on = new QCheckBox("允许截取视频");
  QRadioButton* radioOff = new QRadioButton("BMP图片");
  QRadioButton* radioOn = new QRadioButton("PNG图片");
  QComboBox* combo = new QComboBox;
  QLineEdit* password = new QLineEdit;
  QStandardItemModel model;
  QTableView* cells = new QTableView;
};

// The indicator of a check box or radio button in the dialog's picture.
QRect IndicatorRect(QAbstractButton* button, bool radio) {
  QStyleOptionButton option;
  option.initFrom(button);
  const QRect r = button->style()->subElementRect(
      radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
  return r.translated(button->mapTo(button->window(), QPoint(0, 0)));
}

TEST(SkinControls, EveryLookShowsBoxesArrowsReadableProgressAndStars) {
  skintest::TestApp();
  Controls dialog;
  dialog.show();
  for (const skin::SkinEntry& entry : skin::SkinEntries()) {
    SCOPED_TRACE(entry.value);
    ASSERT_TRUE(skin::ApplySkin(&dialog, entry, platform::ExecutableFolder()));
    skintest::Settle();
    const QImage picture = dialog.grab().toImage();

    // Boxes: an outline that stands out from the window in both states, a
    // mark inside only when checked.
    const struct {
      QAbstractButton* button;
      bool radio, checked;
    } boxes[] = {{dialog.off, false, false},
                 {dialog.on, false, true},
                 {dialog.radioOff, true, false},
                 {dialog.radioOn, true, true}};
    for (const auto& b : boxes) {
      const QRect box = IndicatorRect(b.button, b.radio);
      const QColor ground = picture.pixelColor(box.left() - 2, box.center().y());
      EXPECT_GE(MostContrast(picture, box, ground), 3.0) << b.button->text().toStdString();
      // The fill, at the centre of the unchecked box of the same kind.
      const QRect twin =
          IndicatorRect(b.radio ? static_cast<QAbstractButton*>(dialog.radioOff) : dialog.off, b.radio);
      const QColor fill = picture.pixelColor(twin.center());
      const QRect inside =
          box.adjusted(box.width() / 4, box.height() / 4, -box.width() / 4, -box.height() / 4);
      const double mark = MostContrast(picture, inside, fill);
      if (b.checked)
        EXPECT_GE(mark, 3.0) << b.button->text().toStdString();
      else
        EXPECT_LT(mark, 1.5) << b.button->text().toStdString();
    }

    // The combo box's arrow is a triangle pointing down: its rows of ink
    // narrow from top to bottom.
    QStyleOptionComboBox comboOption;
    comboOption.initFrom(dialog.combo);
    comboOption.editable = false;
    const QRect arrow =
        dialog.combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &comboOption, QStyle::SC_ComboBoxArrow, dialog.combo)
            .translated(dialog.combo->pos())
            .adjusted(2, 3, -2, -3);  // inside the frame
    std::vector<int> inkRows;
    for (int y = arrow.top(); y <= arrow.bottom(); ++y) {
      const QColor rowGround = picture.pixelColor(arrow.left(), y);  // a glass fill changes by row
      int ink = 0;
      for (int x = arrow.left() + 1; x < arrow.right(); ++x)
        if (skin::ContrastRatio(picture.pixelColor(x, y), rowGround) >= 2.0) ++ink;
      if (ink > 0) inkRows.push_back(ink);
    }
    ASSERT_GE(inkRows.size(), 3u);
    EXPECT_GE(inkRows.front(), inkRows.back() + 3);

    // Progress text against the full bar and the empty track: the cell's
    // ground beside the text, and the text's darkest (or lightest) pixel.
    for (int row = 0; row < 2; ++row) {
      const QRect cell = dialog.cells->visualRect(dialog.model.index(row, 0))
                             .translated(dialog.cells->viewport()->mapTo(&dialog, QPoint(0, 0)));
      const QColor ground = picture.pixelColor(cell.left() + 8, cell.center().y());
      const QRect text(cell.center().x() - 16, cell.top() + 4, 32, cell.height() - 8);
      EXPECT_GE(MostContrast(picture, text, ground), 4.5)
          << "progress text at " << (row == 0 ? 100 : 0) << "%";
    }

    EXPECT_EQ(
        dialog.password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, dialog.password),
        '*');
    // Message boxes and dialogs: captions on their buttons, no icons.
    EXPECT_EQ(dialog.style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons, nullptr, &dialog), 0);
  }
}

}  // namespace
