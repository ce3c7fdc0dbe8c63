// The language of the windows: the system's (LANG, LC_ALL, LC_MESSAGES)
// when the program carries a translation for it, English otherwise.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace oxlo::ui {

// Installs the program's translation for `locale` and, with it, Qt's own for
// the standard buttons and dialogs. Nothing is installed for English or for a
// language without a translation. Returns whether the program's was found.
bool InstallTranslators(QCoreApplication& app, const QLocale& locale = QLocale::system());

// Takes back what InstallTranslators installed: the windows made after it show English.
void RemoveTranslators();

}  // namespace oxlo::ui
