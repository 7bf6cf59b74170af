/*
 * Serves the engine's preview host with one PreviewWidget per owner pointer, held in a map of
 * QPointers. OpenPreview replaces any window the owner already has and shows a new one.
 * ShowPreviewFrame copies each frame into the owner's widget until the user closes that window,
 * after which it returns false. ClosePreview and the destructor delete the widgets, and each
 * widget can be dragged by a left press anywhere inside it.
 */
#include "app/preview/preview_window_qt.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

PreviewWidget::PreviewWidget(int width, int height)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
  setObjectName("PreviewWindow");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedSize(width, height);
  // The window is centred on the primary screen's available area; with no screen it keeps its
  // default position.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width / 2, height / 2));
  }
}

void PreviewWidget::SetFrame(const TPreviewFrame& frame) {
  // The engine's bits are valid only during the call: keep a copy.
  QImage image(frame.Width, frame.Height, QImage::Format_BGR888);
  // Only Width × 3 bytes of each source row are copied, because Stride may be larger; QImage pads
  // its own rows separately.
  const int rowBytes = frame.Width * 3;
  for (int y = 0; y < frame.Height; ++y)
    std::copy(frame.Bits + size_t(y) * size_t(frame.Stride),
              frame.Bits + size_t(y) * size_t(frame.Stride) + rowBytes, image.scanLine(y));
  picture_ = std::move(image);
  // The window takes the frame's size whenever it differs from the size it had.
  if (size() != picture_.size()) setFixedSize(picture_.size());
  setWindowTitle(QString::fromStdString(frame.Caption));
  update();
}

void PreviewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (picture_.isNull())
    painter.fillRect(rect(), Qt::black);
  else
    painter.drawImage(QPoint(0, 0), picture_);
}

void PreviewWidget::closeEvent(QCloseEvent* event) {
  // The flag is set and the close accepted, so the window hides but stays in the map;
  // ShowPreviewFrame then refuses further frames for that owner.
  closed_ = true;
  event->accept();
}

void PreviewWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  // The offset from the frame's top-left corner keeps the window from jumping to put its corner
  // under the pointer.
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void PreviewWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  move(event->globalPosition().toPoint() - dragOffset_);
}

void PreviewWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

QtPreviewHost::~QtPreviewHost() {
  // The registration is withdrawn only if it still points here, so a host registered later stays
  // registered. A QPointer whose widget is already gone yields null, and deleting null does
  // nothing.
  if (RegisteredPreviewHost() == this) RegisterPreviewHost(nullptr);
  for (auto& [owner, window] : windows_) delete window.data();
}

void QtPreviewHost::Register() { RegisterPreviewHost(this); }

bool QtPreviewHost::OpenPreview(const void* owner, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // Any window the same owner already has is deleted first; a width or height of zero or less
  // opens nothing.
  ClosePreview(owner);
  auto* window = new PreviewWidget(width, height);
  windows_[owner] = window;
  window->show();
  return true;
}

bool QtPreviewHost::ShowPreviewFrame(const void* owner, const TPreviewFrame& frame) {
  PreviewWidget* window = Window(owner);
  if (!window || window->ClosedByUser()) return false;
  window->SetFrame(frame);
  // A window hidden other than by the user's close is shown again.
  if (!window->isVisible()) window->show();
  return true;
}

void QtPreviewHost::ClosePreview(const void* owner) {
  auto found = windows_.find(owner);
  if (found == windows_.end()) return;
  delete found->second.data();
  windows_.erase(found);
}

PreviewWidget* QtPreviewHost::Window(const void* owner) const {
  auto found = windows_.find(owner);
  return found == windows_.end() ? nullptr : found->second.data();
}
