// Looks shared by the windows: fixed frames and flat buttons.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QString>

namespace oxlo::ui {

// Fixed border, system menu and minimise only.
inline constexpr Qt::WindowFlags kFixedWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

// A flat button: never the default, so Enter in an edit never presses it.
// Tab reaches it and Space presses it; a click leaves the focus where it was,
// so a cell being edited stays open until the action stores it.
inline QPushButton* MakeFlatButton(const QString& caption, const QString& name, QWidget* parent,
                                   QRect geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// Links a caption to the field it names: a screen reader reads the field by
// the caption's words, without its colon or mnemonic mark.
inline void NameAfterCaption(QLabel* caption, QWidget* field) {
  caption->setBuddy(field);
  QString name = caption->text().remove(QLatin1Char('&')).trimmed();
  while (name.endsWith(QLatin1Char(':'))) name = name.chopped(1).trimmed();
  field->setAccessibleName(name);
}

// A raised panel laid over a window's content, hidden until it is needed.
inline void MakeOverlayPanel(QFrame* panel, const QString& name, QRect geometry) {
  panel->setObjectName(name);
  panel->setGeometry(geometry);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  panel->setAutoFillBackground(true);
  panel->hide();
}

}  // namespace oxlo::ui
