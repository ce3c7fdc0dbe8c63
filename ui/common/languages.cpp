#include "ui/common/languages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace oxlo::ui {
namespace {

// The translations are built into the program, so no install path matters.
constexpr char kOwnFolder[] = ":/i18n";

struct Installed {
  std::unique_ptr<QTranslator> own;
  std::unique_ptr<QTranslator> qt;
};

Installed& Current() {
  static Installed installed;
  return installed;
}

}  // namespace

bool InstallTranslators(QCoreApplication& app, const QLocale& locale) {
  RemoveTranslators();
  auto own = std::make_unique<QTranslator>();
  if (!own->load(locale, "oxloconfig", "_", kOwnFolder)) return false;
  app.installTranslator(own.get());
  Current().own = std::move(own);
  // Qt's buttons in the same language as ours, never in one we do not speak.
  auto qt = std::make_unique<QTranslator>();
  if (qt->load(QLocale(Current().own->language()), "qtbase", "_",
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(qt.get());
    Current().qt = std::move(qt);
  }
  return true;
}

void RemoveTranslators() {
  Installed& installed = Current();
  for (std::unique_ptr<QTranslator>* t : {&installed.own, &installed.qt}) {
    if (*t) QCoreApplication::removeTranslator(t->get());
    t->reset();
  }
}

}  // namespace oxlo::ui
