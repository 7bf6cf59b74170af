// The style every look draws on: Fusion, with the few parts that Fusion
// draws from colours a dark or tinted palette can hide drawn here from the
// palette with a guaranteed contrast: the boxes of check boxes and radio
// buttons (in both states), and arrows (combo boxes, tool-button menus,
// scroll bars) as filled triangles. Also the look of a finished desktop
// program: "*" for each character of a password, and no icons on the
// buttons of message boxes and dialogs.
#pragma once

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

namespace skin {

// The least contrast of a box's outline against the window around it and
// the fill inside it (non-text contrast of the accessibility guidelines).
inline constexpr double kIndicatorContrast = 3.0;

// The outline of a check box or radio button box: from the text colour
// towards black or white until it stands out from the window around the box
// and the fill inside it.
QColor IndicatorOutline(const QColor& text, const QColor& window, const QColor& fill);

class SkinStyle : public QProxyStyle {
  Q_OBJECT

 public:
  SkinStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace skin
