/*
 * Supplies SkinStyle, a proxy over Fusion that draws check and radio boxes and arrow triangles
 * itself from the palette, draws a bare arrow for combo boxes whose frame a skin draws, and
 * overrides two style hints; all else goes to Fusion. Colours reach their contrast through
 * Reaching, which walks from one colour towards another in 5% steps until ContrastRatio against
 * every given ground meets the threshold. Ground and Behind find the colour really behind a
 * widget, taking a gradient's middle and climbing parents past fully transparent palettes.
 */
#include "skin/skin_style.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include "skin/colour_math.h"

namespace skin {
namespace {

// The colour from `from` towards `to` that first reaches the contrast
// against every ground (the far end when none does).
QColor Reaching(const QColor& from, const QColor& to, std::initializer_list<QColor> grounds, double least) {
  // At t = 0 the start colour itself is tested, so a colour that already contrasts enough is kept
  // unchanged.
  for (double t = 0.0; t <= 1.0; t += 0.05) {
    const QColor c = Mix(from, to, t);
    bool ok = true;
    // Every ground must pass; an outline has to stand out from both the window and the fill.
    for (const QColor& ground : grounds) ok = ok && ContrastRatio(c, ground) >= least;
    if (ok) return c;
  }
  return to;
}

// Black or white, whichever stands out more against the colour.
QColor Extreme(const QColor& c) {
  // A tie picks black.
  return ContrastRatio(c, Qt::black) >= ContrastRatio(c, Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
}

// The colour of a role's brush; a gradient (as a look's window fill) gives
// its middle.
QColor Ground(const QPalette& palette, QPalette::ColorRole role) {
  const QBrush& brush = palette.brush(role);
  if (const QGradient* gradient = brush.gradient(); gradient != nullptr && !gradient->stops().isEmpty()) {
    const QGradientStops stops = gradient->stops();
    // Only the first and last stops count: stops from black to white give their halfway mix,
    // whatever lies between.
    return Mix(stops.first().second, stops.last().second, 0.5);
  }
  return brush.color();
}

// A role's colour as it shows behind a widget: a see-through widget (a
// look's check boxes have no background of their own) shows its parent's.
QColor Behind(const QWidget* widget, const QPalette& palette, QPalette::ColorRole role) {
  QColor c = Ground(palette, role);
  // Each step up uses the parent's own palette for the same role, until a colour with some alpha
  // is found.
  for (const QWidget* w = widget; c.alpha() == 0 && w != nullptr; w = w->parentWidget())
    c = Ground(w->palette(), role);
  // A Base that is transparent all the way up retries with Window; if that is transparent too,
  // white is used.
  if (c.alpha() == 0 && role == QPalette::Base) return Behind(widget, palette, QPalette::Window);
  return c.alpha() == 0 ? QColor(Qt::white) : c;
}

QColor Disabled(const QColor& c, const QPalette& palette) {
  return Mix(c, Ground(palette, QPalette::Window), 0.5);
}

void DrawIndicator(bool radio, const QStyleOption* option, QPainter* painter, const QWidget* widget) {
  const QPalette& palette = option->palette;
  const bool enabled = option->state & QStyle::State_Enabled;
  const QColor window = Behind(widget, palette, QPalette::Window);
  QColor fill = Behind(widget, palette, QPalette::Base);
  // A pressed box is tinted a quarter of the way towards the highlight.
  if ((option->state & QStyle::State_Sunken) && enabled)
    fill = Mix(fill, palette.color(QPalette::Highlight), 0.25);
  // The contrast target is met by the enabled colours; the disabled branch below then blends all
  // three towards the window.
  QColor outline = IndicatorOutline(palette.color(QPalette::WindowText), window, fill);
  if (enabled && (option->state & QStyle::State_MouseOver))
    outline = Mix(outline, palette.color(QPalette::Highlight), 0.5);
  // 4.5 against the fill, the level used for text, since the mark carries the state.
  QColor mark = Reaching(palette.color(QPalette::Text), Extreme(fill), {fill}, 4.5);
  if (!enabled) {
    fill = Mix(fill, window, 0.4);
    outline = Mix(outline, window, 0.5);
    mark = Mix(mark, fill, 0.5);
  }
  const int side = std::min(option->rect.width(), option->rect.height());
  // One pixel smaller than the shorter side so the 1-pixel antialiased outline stays inside the
  // rect, centred in it.
  QRectF box(0, 0, side - 1, side - 1);
  box.moveCenter(QRectF(option->rect).center());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(outline, 1.0));
  painter->setBrush(fill);
  if (radio) {
    painter->drawEllipse(box);
    if (option->state & QStyle::State_On) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(mark);
      // A radius of a quarter of the box gives a dot half the box wide.
      const double r = box.width() * 0.25;
      painter->drawEllipse(box.center(), r, r);
    }
  } else {
    painter->drawRoundedRect(box, 2.0, 2.0);
    const QRectF inner =
        box.adjusted(box.width() * 0.22, box.height() * 0.22, -box.width() * 0.22, -box.height() * 0.22);
    if (option->state & QStyle::State_On) {
      QPainterPath tick;
      tick.moveTo(inner.left(), inner.center().y());
      tick.lineTo(inner.left() + inner.width() * 0.4, inner.bottom());
      tick.lineTo(inner.right(), inner.top());
      // Pen width grows with the box: side 13 gives about 1.86; below 11.2 it stays at 1.6.
      painter->setPen(QPen(mark, std::max(1.6, side / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter->setBrush(Qt::NoBrush);
      painter->drawPath(tick);
    } else if (option->state & QStyle::State_NoChange) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(mark);
      painter->drawRect(QRectF(inner.left(), inner.center().y() - 1, inner.width(), 2));
    }
  }
  painter->restore();
}

void DrawArrow(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter) {
  const QRectF r = option->rect;
  // 55% of the smallest of width, height and 14, at least 4: a 16×20 rect gives 7.7, a 6×6 rect
  // gives 4.
  const double size = std::max(4.0, std::min({r.width(), r.height(), 14.0}) * 0.55);
  // The triangle is size wide and 55% of that deep, centred on the rect.
  const double half = size / 2, depth = size * 0.55;
  const QPointF c = r.center();
  QPolygonF triangle;
  switch (element) {
    case QStyle::PE_IndicatorArrowUp:
      triangle << QPointF(c.x() - half, c.y() + depth / 2) << QPointF(c.x() + half, c.y() + depth / 2)
               << QPointF(c.x(), c.y() - depth / 2);
      break;
    case QStyle::PE_IndicatorArrowLeft:
      triangle << QPointF(c.x() + depth / 2, c.y() - half) << QPointF(c.x() + depth / 2, c.y() + half)
               << QPointF(c.x() - depth / 2, c.y());
      break;
    case QStyle::PE_IndicatorArrowRight:
      triangle << QPointF(c.x() - depth / 2, c.y() - half) << QPointF(c.x() - depth / 2, c.y() + half)
               << QPointF(c.x() + depth / 2, c.y());
      break;
    // Down, and any other element that reaches here, points down.
    default:
      triangle << QPointF(c.x() - half, c.y() - depth / 2) << QPointF(c.x() + half, c.y() - depth / 2)
               << QPointF(c.x(), c.y() + depth / 2);
      break;
  }
  QColor colour = option->palette.color(QPalette::ButtonText);
  // A disabled arrow sits halfway between its colour and the window ground.
  if (!(option->state & QStyle::State_Enabled)) colour = Disabled(colour, option->palette);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  painter->setBrush(colour);
  painter->drawPolygon(triangle);
  painter->restore();
}

}  // namespace

QColor IndicatorOutline(const QColor& text, const QColor& window, const QColor& fill) {
  const QColor start = Mix(text, window, 0.45);
  // With room to spare: a look's window is often a gradient around its colour.
  return Reaching(start, Extreme(window), {window, fill}, kIndicatorContrast + 0.5);
}

// QProxyStyle takes ownership of the Fusion style created here.
SkinStyle::SkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  switch (element) {
    case PE_IndicatorCheckBox:
    // Check boxes inside item views use the same drawing as plain check boxes.
    case PE_IndicatorItemViewItemCheck:
      DrawIndicator(false, option, painter, widget);
      return;
    case PE_IndicatorRadioButton:
      DrawIndicator(true, option, painter, widget);
      return;
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowUp:
    case PE_IndicatorArrowLeft:
    case PE_IndicatorArrowRight:
      DrawArrow(element, option, painter);
      return;
    default:
      QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
}

void SkinStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
  // A skin that draws a combo box's frame itself asks for the arrow part
  // alone; Fusion would draw a framed button there.
  if (control == CC_ComboBox && option->subControls == SC_ComboBoxArrow) {
    QStyleOption arrow(*option);
    // Only the rect changes; palette and state are copied from the combo box's option.
    arrow.rect = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
    DrawArrow(PE_IndicatorArrowDown, &arrow, painter);
    return;
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int SkinStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_LineEdit_PasswordCharacter:
      // Returned as the character code of '*'.
      return '*';
    case SH_DialogButtonBox_ButtonsHaveIcons:
      return 0;
    default:
      return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

}  // namespace skin
