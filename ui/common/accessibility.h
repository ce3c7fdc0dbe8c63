// What a screen reader is told beyond Qt's own accessibility interfaces.
#pragma once

#include <functional>

class QLabel;
class QString;

namespace oxlo::ui {

// Shows a text that changes while the operator waits (a count, a countdown)
// and tells a screen reader that it changed, so it can be read out.
void SetAnnouncedText(QLabel* label, const QString& text);
// Hears each announcement as well; the window tests run where no screen
// reader's bus is, and Qt then drops the events. Empty: none.
void SetAnnouncementListener(std::function<void(const QLabel*)> listener);

// A fixed list (a combo box that takes no typing) is called by the name
// given to it, its caption's, with the chosen entry as its value; Qt's own
// interface calls it by the chosen entry on Linux.
void InstallAccessibleInterfaces();

}  // namespace oxlo::ui
