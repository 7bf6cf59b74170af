/*
 * Builds the options dialog: ten combo boxes for the catalogue's option lists, three picture
 * switches and a cut range of six time edits. Each show clears the controls, fills them for the
 * window state's output type code, and probes the source file with its own transcoder to preset
 * the cut times. The dialog edits its own copy of the lists, lists_, and updates the selected row
 * on each user pick; a video codec pick may replace another list. Confirm gathers the controls
 * into one set of choices and hands them to ResolveOptions. It accepts only on success and
 * otherwise tells the user what is wrong.
 */
#include "app/dialogs/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

extern "C" {
#include <libavformat/avformat.h>
}

#include "app/dialogs/dialog_seams.h"
#include "app/shell/open_outside.h"
#include "engine/transcoder.h"
#include "platform/code_page.h"
#include "platform/outside.h"
#include "profiles/job_options.h"

namespace app {
namespace {

using namespace profiles;

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), int(text.size())); }

struct ListLabel {
  TOptionListIndex List;
  const char* ObjectName;
  const char* Caption;
};
// The constructor stores each box under its List value and boxRow reads captions by list index, so
// each entry must sit at the position equal to its List.
constexpr ListLabel kListLabels[olCount] = {
    {olVideoCodec, "ComboBox1", "视频编码器："}, {olVideoBitrate, "ComboBox2", "视频比特率："},
    {olFrameSize, "ComboBox3", "视频分辨率："},  {olFrameRate, "ComboBox4", "视频帧率："},
    {olAudioCodec, "ComboBox5", "音频编码器："}, {olAudioBitrate, "ComboBox6", "音频比特率："},
    {olSampleRate, "ComboBox7", "音频采样率："}, {olAspect, "ComboBox8", "视频缩放模式："},
    {olVolume, "ComboBox9", "音量调节："},       {olChannels, "ComboBox10", "声道设置："},
};

QLabel* Caption(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

// probeEngine_ is owned here and used only by ProbeCutRange to read the source's duration.
OptionsDialog::OptionsDialog(WindowState& state, QWidget* parent)
    : QDialog(parent), state_(state), probeEngine_(std::make_unique<TTranscoder>()) {
  setObjectName("TForm8");
  setWindowTitle(QStringLiteral("选项设置"));
  setModal(true);
  setFixedSize(700, 480);

  for (const ListLabel& label : kListLabels) {
    auto* box = new QComboBox(this);
    box->setObjectName(label.ObjectName);
    box->setMinimumWidth(200);
    boxes_[size_t(label.List)] = box;
    const TOptionListIndex list = label.List;
    // activated: the user's choice only, not the fill step.
    connect(box, &QComboBox::activated, this, [this, list](int row) { UserPicked(list, row); });
  }
  // Puts the caption in column 0 and the option's box in column 1; adding to a grid owned by a
  // group box moves the box into that group.
  auto boxRow = [this](QGridLayout* grid, int row, TOptionListIndex list, QWidget* parent) {
    grid->addWidget(Caption(kListLabels[list].Caption, parent), row, 0);
    grid->addWidget(Box(list), row, 1);
  };

  auto* layout = new QVBoxLayout(this);
  auto* sourceRow = new QHBoxLayout;
  sourceRow->addWidget(new QLabel(QStringLiteral("视频源："), this));
  source_ = new QLineEdit(this);
  source_->setObjectName("Edit1");
  source_->setReadOnly(true);
  sourceRow->addWidget(source_, 1);
  layout->addLayout(sourceRow);

  auto* columns = new QHBoxLayout;
  // Video side.
  auto* videoSide = new QVBoxLayout;
  auto* codecGrid = new QGridLayout;
  boxRow(codecGrid, 0, olVideoCodec, this);
  videoSide->addLayout(codecGrid);
  auto* videoGroup = new QGroupBox(QStringLiteral("视频编码详细设置"), this);
  videoGroup->setObjectName("GroupBox1");
  auto* videoGrid = new QGridLayout(videoGroup);
  boxRow(videoGrid, 0, olVideoBitrate, videoGroup);
  boxRow(videoGrid, 1, olFrameSize, videoGroup);
  boxRow(videoGrid, 2, olFrameRate, videoGroup);
  hflip_ = new QCheckBox(QStringLiteral("视频图像水平翻转"), videoGroup);
  hflip_->setObjectName("CheckBox2");
  vflip_ = new QCheckBox(QStringLiteral("视频图像垂直翻转"), videoGroup);
  vflip_->setObjectName("CheckBox3");
  negate_ = new QCheckBox(QStringLiteral("视频显示底片效果"), videoGroup);
  negate_->setObjectName("CheckBox4");
  videoGrid->addWidget(hflip_, 3, 1);
  videoGrid->addWidget(vflip_, 4, 1);
  videoGrid->addWidget(negate_, 5, 1);
  videoSide->addWidget(videoGroup);
  auto* aspectGrid = new QGridLayout;
  boxRow(aspectGrid, 0, olAspect, this);
  videoSide->addLayout(aspectGrid);
  videoSide->addStretch(1);
  columns->addLayout(videoSide);

  // Audio side.
  auto* audioSide = new QVBoxLayout;
  auto* audioCodecGrid = new QGridLayout;
  boxRow(audioCodecGrid, 0, olAudioCodec, this);
  audioSide->addLayout(audioCodecGrid);
  auto* audioGroup = new QGroupBox(QStringLiteral("音频编码详细设置"), this);
  audioGroup->setObjectName("GroupBox2");
  auto* audioGrid = new QGridLayout(audioGroup);
  boxRow(audioGrid, 0, olAudioBitrate, audioGroup);
  boxRow(audioGrid, 1, olSampleRate, audioGroup);
  boxRow(audioGrid, 2, olChannels, audioGroup);
  audioSide->addWidget(audioGroup);
  auto* volumeGrid = new QGridLayout;
  boxRow(volumeGrid, 0, olVolume, this);
  audioSide->addLayout(volumeGrid);
  audioSide->addStretch(1);
  columns->addLayout(audioSide);
  layout->addLayout(columns);

  layout->addWidget(BuildCutRange());
  layout->addLayout(BuildButtonRow());
}

OptionsDialog::~OptionsDialog() = default;

// The cut range: the switch, the start and stop times and the preview button.
QGroupBox* OptionsDialog::BuildCutRange() {
  auto* cutGroup = new QGroupBox(QStringLiteral("分割截取视频"), this);
  cutGroup->setObjectName("GroupBox3");
  auto* cutGrid = new QGridLayout(cutGroup);
  cut_ = new QCheckBox(QStringLiteral("允许截取视频"), cutGroup);
  cut_->setObjectName("CheckBox1");
  cutGrid->addWidget(cut_, 0, 0, 1, 2);
  static const char* const kEditNames[6] = {"Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7"};
  // One digits-only validator, owned by the dialog, is shared by all six edits; it also admits an
  // empty text.
  const auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
  for (int i = 0; i < 6; ++i) {
    auto* edit = new QLineEdit(cutGroup);
    edit->setObjectName(kEditNames[i]);
    edit->setFixedWidth(44);
    edit->setAlignment(Qt::AlignCenter);
    edit->setValidator(digits);
    // The dialog filters the edits' key presses so that refused characters get a message, where
    // the validator alone would drop them silently.
    edit->installEventFilter(this);
    timeEdits_[size_t(i)] = edit;
  }
  for (int part = 0; part < 2; ++part) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(part == 0 ? QStringLiteral("转换起始时间：") : QStringLiteral("转换停止时间："),
                              cutGroup));
    static const char* const kUnits[3] = {"时", "分", "秒"};
    for (int unit = 0; unit < 3; ++unit) {
      // Edits 0–2 hold the start hours, minutes and seconds, and 3–5 the stop. For example, the
      // stop minutes are part 1, unit 1, index 4, named Edit6.
      row->addWidget(timeEdits_[size_t(part * 3 + unit)]);
      row->addWidget(new QLabel(QString::fromUtf8(kUnits[unit]), cutGroup));
    }
    row->addStretch(1);
    cutGrid->addLayout(row, 1, part);
  }
  previewButton_ = new QPushButton(QStringLiteral("预览视频"), cutGroup);
  previewButton_->setObjectName("Button3");
  cutGrid->addWidget(previewButton_, 0, 1, Qt::AlignRight);
  // The edits start disabled and then follow the switch through toggled.
  SetCutEditsEnabled(false);
  connect(cut_, &QCheckBox::toggled, this, &OptionsDialog::SetCutEditsEnabled);
  connect(previewButton_, &QPushButton::clicked, this,
          [this] { OpenOrTell(this, source_->text().toStdString(), OpenWhat::PreviewFile); });

  return cutGroup;
}

// OK and Cancel at the right.
QHBoxLayout* OptionsDialog::BuildButtonRow() {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName("Button1");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName("Button2");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  connect(ok, &QPushButton::clicked, this, &OptionsDialog::Confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  return buttons;
}

void OptionsDialog::PrepareCutRange(bool allowed) {
  // Unchecking first also disables the edits through toggled when the switch was on; then the
  // switch is allowed or locked.
  cut_->setChecked(false);
  cut_->setEnabled(allowed);
}

void OptionsDialog::SetCutEditsEnabled(bool enabled) {
  for (QLineEdit* edit : timeEdits_) edit->setEnabled(enabled);
}

void OptionsDialog::showEvent(QShowEvent* event) {
  // Runs on every show in this order: clear, so that no list from the previous type survives when
  // the new code names none; fill; then probe the source for the cut times.
  ClearOptionLists();
  FillOptionLists();
  ProbeCutRange();
  QDialog::showEvent(event);
}

void OptionsDialog::ClearOptionLists() {
  source_->clear();
  // Empties the dialog's copy of the lists and redraws every box from it.
  lists_ = TOptionLists{};
  for (int list = 0; list < olCount; ++list) ShowList(TOptionListIndex(list));
  hflip_->setChecked(false);
  vflip_->setChecked(false);
  negate_->setChecked(false);
  state_.Choice.Pending.VideoFilters.clear();
  state_.Choice.Pending.VideoTag.clear();
}

void OptionsDialog::SetVideoControlsEnabled(bool enabled) {
  for (TOptionListIndex list : {olVideoCodec, olVideoBitrate, olFrameSize, olFrameRate, olAspect})
    Box(list)->setEnabled(enabled);
  hflip_->setEnabled(enabled);
  vflip_->setEnabled(enabled);
  negate_->setEnabled(enabled);
  // Enabling also clears the pending file format, target norm and disc target, so only what the
  // following fill supplies remains.
  audioOnly_ = !enabled;
  if (enabled) {
    state_.Choice.Pending.FileFormat.clear();
    state_.Choice.Pending.TargetNorm.clear();
    discTarget_.clear();
  }
}

void OptionsDialog::FillOptionLists() {
  source_->setText(QString::fromStdString(state_.SourceFileName));
  // Enabling first runs the clearing in SetVideoControlsEnabled for every type; an audio-only type
  // turns the video controls off again at the end.
  SetVideoControlsEnabled(true);
  const TFilledOptions filled = profiles::FillOptionLists(state_.OutputTypeCode);
  // The filled options are applied to the shared choice even when there is no type; in that case
  // only the boxes stay empty.
  ApplyFilledOptions(state_.Choice, filled, state_.OutputFolder, state_.SourceFileName);
  if (!filled.HasType) return;
  lists_ = filled.Lists;
  for (int list = 0; list < olCount; ++list) ShowList(TOptionListIndex(list));
  discTarget_ = filled.DiscTarget;
  if (filled.AudioOnly) SetVideoControlsEnabled(false);
}

void OptionsDialog::ShowList(TOptionListIndex list) {
  QComboBox* box = Box(list);
  const TOptionList& items = lists_[size_t(list)];
  // Blocks the box's signals while it is rebuilt, so clearing and refilling raise no index
  // changes.
  const QSignalBlocker blocker(box);
  box->clear();
  for (const std::string& item : items.Items) box->addItem(QString::fromStdString(item));
  box->setCurrentIndex(items.Selected);
}

void OptionsDialog::UserPicked(TOptionListIndex list, int row) {
  TOptionList& items = lists_[size_t(list)];
  // Rows outside the dialog's copy of the list are ignored.
  if (row < 0 || row >= int(items.Items.size())) return;
  if (list == olVideoCodec) {
    // ChangeVideoCodec sees the old selection, because Selected is updated only afterwards. When
    // it names a list it replaced, that box is redrawn.
    if (const auto replaced = ChangeVideoCodec(state_.OutputTypeCode, lists_, row)) ShowList(*replaced);
  }
  items.Selected = row;
}

void OptionsDialog::ProbeCutRange() {
  const std::string& source = state_.SourceFileName;
  TInputOptions input = MakeInputOptions(source);
  // No task is added for an empty source name, and a negative task number counts as a failed
  // probe.
  const int task = source.empty() ? -1 : probeEngine_->AddTask(platform::Widen(source), &input);
  TCutTimes times;
  if (task >= 0) {
    const AVFormatContext* context = probeEngine_->InputFormatContext(task, 0);
    // A missing format context passes -1 as the duration to CutRangePresetFor.
    const int64_t duration = context != nullptr ? context->duration : -1;
    const TCutRangePreset preset = CutRangePresetFor(duration);
    probedDuration_ = preset.ProbedDuration;
    times = preset.CutTimes;
  } else {
    // The earlier duration stays; the stop edits stay empty.
    times = {"00", "00", "00", "", "", ""};
  }
  for (int i = 0; i < 6; ++i) timeEdits_[size_t(i)]->setText(QString::fromStdString(times[size_t(i)]));
  // Clearing the tasks leaves the engine empty for the next show.
  probeEngine_->ClearTasks();
}

void OptionsDialog::Confirm() {
  TDialogChoices dialog;
  dialog.Captions = CurrentCaptions(lists_);
  dialog.HorizontalFlip = hflip_->isChecked();
  dialog.VerticalFlip = vflip_->isChecked();
  dialog.Negative = negate_->isChecked();
  dialog.CutEnabled = cut_->isChecked();
  for (int i = 0; i < 6; ++i) dialog.CutTimes[size_t(i)] = timeEdits_[size_t(i)]->text().toStdString();
  dialog.ProbedDuration = probedDuration_;
  dialog.AudioOnlyMode = audioOnly_;
  dialog.DiscTarget = discTarget_;

  // ResolveOptions gets the gathered choices, the output folder and the shared choice; its status
  // decides below whether the dialog closes.
  const TResolveResult result = ResolveOptions(dialog, state_.OutputFolder, state_.Choice);
  // With cutting on, the edits show the times as ResolveOptions returned them, even when it then
  // reports an error.
  if (dialog.CutEnabled)
    for (int i = 0; i < 6; ++i)
      timeEdits_[size_t(i)]->setText(QString::fromStdString(result.CutTimes[size_t(i)]));
  // Every status but rsOk shows a message and leaves the dialog open for another try.
  switch (result.Status) {
    case rsOk:
      accept();
      return;
    case rsCutRangeError:
      Inform(this, Text(kMessageCaption), QString::fromStdString(result.Message));
      return;
    case rsNoType:
      Inform(this, Text(kMessageCaption),
             QStringLiteral("没有选择转换格式，请点击“取消”返回并选择一个格式。"));
      return;
    case rsInvalidValue:
      Inform(this, Text(kMessageCaption),
             QStringLiteral("选项设置无效，请重新选择：") + QString::fromStdString(result.Error));
      return;
  }
}

bool OptionsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    for (QLineEdit* edit : timeEdits_) {
      if (watched != edit) continue;
      const auto* key = static_cast<QKeyEvent*>(event);
      const QString text = key->text();
      // Keys that type nothing (arrows, Delete) are not characters; Tab and
      // Escape move the focus and close the dialog as everywhere else.
      if (text.isEmpty() || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
          key->key() == Qt::Key_Escape)
        break;
      // Only the first code point of the key's text is judged, so a text of several characters
      // stands or falls by its first.
      const char32_t character = text.toUcs4().value(0);
      if (IsTimeEditKeyAllowed(character)) break;
      // A refused key is reported and then consumed by returning true, so the edit never receives
      // it.
      Inform(this, Text(kMessageCaption), Text(kDigitsOnlyMessage));
      return true;
    }
  }
  // Other events, and keys let through by break, reach the base filter and then the edit.
  return QDialog::eventFilter(watched, event);
}

}  // namespace app
