#include "ui/common/operator_style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

namespace oxlo::ui {
namespace {

constexpr int kRingWidth = 2;

void DrawRing(QPainter* painter, const QRect& outer) {
  painter->save();
  painter->setPen(Qt::NoPen);
  painter->setBrush(kFocusColor);
  QRegion ring(outer);
  ring -= QRegion(outer.adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth));
  painter->setClipRegion(ring);
  painter->drawRect(outer);
  painter->restore();
}

// Widgets whose focus the frame shows around them; lists and tab bars mark
// their current cell or tab themselves, and a cell editor sits in its cell.
bool Framed(const QWidget* widget) {
  if (widget == nullptr) return false;
  const QWidget* parent = widget->parentWidget();
  const QWidget* grand = parent != nullptr ? parent->parentWidget() : nullptr;
  if (qobject_cast<const QAbstractItemView*>(grand) != nullptr) return false;
  return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
         qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// Moves one focus frame to whichever framed widget has the keyboard focus.
class FocusFrameFollower final : public QObject {
 public:
  explicit FocusFrameFollower(QApplication& app) : QObject(&app) {
    connect(&app, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { Follow(now); });
  }

 private:
  void Follow(QWidget* now) {
    // A spin box's line edit has the focus on its behalf.
    if (now != nullptr && qobject_cast<QAbstractSpinBox*>(now->parentWidget()) != nullptr) {
      now = now->parentWidget();
    }
    if (!Framed(now)) {
      if (frame_ != nullptr) frame_->setWidget(nullptr);
      return;
    }
    // The frame lives in the widget's parent and goes with it.
    if (frame_ == nullptr) frame_ = new QFocusFrame(now);
    frame_->setWidget(now);
  }

  QPointer<QFocusFrame> frame_;
};

}  // namespace

OperatorStyle::OperatorStyle() = default;

int OperatorStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returned) const {
  if (hint == SH_UnderlineShortcut) return alt_held_ ? 1 : 0;
  if (hint == SH_FocusFrame_Mask && option != nullptr) {
    if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returned)) {
      mask->region = QRegion(option->rect);
      mask->region -=
          QRegion(option->rect.adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth));
      return 1;
    }
  }
  return QProxyStyle::styleHint(hint, option, widget, returned);
}

void OperatorStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
  // The current cell of a list and the focused tab: always shown, not only
  // after a key, and dark enough to see on a selected row.
  if (element == PE_FrameFocusRect && option != nullptr && option->rect.width() > 2 * kRingWidth &&
      option->rect.height() > 2 * kRingWidth) {
    DrawRing(painter, option->rect);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void OperatorStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
  if (element == CE_FocusFrame && option != nullptr) {
    DrawRing(painter, option->rect);
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
  // Not every base style marks the focused tab; this one always does.
  if (element == CE_TabBarTab && option != nullptr && option->state.testFlag(State_HasFocus)) {
    DrawRing(painter, option->rect.adjusted(2, 2, -2, -1));
  }
}

int OperatorStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                               const QWidget* widget) const {
  if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin) return kRingWidth;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

void OperatorStyle::polish(QPalette& palette) {
  QProxyStyle::polish(palette);
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText}) {
    palette.setColor(QPalette::Disabled, role, kGreyedTextColor);
  }
}

bool OperatorStyle::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      SetAltHeld(key->key() == Qt::Key_Alt ? event->type() == QEvent::KeyPress
                                           : key->modifiers().testFlag(Qt::AltModifier));
      break;
    }
    case QEvent::ApplicationDeactivate:
    case QEvent::WindowDeactivate:
      SetAltHeld(false);
      break;
    default:
      break;
  }
  return QProxyStyle::eventFilter(watched, event);
}

void OperatorStyle::SetAltHeld(bool held) {
  if (held == alt_held_) return;
  alt_held_ = held;
  // The underlines come and go with the key.
  for (QWidget* widget : QApplication::allWidgets()) {
    if (widget->isVisible()) widget->update();
  }
}

void InstallOperatorStyle(QApplication& app) {
  auto* style = new OperatorStyle;
  QApplication::setStyle(style);  // the application owns it now
  app.installEventFilter(style);
  new FocusFrameFollower(app);
}

}  // namespace oxlo::ui
