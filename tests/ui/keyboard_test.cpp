// Both windows from the keyboard alone: every key goes to whatever has the
// focus, as a keyboard sends it; no click, no handler called, no value set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>

#include "protocol/wire/frame.h"
#include "tests/support/config_window.h"
#include "tests/support/detect_window.h"
#include "tests/support/operator.h"
#include "tests/ui/doubles.h"
#include "ui/configure/config_form.h"
#include "ui/detect/device_grid.h"
#include "ui/detect/form_detect.h"

namespace oxlo::ui {
namespace {

using testing::Codes;
using testing::DiscoveryReply;
using testing::Focused;
using testing::Key;
using testing::kListedMacs;
using testing::SentDatagram;
using testing::Type;

// A mnemonic presses its button after a short animation.
bool WaitFor(const std::function<bool()>& condition) {
  // qWaitFor keeps processing events while it polls the condition. It returns true as soon as the
  // condition holds, or false after 5000 ms, and the callers assert on that result.
  return QTest::qWaitFor(condition, 5000);
}

// This yields an empty QString when nothing in the window has the focus, so a lost focus shows up
// as an empty entry in the tab-order list instead of a null dereference.
QString FocusName(QWidget& window) {
  QWidget* focus = Focused(window);
  return focus == nullptr ? QString() : focus->objectName();
}

// Tests of the device list driven by keys alone, with a search helper, a check on sent datagrams
// and a record of the last dialog run.
class ListKeyboard : public testing::DetectWindow {
 public:
  // F5, two devices answer, Escape: the search by keys.
  void SearchByKeys() {
    Key(window, Qt::Key_F5);
    for (int n = 0; n < 2; ++n) {
      Reply(DiscoveryReply("Oxlo CG-100", kListedMacs[n], "1.0.1", "Oxlo-" + std::to_string(n + 1),
                           "10.57.0." + std::to_string(101 + n)));
    }
    Key(window, Qt::Key_Escape);
    // Clearing the record here means later checks see only what the test's own keys cause, not the
    // discovery broadcasts.
    network.ClearSent();
  }
  // Datagrams shorter than 8 bytes are skipped before at(1) and MacOf are read. A datagram without
  // a MAC is compared as an empty MacField, so it matches only that field's text.
  bool Sent(std::uint8_t code, const char* mac) {
    for (const SentDatagram& d : network.Sent()) {
      if (d.data.size() >= 8 && d.data.at(1) == code &&
          MacToText(MacOf(d.data).value_or(MacField{})) == mac) {
        return true;
      }
    }
    return false;
  }
  QString dialog_shown;  // the object name of the last dialog run
};

TEST_F(ListKeyboard, F5SearchesEscapeStopsAndTheListHasTheFocusOnTheRememberedRow) {
  Key(window, Qt::Key_F5);
  ASSERT_FALSE(network.Sent().empty());
  // The second byte is the command code, the same byte that Sent() matches on.
  EXPECT_EQ(network.Sent().back().data.at(1), code::kDiscovery);
  auto* stop = window.findChild<QWidget*>("PnlTime");
  EXPECT_TRUE(stop->isVisible());
  Reply(DiscoveryReply("Oxlo CG-100", kListedMacs[0], "1.0.1", "Oxlo-1", "10.57.0.101"));
  Key(window, Qt::Key_Escape);
  EXPECT_FALSE(stop->isVisible());
  EXPECT_EQ(window.DeviceCount(), 1);
  EXPECT_EQ(Focused(window), &Grid());

  // The next search puts the cursor back on the device chosen before, now
  // listed second.
  Key(window, Qt::Key_F5);
  // The replies arrive in reverse order, so the device chosen before (kListedMacs[0]) is now row
  // 1; the cursor follows the device, not the row number.
  Reply(DiscoveryReply("Oxlo CG-100", kListedMacs[1], "1.0.1", "Oxlo-2", "10.57.0.102"));
  Reply(DiscoveryReply("Oxlo CG-100", kListedMacs[0], "1.0.1", "Oxlo-1", "10.57.0.101"));
  Key(window, Qt::Key_Escape);
  EXPECT_EQ(Focused(window), &Grid());
  EXPECT_EQ(Grid().currentRow(), 1);
  EXPECT_EQ(window.SelectedListedRow(), 1);

  // Escape outside a search is the cell editor's: it takes an edit back.
  Type(window, "Bench");
  ASSERT_TRUE(Grid().Editing());
  Key(window, Qt::Key_Escape);
  EXPECT_FALSE(Grid().Editing());
  EXPECT_EQ(Grid().Text(1, column::kName), "Oxlo-1");
  // The record still holds the second search's broadcasts, so this passes only if the cancelled
  // edit sent nothing after them.
  EXPECT_TRUE(network.Sent().empty() || network.Sent().back().data.at(1) == code::kDiscovery);
}

TEST_F(ListKeyboard, ArrowsChooseTheRowTypingEditsItAndAltAApplies) {
  SearchByKeys();
  Key(window, Qt::Key_Down);
  EXPECT_EQ(window.SelectedListedRow(), 1);
  Key(window, Qt::Key_Right);  // from the name to the address
  // Ctrl+A then selects the old text, so the typed address replaces it rather than adding to it.
  Key(window, Qt::Key_F2);
  ASSERT_TRUE(Grid().Editing());
  Key(window, Qt::Key_A, Qt::ControlModifier);
  Type(window, "10.57.0.77");
  Key(window, Qt::Key_A, Qt::AltModifier);  // no Enter first
  ASSERT_TRUE(WaitFor([&] { return Sent(code::kAddressAssignment, kListedMacs[1]); }));
  // The assignment must go only to the row chosen by the arrows, never to row 0.
  EXPECT_FALSE(Sent(code::kAddressAssignment, kListedMacs[0]));
  const std::vector<SentDatagram> sent = network.Sent();
  const auto assignment = std::find_if(sent.begin(), sent.end(), [](const SentDatagram& d) {
    return d.data.at(1) == code::kAddressAssignment;
  });
  ASSERT_NE(assignment, sent.end());
  // The four address bytes are looked for anywhere in the datagram, since the test does not fix
  // their offset.
  const Bytes typed{10, 57, 0, 77};
  EXPECT_NE(
      std::search(assignment->data.begin(), assignment->data.end(), typed.begin(), typed.end()),
      assignment->data.end())
      << ::testing::PrintToString(assignment->data);
}

// Each toolbar action by its Alt letter, on the row chosen by the arrows;
// dialogs are answered by the prompter double (cancelled: no file given).
TEST_F(ListKeyboard, EveryToolbarActionHasItsAltLetter) {
  // Each Alt letter, a name for the failure message, and a check that its action was started.
  struct Case {
    Qt::Key letter;
    const char* what;
    std::function<bool(ListKeyboard&)> started;
  };
  const Case cases[] = {
      {Qt::Key_M, "Import",
       [](ListKeyboard& t) {
         return !t.prompter.dialogs.empty() && t.prompter.dialogs.back().title == "Import Setting";
       }},
      {Qt::Key_U, "Upgrade Firmware",
       [](ListKeyboard& t) {
         return !t.prompter.dialogs.empty() && t.prompter.dialogs.back().title == "Update Firmware";
       }},
      {Qt::Key_W, "Web",
       [](ListKeyboard& t) {
         return !t.desktop.urls.empty() && t.desktop.urls.back() == "http://10.57.0.102";
       }},
      {Qt::Key_I, "Search IP", [](ListKeyboard& t) { return t.dialog_shown == "TFormSearchIP"; }},
  };
  // The runner returns Rejected without running the dialog, so no modal loop blocks the test.
  window.SetDialogRunner([this](QDialog& dialog) {
    dialog_shown = dialog.objectName();
    return static_cast<int>(QDialog::Rejected);
  });
  SearchByKeys();
  Key(window, Qt::Key_Down);
  for (const Case& c : cases) {
    Key(window, c.letter, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return c.started(*this); })) << c.what;
    // The list window is made active again so that the next Alt letter reaches it.
    QApplication::setActiveWindow(&window);
  }
}

TEST_F(ListKeyboard, ReturnOnARowOpensItAndAltCOpensItModally) {
  SearchByKeys();
  Key(window, Qt::Key_Down);
  Key(window, Qt::Key_Return);
  EXPECT_TRUE(config.isVisible());
  // The configuration window shows the MAC of row 1, the row chosen with Down.
  EXPECT_EQ(config.findChild<QWidget*>("MACLabel")->property("text").toString(), kListedMacs[1]);
  Key(config, Qt::Key_Escape);
  EXPECT_FALSE(config.isVisible());

  // Config: the modal run, played by the dialog runner.
  QString opened;
  window.SetDialogRunner([&](QDialog& dialog) {
    opened = dialog.objectName();
    return static_cast<int>(QDialog::Rejected);
  });
  // The configuration window has just closed, so the list is activated and focused again for Alt+C
  // to reach it.
  QApplication::setActiveWindow(&window);
  Grid().setFocus();
  Key(window, Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return opened == "TConfigForm"; }));
}

class ConfigKeyboard : public testing::ConfigWindow {
 public:
  void SetUp() override {
    testing::ShowActive(form);
    // Read twice, so no text changes and no group counts as changed.
    for (int i = 0; i < 2; ++i) {
      Open();
      ReplyAll();
    }
    // Clearing here leaves each test only the datagrams and messages that its own keys produce.
    network.ClearSent();
    prompter.messages.clear();
  }
  QTabWidget& Tabs() { return *Child<QTabWidget>("ConfigTab"); }
};

TEST_F(ConfigKeyboard, TabRunsTopToBottomAndCtrlTabChangesTheTabFromAGrid) {
  // On opening, the focus starts on the tab bar, so the first Tab reaches DeviceNameText.
  EXPECT_EQ(Focused(form), Tabs().tabBar());
  std::vector<QString> order;
  for (int i = 0; i < 6; ++i) {
    Key(form, Qt::Key_Tab);
    order.push_back(FocusName(form));
  }
  EXPECT_EQ(order, (std::vector<QString>{"DeviceNameText", "NetworkTypeCombo", "IPAddressText",
                                         "SubnetMaskText", "GatewayText", "DNSText"}));

  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int tab;
  };
  const Step steps[] = {
      {Qt::Key_Tab, Qt::ControlModifier, 1},
      {Qt::Key_PageDown, Qt::ControlModifier, 2},
      {Qt::Key_Tab, Qt::ControlModifier, 3},
      {Qt::Key_Tab, Qt::ControlModifier, 0},  // round again
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 3},
      {Qt::Key_PageUp, Qt::ControlModifier, 2},
  };
  for (const Step& s : steps) {
    Key(form, s.key, s.modifiers);
    EXPECT_EQ(Tabs().currentIndex(), s.tab) << s.key;
    if (s.tab == 2 && Focused(form) != &CanGrid()) {
      // Into the CAN grid: from there Ctrl+Tab must not stop at its cells.
      for (int i = 0; i < 10 && Focused(form) != &CanGrid(); ++i) Key(form, Qt::Key_Tab);
      // At most ten Tabs are tried. If the grid is never reached, the test stops here rather than
      // running the Ctrl steps from the wrong widget.
      ASSERT_EQ(Focused(form), &CanGrid());
    }
  }
  // Alt and a tab's letter.
  Key(form, Qt::Key_O, Qt::AltModifier);
  // Alt+O is the mnemonic of "&Operation Mode", tab 1.
  EXPECT_EQ(Tabs().currentIndex(), 1);
}

TEST_F(ConfigKeyboard, ArrowsMoveBetweenCellsAndF2OrTypingEdits) {
  Key(form, Qt::Key_O, Qt::AltModifier);
  // One Tab from the tab bar of the Operation Mode tab lands on its grid.
  Key(form, Qt::Key_Tab);
  SettingsGrid& grid = OpGrid();
  ASSERT_EQ(Focused(form), &grid);
  EXPECT_FALSE(grid.Editing());
  EXPECT_EQ(grid.currentColumn(), opcolumn::kAlias);
  // Two Rights from the alias reach the local port, and the single Left at the end reaches the
  // mode, so the mode column lies between them.
  Key(form, Qt::Key_Right);
  Key(form, Qt::Key_Right);
  EXPECT_EQ(grid.currentColumn(), opcolumn::kLocalPort);
  EXPECT_FALSE(grid.Editing());
  Key(form, Qt::Key_F2);
  EXPECT_TRUE(grid.Editing());
  Key(form, Qt::Key_Escape);
  EXPECT_FALSE(grid.Editing());
  EXPECT_TRUE(form.isVisible());  // the editor took the Escape
  Type(form, "4000");             // typing replaces the value
  // Return commits the typed value to the cell.
  Key(form, Qt::Key_Return);
  EXPECT_EQ(grid.Text(0, opcolumn::kLocalPort), "4000");
  Key(form, Qt::Key_Left);
  EXPECT_EQ(grid.currentColumn(), opcolumn::kMode);
}

TEST_F(ConfigKeyboard, AltAAppliesAltEExportsAndEscapeCloses) {
  // From the tab bar, the first Tab lands on DeviceNameText, as the tab-order test shows.
  Key(form, Qt::Key_Tab);  // to the name
  Key(form, Qt::Key_A, Qt::ControlModifier);
  Type(form, "Bench 7");
  Key(form, Qt::Key_A, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([&] { return !network.Sent().empty(); }));
  // Reading the record only after the write has finished keeps a late datagram from being missed.
  testing::WaitWhileWriting(form);
  // Exactly two datagrams, 'N' then 'A', since SetUp's double read left only the name changed.
  EXPECT_EQ(Codes(network.Sent()), (std::vector<std::uint8_t>{'N', 'A'}));

  Key(form, Qt::Key_E, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] {
    return !prompter.dialogs.empty() && prompter.dialogs.back().title == "Export Setting";
  }));
  // The export dialog may have taken activation, so the form is made active again for Escape to
  // reach it.
  testing::ShowActive(form);
  Key(form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(ConfigKeyboard, AltCCancels) {
  Key(form, Qt::Key_C, Qt::AltModifier);
  // Alt+C is the mnemonic of "&Cancel". The wait covers the short animation before the mnemonic
  // presses the button.
  EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }));
}

}  // namespace
}  // namespace oxlo::ui
