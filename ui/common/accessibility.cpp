/*
 * Gives non-editable combo boxes their own accessible interface through a factory that Qt
 * consults. It also announces label text changes: a NameChanged event goes to Qt, and the same
 * label goes to one process-wide listener. Make returns null for anything else, which leaves Qt's
 * own interface in place. Each announcement depends on both InstallAccessibleInterfaces and an
 * optional SetAnnouncementListener.
 */
#include "ui/common/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>

namespace oxlo::ui {
namespace {

class NamedListAccessible final : public QAccessibleWidget {
 public:
  explicit NamedListAccessible(QComboBox* combo)
      : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  // The Name is the combo's accessible name when one is set, otherwise the current entry. The
  // Value is always the current entry.
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && !Combo()->accessibleName().isEmpty()) {
      return Combo()->accessibleName();
    }
    if (kind == QAccessible::Name || kind == QAccessible::Value) return Combo()->currentText();
    return QAccessibleWidget::text(kind);
  }

  // The entries, in the list that drops down.
  int childCount() const override { return 1; }
  // The only child is the popup's view, so the entries can be reached. indexOfChild maps that same
  // view back to 0.
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(Combo()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == Combo()->view() ? 0 : -1;
  }

  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  // Show-menu and press both toggle the popup: it hides when the view is visible and shows
  // otherwise. Any other action goes to the base class.
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    if (Combo()->view()->isVisible()) {
      Combo()->hidePopup();
    } else {
      Combo()->showPopup();
    }
  }

 private:
  QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

// A function-local static, so the listener exists on first use. It is shared by every announcing
// label.
std::function<void(const QLabel*)>& Listener() {
  static std::function<void(const QLabel*)> listener;
  return listener;
}

QAccessibleInterface* Make(const QString& className, QObject* object) {
  if (className != QLatin1String("QComboBox")) return nullptr;
  auto* combo = qobject_cast<QComboBox*>(object);
  // Editable combos get null, so they keep Qt's default interface.
  if (combo == nullptr || combo->isEditable()) return nullptr;
  return new NamedListAccessible(combo);
}

}  // namespace

void SetAnnouncedText(QLabel* label, const QString& text) {
  // Unchanged text returns early, so neither the event nor the listener fires again for the same
  // text.
  if (label->text() == text) return;
  label->setText(text);
  QAccessibleEvent changed(label, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
  if (Listener()) Listener()(label);
}

void SetAnnouncementListener(std::function<void(const QLabel*)> listener) {
  Listener() = std::move(listener);
}

void InstallAccessibleInterfaces() {
  QAccessible::installFactory(&Make);
}

}  // namespace oxlo::ui
