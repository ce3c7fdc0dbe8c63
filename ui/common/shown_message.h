// Texts the protocol and transport layers give in English (refusals of a
// setting, file and socket errors, firmware failures), in the language of
// the windows. A text not known here is shown as it stands.
#pragma once

#include <QString>
#include <string>

namespace oxlo::ui {

QString ShownMessage(const std::string& text);

}  // namespace oxlo::ui
