/*
 * Paints icons in code rather than loading image files. TypeIcon sorts an output type into a
 * family by its audio flag, disc type, extension, page and caption text. It then draws a rounded
 * tile in the family colour, with that family's glyph and the extension as a label, using fixed
 * coordinates. ToolIcon draws button pictures on a 32-unit grid scaled to the requested size, each
 * on a coloured disc. Batch pictures are tried first and the others after.
 */
#include "app/shell/type_icons.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

// Case-sensitive substring test: the caption "iPod" matches through "iP", but "IPOD" matches none
// of the device words.
bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

QColor FamilyColour(OutputFamily family) {
  switch (family) {
    case OutputFamily::Video:
      return QColor(0x2d, 0x6c, 0xc0);
    case OutputFamily::Hd:
      return QColor(0x1f, 0x3a, 0x70);
    case OutputFamily::Device:
      return QColor(0x2e, 0x9a, 0x5a);
    case OutputFamily::Disc:
      return QColor(0x7a, 0x4c, 0xb0);
    case OutputFamily::Web:
      return QColor(0xc8, 0x46, 0x3a);
    case OutputFamily::Audio:
      return QColor(0xe0, 0x8a, 0x1e);
  }
  // Fallback for a value outside the enum's cases.
  return Qt::gray;
}

// A white strip with two rows of four sprocket holes and a blue frame between them. Holes are a
// seventh of the height: for the 28-high glyph they are 4 square, at x = 15, 22.5, 30 and 37.5.
void DrawFilm(QPainter& p, const QRectF& r) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 230));
  p.drawRoundedRect(r, 2, 2);
  p.setBrush(QColor(40, 40, 40));
  const qreal hole = r.height() / 7;
  for (int i = 0; i < 4; ++i) {
    const qreal x = r.left() + 3 + i * (r.width() - 6) / 4;
    p.drawRect(QRectF(x, r.top() + 1.5, hole, hole));
    p.drawRect(QRectF(x, r.bottom() - 1.5 - hole, hole, hole));
  }
  p.setBrush(QColor(90, 160, 230));
  p.drawRect(r.adjusted(3, hole + 3, -3, -hole - 3));
}

// A shaded disc with a dark hub a quarter of the radius: radius 14 gives a 3.5 hub.
void DrawDisc(QPainter& p, const QPointF& c, qreal radius) {
  QRadialGradient shine(c, radius);
  shine.setColorAt(0, QColor(250, 250, 250));
  shine.setColorAt(0.6, QColor(200, 210, 235));
  shine.setColorAt(1, QColor(235, 200, 240));
  p.setPen(QPen(QColor(80, 80, 80), 1));
  p.setBrush(shine);
  p.drawEllipse(c, radius, radius);
  p.setBrush(QColor(90, 60, 130));
  p.drawEllipse(c, radius / 4, radius / 4);
}

// A phone body with a green screen inset. The screen leaves 6 units at the bottom, where a button
// dot sits 3 above the bottom edge.
void DrawPhone(QPainter& p, const QRectF& r) {
  p.setPen(QPen(QColor(30, 30, 30), 1.5));
  p.setBrush(QColor(245, 245, 245));
  p.drawRoundedRect(r, 4, 4);
  p.setBrush(QColor(60, 170, 110));
  p.setPen(Qt::NoPen);
  p.drawRect(r.adjusted(2.5, 4, -2.5, -6));
  p.setBrush(QColor(30, 30, 30));
  p.drawEllipse(QPointF(r.center().x(), r.bottom() - 3), 1.5, 1.5);
}

// Two note heads, the right one 4 units higher, with stems rising from their right edges and a
// slanted beam joining the stem tops. For the 26-wide rectangle the head radius is 26 / 5 = 5.2.
void DrawNote(QPainter& p, const QRectF& r) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  const qreal headR = r.width() / 5;
  const QPointF head1(r.left() + headR, r.bottom() - headR);
  const QPointF head2(r.right() - headR, r.bottom() - headR - 4);
  p.drawEllipse(head1, headR, headR * 0.8);
  p.drawEllipse(head2, headR, headR * 0.8);
  p.drawRect(QRectF(head1.x() + headR - 2.5, r.top() + 4, 2.5, head1.y() - r.top() - 4));
  p.drawRect(QRectF(head2.x() + headR - 2.5, r.top(), 2.5, head2.y() - r.top()));
  QPainterPath beam;
  beam.moveTo(head1.x() + headR - 2.5, r.top() + 4);
  beam.lineTo(head2.x() + headR, r.top());
  beam.lineTo(head2.x() + headR, r.top() + 5);
  beam.lineTo(head1.x() + headR - 2.5, r.top() + 9);
  beam.closeSubpath();
  p.drawPath(beam);
}

// A white circle holding a red triangle placed by fractions of the box. For the 28 box the left
// edge is at 10.64 from its left and the tip at 6.72 short of its right.
void DrawPlayBadge(QPainter& p, const QRectF& r) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(r);
  p.setBrush(QColor(200, 70, 58));
  QPolygonF triangle;
  triangle << QPointF(r.left() + r.width() * 0.38, r.top() + r.height() * 0.27)
           << QPointF(r.left() + r.width() * 0.38, r.bottom() - r.height() * 0.27)
           << QPointF(r.right() - r.width() * 0.24, r.center().y());
  p.drawPolygon(triangle);
}

}  // namespace

// The first matching test wins, so the order decides the family. Audio-only beats everything; a
// disc type or .vob comes next; then .flv and .swf. Page 1 or a device word comes before the
// high-definition test, so a caption containing both "HD" and "iP" becomes Device.
OutputFamily FamilyOf(const profiles::TOutputType& type) {
  if (type.AudioOnly) return OutputFamily::Audio;
  if (!type.DiscType.empty() || type.FileExtension == ".vob") return OutputFamily::Disc;
  if (type.FileExtension == ".flv" || type.FileExtension == ".swf") return OutputFamily::Web;
  const std::string_view caption = type.Caption;
  if (type.Page == 1 || Contains(caption, "手机") || Contains(caption, "iP") || Contains(caption, "PSP") ||
      Contains(caption, "ipod") || Contains(caption, "PS3") || Contains(caption, "移动设备"))
    return OutputFamily::Device;
  if (Contains(caption, "高清") || Contains(caption, "HD")) return OutputFamily::Hd;
  return OutputFamily::Video;
}

QPixmap TypeIcon(const profiles::TOutputType& type) {
  const OutputFamily family = FamilyOf(type);
  // The drawing below uses fixed coordinates and is not scaled by kTypeIconSize.
  QPixmap pixmap(kTypeIconSize, kTypeIconSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = FamilyColour(family);
  QLinearGradient fill(0, 0, 0, kTypeIconSize);
  fill.setColorAt(0, colour.lighter(135));
  fill.setColorAt(1, colour);
  p.setPen(QPen(colour.darker(130), 1));
  p.setBrush(fill);
  // The gradient runs from a lighter shade at the top to the family colour at the bottom, with a
  // darker outline.
  p.drawRoundedRect(QRectF(2.5, 2.5, 55, 55), 9, 9);

  const QRectF glyph(12, 7, 36, 28);
  switch (family) {
    case OutputFamily::Video:
      DrawFilm(p, glyph);
      break;
    case OutputFamily::Hd:
      DrawFilm(p, glyph);
      p.setPen(QColor(255, 215, 0));
      p.setFont(QFont(p.font().family(), 9, QFont::Black));
      // HD is the film glyph with the letters drawn over it in gold.
      p.drawText(glyph, Qt::AlignCenter, QStringLiteral("HD"));
      break;
    case OutputFamily::Device:
      DrawPhone(p, QRectF(21, 6, 18, 30));
      break;
    case OutputFamily::Disc:
      DrawDisc(p, QPointF(30, 21), 14);
      break;
    case OutputFamily::Web:
      DrawPlayBadge(p, QRectF(16, 6, 28, 28));
      break;
    case OutputFamily::Audio:
      DrawNote(p, QRectF(17, 7, 26, 27));
      break;
  }
  QString label =
      QString::fromUtf8(type.FileExtension.data(), int(type.FileExtension.size())).mid(1).toUpper();
  QFont font = p.font();
  // Labels longer than three letters use the smaller size: ".webm" gives "WEBM" at 11 pixels.
  font.setPixelSize(label.size() > 3 ? 11 : 13);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(3, 38, 54, 18), Qt::AlignCenter, label);
  return pixmap;
}

namespace {

// The coloured disc every tool picture stands on.
void DrawDisc(QPainter& p, const QColor& colour) {
  // The gradient centre sits up and left of the disc centre (16, 16), which gives the disc a
  // highlight.
  QRadialGradient g(QPointF(12, 10), 20);
  g.setColorAt(0, colour.lighter(150));
  g.setColorAt(1, colour);
  p.setPen(QPen(colour.darker(140), 1));
  p.setBrush(g);
  p.drawEllipse(QRectF(2, 2, 28, 28));
}

// The pictures of the list and batch buttons; false for the others.
bool DrawBatchPicture(QPainter& p, ToolPicture picture) {
  // Returns false for pictures it does not draw, which sends ToolIcon on to DrawOtherPicture.
  // Start and Play share the same triangle.
  switch (picture) {
    case ToolPicture::Add:
      DrawDisc(p, QColor(46, 154, 90));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(14, 8, 4, 16));
      p.drawRect(QRectF(8, 14, 16, 4));
      return true;
    case ToolPicture::Remove:
      DrawDisc(p, QColor(214, 120, 30));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(8, 14, 16, 4));
      return true;
    case ToolPicture::Clear:
      DrawDisc(p, QColor(190, 60, 50));
      p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(11, 11), QPointF(21, 21));
      p.drawLine(QPointF(21, 11), QPointF(11, 21));
      return true;
    case ToolPicture::Start:
    case ToolPicture::Play: {
      DrawDisc(p, QColor(40, 120, 200));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      QPolygonF triangle;
      triangle << QPointF(13, 9) << QPointF(13, 23) << QPointF(24, 16);
      p.drawPolygon(triangle);
      return true;
    }
    case ToolPicture::Pause:
      DrawDisc(p, QColor(60, 140, 200));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(11, 10, 4, 12));
      p.drawRect(QRectF(17, 10, 4, 12));
      return true;
    case ToolPicture::Stop:
      DrawDisc(p, QColor(180, 50, 50));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(11, 11, 10, 10));
      return true;
    default:
      return false;
  }
}

// The pictures of the other buttons.
void DrawOtherPicture(QPainter& p, ToolPicture picture) {
  // Any picture without a case here draws nothing, leaving a transparent icon.
  switch (picture) {
    case ToolPicture::Skin:
      DrawDisc(p, QColor(150, 90, 190));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 220, 80));
      p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
      p.setBrush(QColor(120, 220, 140));
      p.drawEllipse(QPointF(20, 12), 3.5, 3.5);
      p.setBrush(QColor(120, 190, 255));
      p.drawEllipse(QPointF(16, 20), 3.5, 3.5);
      break;
    case ToolPicture::Help: {
      DrawDisc(p, QColor(40, 110, 180));
      QFont font;
      font.setPixelSize(20);
      font.setBold(true);
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case ToolPicture::Mute: {
      DrawDisc(p, QColor(80, 110, 140));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      QPolygonF speaker;
      speaker << QPointF(8, 13) << QPointF(12, 13) << QPointF(17, 8) << QPointF(17, 24) << QPointF(12, 19)
              << QPointF(8, 19);
      p.drawPolygon(speaker);
      p.setPen(QPen(Qt::white, 1.6));
      p.setBrush(Qt::NoBrush);
      // Qt arc angles are in sixteenths of a degree: this is a sound wave from -60° to +60° on the
      // speaker's right.
      p.drawArc(QRectF(15, 11, 8, 10), -60 * 16, 120 * 16);
      break;
    }
    case ToolPicture::Snapshot:
      DrawDisc(p, QColor(70, 80, 100));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(QRectF(8, 12, 16, 11), 2, 2);
      p.drawRect(QRectF(13, 10, 6, 3));
      p.setBrush(QColor(70, 80, 100));
      p.drawEllipse(QPointF(16, 17.5), 3.2, 3.2);
      break;
    case ToolPicture::Settings: {
      DrawDisc(p, QColor(100, 100, 110));
      p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
      // Eight spokes, one every 45°, running from radius 5 to 9 around the centre (16, 16), then a
      // ring of radius 4.5.
      for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(16 + 5 * std::cos(a), 16 + 5 * std::sin(a)),
                   QPointF(16 + 9 * std::cos(a), 16 + 9 * std::sin(a)));
      }
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
      break;
    }
    default:
      break;
  }
}

}  // namespace

QIcon ToolIcon(ToolPicture picture, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Maps the 32-unit grid onto the pixmap: a size of 24 gives a factor of 0.75, so the disc spans
  // 1.5 to 22.5.
  p.scale(size / 32.0, size / 32.0);
  p.setPen(Qt::NoPen);
  if (!DrawBatchPicture(p, picture)) DrawOtherPicture(p, picture);
  return QIcon(pixmap);
}

}  // namespace app
