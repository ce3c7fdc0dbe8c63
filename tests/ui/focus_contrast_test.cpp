// What a keyboard user sees: the focus marks and greyed texts measured on
// the drawn pixels (contrast ratios as WCAG defines them), and the mnemonic
// underlines that come with Alt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "tests/support/config_window.h"
#include "tests/support/detect_window.h"
#include "tests/support/operator.h"

namespace oxlo::ui {
namespace {

double Channel(int value) {
  const double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(QRgb rgb) {
  return 0.2126 * Channel(qRed(rgb)) + 0.7152 * Channel(qGreen(rgb)) + 0.0722 * Channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage Grab(QWidget* widget, const QRect& area) {
  QApplication::processEvents();
  return widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels that changed between the two pictures by at least 3:1: the focus
// mark, where it is one that can be seen.
int StrongChanges(const QImage& before, const QImage& after) {
  int count = 0;
  for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
    for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
      if (Contrast(before.pixel(x, y), after.pixel(x, y)) >= 3.0) ++count;
    }
  }
  return count;
}

// The area around a widget in its parent, the focus frame outside it included.
QRect AroundInParent(const QWidget* widget) {
  return widget->geometry().adjusted(-4, -4, 4, 4);
}

class ConfigFocus : public testing::ConfigWindow {
 public:
  void SetUp() override {
    testing::ShowActive(form);
    OpenAndRead();
  }
};

// Each control's focus mark differs from its look without focus by 3:1 or
// more, all round it: at least its perimeter in pixels.
TEST_F(ConfigFocus, EveryFocusMarkStandsOutAllRound) {
  const char* const controls[] = {"DeviceNameText", "NetworkTypeCombo", "DNSText",
                                  "FlatButton1",    "FlatButton9",      "FlatButton2"};
  auto* elsewhere = Child<QWidget>("GatewayText");
  for (const char* name : controls) {
    auto* control = Child<QWidget>(name);
    elsewhere->setFocus(Qt::TabFocusReason);
    const QImage before = Grab(control->parentWidget(), AroundInParent(control));
    control->setFocus(Qt::TabFocusReason);
    const QImage after = Grab(control->parentWidget(), AroundInParent(control));
    const int perimeter = 2 * (control->width() + control->height());
    EXPECT_GE(StrongChanges(before, after), perimeter) << name;
    elsewhere = control;
  }
}

TEST_F(ConfigFocus, TheFocusedTabStandsOut) {
  QTabBar* bar = Child<QTabWidget>("ConfigTab")->tabBar();
  const QRect tab = bar->tabRect(0);
  Child<QWidget>("DeviceNameText")->setFocus(Qt::TabFocusReason);
  const QImage before = Grab(bar, tab);
  bar->setFocus(Qt::TabFocusReason);
  const QImage after = Grab(bar, tab);
  EXPECT_GE(StrongChanges(before, after), tab.width() + tab.height());
}

class ListFocus : public testing::DetectWindow {};

// The current cell of the highlighted row is framed at 3:1 against the
// green of the row.
TEST_F(ListFocus, TheCurrentCellStandsOutOnTheSelectedRow) {
  Search(2);
  Grid().setFocus(Qt::TabFocusReason);
  testing::Key(window, Qt::Key_Down);
  const QRect cell = Grid().visualRect(Grid().currentIndex());
  ASSERT_TRUE(cell.isValid());
  const QImage focused = Grab(Grid().viewport(), cell);
  Button("FlatButton2")->setFocus(Qt::TabFocusReason);
  const QImage unfocused = Grab(Grid().viewport(), cell);
  EXPECT_GE(StrongChanges(unfocused, focused), cell.width() + cell.height());
}

// During a search the toolbar is greyed; its captions stay readable (4.5:1).
TEST_F(ListFocus, GreyedCaptionsStayReadable) {
  testing::Click(Button("FlatButton2"));
  for (const char* name : {"FlatButton2", "FlatButton8", "FlatButton7"}) {
    QPushButton* button = Button(name);
    ASSERT_FALSE(button->isEnabled()) << name;
    const QImage image = Grab(button, button->rect().adjusted(3, 3, -3, -3));
    std::map<QRgb, int> counts;
    QRgb darkest = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        ++counts[image.pixel(x, y)];
        if (Luminance(image.pixel(x, y)) < Luminance(darkest)) darkest = image.pixel(x, y);
      }
    }
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;
        })->first;
    EXPECT_GE(Contrast(darkest, background), 4.5) << name;
  }
  testing::Click(Button("FlatButton6"));
}

// The mnemonic letters are underlined while Alt is held, not otherwise.
TEST_F(ListFocus, MnemonicsShowWhileAltIsHeld) {
  QPushButton* search = Button("FlatButton2");
  const QImage plain = Grab(search, search->rect());
  QTest::keyPress(testing::Focused(window), Qt::Key_Alt, Qt::AltModifier);
  const QImage held = Grab(search, search->rect());
  QTest::keyRelease(testing::Focused(window), Qt::Key_Alt);
  const QImage released = Grab(search, search->rect());
  EXPECT_NE(plain, held);
  EXPECT_EQ(plain, released);
}

}  // namespace
}  // namespace oxlo::ui
