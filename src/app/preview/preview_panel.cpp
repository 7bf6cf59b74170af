/*
 * Builds the preview panel's widgets and routes their commands to a TFFPlayer that draws into a
 * native child window. OpenPreview loads the player library when needed, pauses the player and
 * opens the file into the PlayerScreen's window handle. The player's file-open callback then
 * stores the duration and resets the seek bar's range to its width in pixels. A seek-bar press
 * toggles pause, and the release maps the handle's position onto that duration, seeks and resumes.
 * Snapshots copy the player's current bitmap while holding its lock, then pass the copy to
 * SaveSnapshot in the format the settings hold, and report through the window's hooks.
 */
#include "app/preview/preview_panel.h"

#include <cstring>
#include <mutex>

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include "app/dialogs/dialog_seams.h"
#include "app/preview/preview_buttons.h"
#include "app/preview/snapshots.h"
#include "app/shell/open_outside.h"
#include "app/shell/settings.h"
#include "media/bitmap.h"
#include "platform/code_page.h"
#include "platform/outside.h"
#include "platform/paths.h"
#include "player/player.h"

namespace app {
namespace {

// Slider units equal pixels here, because the range runs from 0 to the bar's width, so a tick
// falls every 5 pixels.
constexpr int kSeekTickInterval = 5;

// Converts a Qt path into the local 8-bit file-name encoding that the player and the snapshot
// writers take.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// ---- video area

PlayerScreen::PlayerScreen(QWidget* parent) : QWidget(parent) {
  setObjectName("PlayerScreen");
  // A native window gives the player a real winId to draw into; PaintOnScreen, together with the
  // null paintEngine, keeps Qt's backing store from painting over the player's output.
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

VideoArea::VideoArea(QWidget* parent) : QWidget(parent) {
  setObjectName("Panel2");
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The screen covers the whole area but stays hidden until OpenPlayer shows it, so a closed or
  // failed preview leaves only the black fill from paintEvent.
  screen_ = new PlayerScreen(this);
  screen_->setGeometry(0, 0, kWidth, kHeight);
  screen_->hide();
}

// Paints black each time; this shows only where the player's screen is hidden.
void VideoArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

// ---- seek bar

SeekBar::SeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

// On a left press away from the handle, the value is set from the pointer's x before QSlider sees
// the press, so the base class finds the handle under the pointer and drags it instead of
// page-stepping. Example: a groove at x 0, 313 wide, with an 11-pixel handle and a click at x 100
// gives span 302 and position 100 - 0 - 5 = 95, which maps to about 98 in 0..313.
void SeekBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QPoint at = event->position().toPoint();
    if (!handle.contains(at)) {
      // Move the handle under the pointer, so that the press grabs it there.
      const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
      const int span = groove.width() - handle.width();
      const int position = at.x() - groove.x() - handle.width() / 2;
      setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), position, span, option.upsideDown));
    }
    // Emitted for every left press, on the handle or off it, before QSlider's own handling.
    emit Pressed();
  }
  QSlider::mousePressEvent(event);
}

void SeekBar::mouseReleaseEvent(QMouseEvent* event) {
  // The base class runs first, so the value already holds the final drag position when Released is
  // handled.
  QSlider::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) emit Released();
}

// ---- panel

PreviewPanel::PreviewPanel(const AppSettings& settings, QWidget* parent)
    : QGroupBox(QStringLiteral("视频预览"), parent),
      settings_(settings),
      player_(std::make_unique<TFFPlayer>()) {
  setObjectName("GroupBox1");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(4);
  video_ = new VideoArea(this);
  layout->addWidget(video_, 0, Qt::AlignHCenter);

  seek_ = new class SeekBar(this);
  seek_->setObjectName("TrackBar1");
  seek_->setFixedWidth(VideoArea::kWidth);
  seek_->setMinimum(0);
  // One unit per pixel of the fixed 313-pixel width; FileOpened sets the maximum again once a file
  // opens.
  seek_->setMaximum(VideoArea::kWidth);
  seek_->setTickPosition(QSlider::TicksBelow);
  seek_->setTickInterval(kSeekTickInterval);
  seek_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(seek_, 0, Qt::AlignHCenter);
  connect(seek_, &SeekBar::Pressed, this, &PreviewPanel::SeekPressed);
  connect(seek_, &SeekBar::Released, this, &PreviewPanel::SeekReleased);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(3);
  ImageButton* play = AddButton("PlayButton", int(PreviewGlyph::Play), QStringLiteral("播放"));
  ImageButton* pause = AddButton("PauseButton", int(PreviewGlyph::Pause), QStringLiteral("暂停"));
  ImageButton* stop = AddButton("StopButton", int(PreviewGlyph::Stop), QStringLiteral("停止"));
  muteButton_ = AddButton("MuteButton", int(PreviewGlyph::Sound), QStringLiteral("声音/静音"));
  ImageButton* snapshot =
      AddButton("SnapshotButton", int(PreviewGlyph::Snapshot), QStringLiteral("捕捉快照"));
  ImageButton* settingsButton =
      AddButton("SnapshotSettingsButton", int(PreviewGlyph::SnapshotSettings), QStringLiteral("快照设置"));
  // Transport buttons go on the left, then a stretch, then mute and the two snapshot buttons on
  // the right.
  for (ImageButton* b : {play, pause, stop}) buttons->addWidget(b);
  buttons->addStretch(1);
  for (ImageButton* b : {muteButton_, snapshot, settingsButton}) buttons->addWidget(b);
  layout->addLayout(buttons);
  layout->addStretch(1);
  connect(play, &ImageButton::clicked, this, &PreviewPanel::PlayClicked);
  connect(pause, &ImageButton::clicked, this, &PreviewPanel::PauseClicked);
  connect(stop, &ImageButton::clicked, this, &PreviewPanel::StopClicked);
  connect(muteButton_, &ImageButton::clicked, this, &PreviewPanel::MuteClicked);
  // Wrapped in a lambda so the path that TakeSnapshot returns is discarded.
  connect(snapshot, &ImageButton::clicked, this, [this] { TakeSnapshot(); });

  snapshotMenu_ = new QMenu(this);
  snapshotMenu_->setObjectName("SnapshotMenu");
  QAction* openFolder = snapshotMenu_->addAction(QStringLiteral("打开快照目录"));
  connect(openFolder, &QAction::triggered, this, &PreviewPanel::OpenSnapshotFolder);
  QAction* setFolder = snapshotMenu_->addAction(QStringLiteral("设置快照目录"));
  connect(setFolder, &QAction::triggered, this, &PreviewPanel::ChooseSnapshotFolder);
  snapshotMenu_->addSeparator();
  QMenu* types = snapshotMenu_->addMenu(QStringLiteral("快照保存类型"));
  formats_ = new QActionGroup(this);
  formats_->setExclusive(true);
  // Entry i carries kSnapshotFormats[i] as its data, so these captions must stay in the same order
  // as that array; choosing an entry writes its name straight to the settings.
  static const char* const kCaptions[4] = {"BMP图片", "JPG图片", "GIF图片", "PNG图片"};
  for (int i = 0; i < 4; ++i) {
    QAction* entry = types->addAction(QString::fromUtf8(kCaptions[i]));
    entry->setCheckable(true);
    entry->setData(QString::fromLatin1(kSnapshotFormats[i]));
    formats_->addAction(entry);
    connect(entry, &QAction::triggered, this,
            [this, i] { settings_.WriteSnapshotFormat(kSnapshotFormats[i]); });
  }
  // The first entry is checked until LoadSnapshotSettings checks the stored one; the exclusive
  // group unchecks the rest.
  formats_->actions().first()->setChecked(true);
  // Every press reloads the checked format from the settings, so a change made elsewhere shows;
  // only the left button opens the menu, at the point the signal reports.
  connect(settingsButton, &ImageButton::MouseDown, this, [this](Qt::MouseButton button, const QPoint& at) {
    LoadSnapshotSettings();
    if (button == Qt::LeftButton) snapshotMenu_->popup(at);
  });

  // The player draws outside Qt, so each repaint request on the screen asks the player to redraw
  // its picture, but only while a file is open.
  connect(video_->Screen(), &PlayerScreen::Exposed, this, [this] {
    if (!file_.isEmpty()) player_->Redraw();
  });
  // The only player event the panel follows; the position and state
  // notifications stay unset.
  player_->SetOnFileOpen([this](void*, int64_t duration, int, int, int&, int&) { FileOpened(duration); });
}

PreviewPanel::~PreviewPanel() {
  // The callback is cleared before stopping, so no file-open notification can reach a panel that
  // is being destroyed.
  player_->SetOnFileOpen(nullptr);
  player_->Stop(true);
}

void PreviewPanel::SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

ImageButton* PreviewPanel::AddButton(const char* objectName, int glyph, const QString& tip) {
  auto* button = new ImageButton(PreviewGlyph(glyph), tip, this);
  button->setObjectName(objectName);
  return button;
}

void PreviewPanel::Log(const std::string& line) const {
  // Lines are dropped when no Log hook is set.
  if (hooks_.Log) hooks_.Log(line);
}

// Each entry whose data equals the stored name is checked, and the exclusive group unchecks the
// others. A name that matches no entry leaves the current check as it is but is still returned.
std::string PreviewPanel::LoadSnapshotSettings() {
  const std::string format = settings_.ReadSnapshotFormat();
  for (QAction* entry : formats_->actions())
    if (entry->data().toString() == QString::fromStdString(format)) entry->setChecked(true);
  return format;
}

bool PreviewPanel::OpenPlayer() {
  // The screen is shown before winId is read, so the native window exists when the player takes
  // its handle; on failure it is hidden again and the player's error text goes to the log.
  video_->Screen()->show();
  const TScreenHandle screen = TScreenHandle(video_->Screen()->winId());
  if (player_->Open(platform::Widen(LocalPath(file_)), screen, true)) return true;
  video_->Screen()->hide();
  Log(player_->LastErrMsg());
  return false;
}

void PreviewPanel::OpenPreview(const QString& file) {
  // file_ is set before any check, so OpenFile names this file even when the library fails to load
  // or the open fails.
  file_ = file;
  seek_->setValue(0);
  player_->SetOnPosition(nullptr);
  player_->SetOnState(nullptr);
  player_->SetOnHook(nullptr);
  // When the library is not loaded and cannot be loaded from the program's media folder, the
  // method returns and the screen stays as it was.
  if (!player_->AVLibLoaded() &&
      !player_->LoadAVLib(platform::Widen(platform::MediaLibraryFolderFor(settings_.ProgramFolder()))))
    return;
  // Pausing before the open keeps the new file on its first picture.
  if (player_->State() != psPause) player_->Pause();
  OpenPlayer();
}

void PreviewPanel::ClosePreview() {
  // The screen is hidden and the area repainted, so the black fill replaces the last picture.
  player_->Stop(true);
  video_->Screen()->hide();
  file_.clear();
  video_->update();
}

// Runs from the player's file-open callback. The maximum becomes the bar's current width (313 with
// the fixed width), and the value goes back to 0 for the new file.
void PreviewPanel::FileOpened(int64_t duration) {
  duration_ = duration;
  seek_->setTickInterval(kSeekTickInterval);
  seek_->setMaximum(seek_->width());
  seek_->setValue(0);
}

void PreviewPanel::PlayClicked() {
  player_->Resume();
  // Focus returns to the job list after each transport command.
  if (hooks_.FocusList) hooks_.FocusList();
}

void PreviewPanel::PauseClicked() {
  player_->Pause();
  if (hooks_.FocusList) hooks_.FocusList();
}

void PreviewPanel::StopClicked() {
  // Does nothing without a RowSelected hook, with no row selected, or with no file; otherwise it
  // stops the player and opens the same file again from its start.
  if (!hooks_.RowSelected || !hooks_.RowSelected() || file_.isEmpty()) return;
  player_->Stop(true);
  OpenPlayer();
}

void PreviewPanel::MuteClicked() {
  player_->SetMute(!player_->Mute());
  // The glyph follows the mute state read back from the player after the change.
  muteButton_->SetGlyph(player_->Mute() ? PreviewGlyph::Muted : PreviewGlyph::Sound);
}

// The press toggles pause rather than forcing it; SeekReleased then pauses explicitly before
// seeking.
void PreviewPanel::SeekPressed() { player_->TogglePause(); }

void PreviewPanel::SeekReleased() {
  player_->Pause();
  const int maximum = seek_->maximum();
  // Maps the handle onto the duration: 60,000,000 µs with value 156 of 313 gives 60,000,000 × 156
  // / 313 = 29,904,153 µs. Multiplying before dividing in 64 bits keeps the precision, and a zero
  // maximum gives 0.
  int64_t target = maximum > 0 ? duration_ * int64_t(seek_->value()) / int64_t(maximum) : 0;
  if (target < 0) target = 0;  // the duration is unknown
  player_->Seek(0, false, target);
  // The player resumes after each seek, whatever its state was before the press.
  player_->Resume();
}

QString PreviewPanel::TakeSnapshot() {
  TBitmap picture;
  {
    TBitmap* shown = player_->Snapshot();
    std::lock_guard<TBitmap> guard(*shown);
    picture.SetSize(shown->Width(), shown->Height());
    if (picture.SizeInBytes() > 0) std::memcpy(picture.Bits(), shown->Bits(), picture.SizeInBytes());
  }
  const std::string folder = settings_.ReadSnapshotFolder();
  SnapshotFormat format = SnapshotFormat::Bmp;
  // BMP stays when the stored name matches no known format.
  SnapshotFormatFromName(LoadSnapshotSettings(), format);
  // A zero-width copy means no picture was shown, so nothing is saved or reported.
  if (picture.Width() <= 0) return {};

  std::string error;
  const std::string saved = SaveSnapshot(picture, folder, LocalPath(file_), format, &error);
  // On failure the detailed reason goes to the log and a fixed message goes to the status bar.
  if (saved.empty()) {
    Log(error);
    if (hooks_.ShowStatus)
      hooks_.ShowStatus(QStringLiteral("无法保存视频快照，请检查快照目录是否存在并且可以写入。"));
    return {};
  }
  const std::string sound = platform::ResourceFolderFor(settings_.ProgramFolder(), "sounds") + "cam.wav";
  // The camera sound plays only when the file exists in the program's sounds folder.
  if (platform::IsExistingFile(sound)) platform::TheOutside().PlaySoundFile(sound);
  if (hooks_.ShowStatus)
    hooks_.ShowStatus(QStringLiteral("已经为您捕获视频快照，您可以点击“快照设置”按钮打开快照目录查看图片。"));
  // Converts the locally encoded path back to a QString for the caller.
  return QFile::decodeName(QByteArray::fromStdString(saved));
}

void PreviewPanel::OpenSnapshotFolder() {
  OpenOrTell(this, settings_.ReadSnapshotFolder(), OpenWhat::SnapshotFolder);
}

void PreviewPanel::ChooseSnapshotFolder() {
  const QString folder = Dialogs().ChooseFolder(this, QStringLiteral("选择快照文件存放目录"), QString());
  // An empty result from the dialog leaves the stored folder unchanged.
  if (!folder.isEmpty()) settings_.WriteSnapshotFolder(LocalPath(folder));
}

}  // namespace app
