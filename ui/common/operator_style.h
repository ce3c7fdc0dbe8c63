// The look every window shares for keyboard users: a focus frame that stands
// out against what is around it, greyed texts that can still be read, and
// the mnemonic letters underlined while Alt is held, as platforms do.
#pragma once

#include <QColor>
#include <QProxyStyle>

class QApplication;

namespace oxlo::ui {

// Dark blue: 7:1 on white, 5:1 on the green of a selected row, 6:1 on a button.
inline const QColor kFocusColor(0, 84, 166);
// Greyed text: 4.5:1 or more on white and on a button.
inline const QColor kGreyedTextColor(96, 96, 96);

class OperatorStyle : public QProxyStyle {
 public:
  OperatorStyle();

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  void polish(QPalette& palette) override;
  using QProxyStyle::polish;

  // Whether Alt is held now, as the windows saw its key.
  bool AltHeld() const { return alt_held_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetAltHeld(bool held);

  bool alt_held_ = false;
};

// Sets the style on the application and lets a focus frame follow the
// keyboard focus over buttons, fields and lists.
void InstallOperatorStyle(QApplication& app);

}  // namespace oxlo::ui
