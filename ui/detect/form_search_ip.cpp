/*
 * A modal dialog that asks for one IP address and closes with accept only when both address checks
 * pass on the typed text. The caller reads the text with AddressText after accept. Search runs the
 * checks; Cancel rejects. An event filter on the edit turns Enter into a Search click. A rejected
 * address shows a message and puts focus back in the edit, so the operator can correct it.
 */
#include "ui/detect/form_search_ip.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "protocol/settings/address_check.h"
#include "ui/common/prompter.h"
#include "ui/common/window_style.h"

namespace oxlo::ui {

TFormSearchIP::TFormSearchIP(Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
  setObjectName("TFormSearchIP");
  setWindowTitle(tr("Search by IP"));
  setWindowFlags(kFixedWindowFlags);
  setFixedSize(429, 180);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  auto* FlatPanel1 = new QFrame(this);
  FlatPanel1->setObjectName("FlatPanel1");
  FlatPanel1->setFrameShape(QFrame::Box);
  FlatPanel1->setGeometry(0, 0, 429, 180);

  auto* Shape2 = new QFrame(FlatPanel1);
  Shape2->setObjectName("Shape2");
  Shape2->setGeometry(1, 14, 426, 45);
  Shape2->setStyleSheet("background-color: rgb(238, 236, 225);");

  auto* sLabel4 = new QLabel(tr("IP address"), FlatPanel1);
  sLabel4->setObjectName("sLabel4");
  sLabel4->setGeometry(150, 84, 61, 15);

  FlatEdit1 = new QLineEdit(FlatPanel1);
  FlatEdit1->setObjectName("FlatEdit1");
  FlatEdit1->setGeometry(226, 81, 185, 19);
  // The filter sees the edit's key events before the edit does. This is what lets eventFilter take
  // Enter away from the edit.
  FlatEdit1->installEventFilter(this);
  NameAfterCaption(sLabel4, FlatEdit1);

  FlatSpeedButton1 =
      MakeFlatButton(tr("&Search"), "FlatSpeedButton1", FlatPanel1, {228, 136, 89, 25});
  FlatSpeedButton2 =
      MakeFlatButton(tr("&Cancel"), "FlatSpeedButton2", FlatPanel1, {324, 136, 89, 25});
  connect(FlatSpeedButton1, &QPushButton::clicked, this, &TFormSearchIP::FlatSpeedButton1Click);
  connect(FlatSpeedButton2, &QPushButton::clicked, this, &TFormSearchIP::FlatSpeedButton2Click);
  FlatEdit1->setFocus();
}

// Read after accept to get the address that passed both checks.
QString TFormSearchIP::AddressText() const {
  return FlatEdit1->text();
}

void TFormSearchIP::FlatSpeedButton1Click() {
  const QString text = FlatEdit1->text();
  // An empty edit does nothing: no message is shown and the dialog stays open.
  if (text.isEmpty()) return;
  const std::string address = text.toStdString();
  // Both checks must pass. The second runs only when the first has passed.
  if (CheckHostAddressText(address) && CheckAddressText(address)) {
    accept();
    return;
  }
  prompter_.ShowMessage(this, tr("IP is not valid."));
  FlatEdit1->setFocus();
}

void TFormSearchIP::FlatSpeedButton2Click() {
  reject();
}

bool TFormSearchIP::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  // Only key events on the edit are handled here. Every other event goes to QDialog's own filter.
  if (watched == FlatEdit1 && (press || event->type() == QEvent::KeyRelease)) {
    const auto key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Only a release whose press the edit saw: the Enter that closes the
      // "IP is not valid." box must not search again once focus is back.
      if (press) {
        enter_pressed_ = true;
      } else if (std::exchange(enter_pressed_, false)) {
        FlatSpeedButton1Click();
      }
      // Both the press and the release are consumed, so neither reaches the edit or the dialog's
      // default-button handling.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace oxlo::ui
