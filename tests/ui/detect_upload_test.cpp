// The device list while one device's firmware uploads, at the operator's
// hands: every click and key that would start another conversation with a
// device reaches nothing, and the network sees the upload's messages alone.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "protocol/conversation/firmware_upload.h"
#include "protocol/wire/device_side.h"
#include "protocol/wire/discovery.h"
#include "protocol/wire/fields.h"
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

using testing::Click;
using testing::ClickCell;
using testing::DiscoveryReply;
using testing::Focused;
using testing::Key;
using testing::kListedMacs;
using testing::SentDatagram;
using testing::Type;

const MacField kFirst{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// The sending controls of the list window, toolbar and Apply.
const char* const kSendingButtons[] = {"FlatButton1",  "FlatButton2", "FlatButton3", "FlatButton8",
                                       "FlatButton10", "FlatButton4", "FlatButton7"};

class OperatorDuringUpload : public ::testing::Test {
 public:
  testing::RecordingPrompter prompter;
  testing::RecordingDesktop desktop;
  testing::RecordingPacer pacer;
  testing::FakeNetwork network;
  // Time-outs no test run reaches: the device holds the upload as long as
  // the test presses keys.
  TFormDetect window{
      prompter, desktop, pacer,
      network,  nullptr, FirmwareTimeouts{std::chrono::seconds(600), std::chrono::seconds(600)}};
  testing::TestClock clock;
  TConfigForm config{prompter, network, &window, clock.Timing()};
  QTemporaryDir dir;
  std::atomic<bool> held{false};
  QStringList dialogs_run;  // Search IP's and Config's, by object name

  void SetUp() override {
    window.SetConfigForm(&config);
    window.SetDialogRunner([this](QDialog& dialog) {
      dialogs_run << dialog.objectName();
      return static_cast<int>(QDialog::Rejected);
    });
    testing::ShowActive(window);
    Click(Button("FlatButton2"));
    for (int n = 0; n < 2; ++n) {
      network.Deliver(DiscoveryReply("Oxlo CG-100", kListedMacs[n], "1.0.1",
                                     "Oxlo-" + std::to_string(n + 1),
                                     "10.57.0." + std::to_string(101 + n)));
    }
    QCoreApplication::processEvents();
    for (int i = 0; i < 10; ++i) window.TimerFINDTimer();
    // The first device answers every firmware message but chunk 1, whose
    // answer the test holds until it lets the upload end.
    network.SetResponder([this](const SentDatagram& sent) -> std::optional<Bytes> {
      const auto m = ParseFirmwareMessage(sent.data);
      if (!m || m->mac != kFirst) return std::nullopt;
      if (m->kind == 0 && m->sequence == 1) {
        held = true;
        return std::nullopt;
      }
      return BuildFirmwareReply(kFirst, m->sequence, 0x00);
    });
  }
  void TearDown() override { network.SetResponder({}); }

  DeviceGrid& Grid() { return *window.findChild<DeviceGrid*>("RGrid"); }
  QPushButton* Button(const char* name) { return window.findChild<QPushButton*>(name); }
  QProgressBar* Bar() { return window.findChild<QProgressBar*>("UpdateProgress"); }
  QString Image() {
    QFile file(dir.filePath("image.bin"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300, 'x'));
    return file.fileName();
  }
  // The first row's address typed, then its firmware started by a click:
  // it runs, the device holding its answer to chunk 1.
  void EditAndStartUpload() {
    ClickCell(Grid(), 0, column::kIp);
    Key(window, Qt::Key_F2);
    Key(window, Qt::Key_A, Qt::ControlModifier);
    Type(window, "10.57.0.77");
    Key(window, Qt::Key_Return);
    ASSERT_TRUE(Grid().Modified(0));
    ClickCell(Grid(), 0, column::kName);
    network.ClearSent();
    prompter.files = {Image()};
    Click(Button("FlatButton7"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held && Bar()->value() == 128; }, 30000));
  }
  // What went out that is no firmware message.
  std::vector<std::string> OtherSent() {
    std::vector<std::string> other;
    for (const SentDatagram& d : network.Sent()) {
      if (ParseFirmwareMessage(d.data)) continue;
      other.push_back(d.sender + " to " + d.host + ": code " +
                      std::to_string(d.data.size() > 1 ? d.data[1] : -1));
    }
    return other;
  }
  bool AddressSentTo(const char* mac) {
    for (const SentDatagram& d : network.Sent()) {
      if (d.data.size() >= 8 && d.data[1] == code::kAddressAssignment &&
          MacToText(MacOf(d.data).value_or(MacField{})) == mac) {
        return true;
      }
    }
    return false;
  }
};

// The fault as an operator met it: an address edited, Upgrade Firmware of
// that device, then Apply by click and by every key that could reach it, and
// every other control of the window by mouse and keyboard. None reaches a
// device; the upload goes on and ends as the device says, then everything
// works again, the edit still there to apply.
TEST_F(OperatorDuringUpload, NoClickOrKeyReachesADeviceButTheUploadsOwn) {
  EditAndStartUpload();
  // The keyboard waits on the upload's bar; every sending control is greyed,
  // so Tab never reaches one.
  EXPECT_EQ(Focused(window), Bar());
  for (const char* name : kSendingButtons) EXPECT_FALSE(Button(name)->isEnabled()) << name;
  EXPECT_FALSE(Grid().isEnabled());

  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"clicks on every button",
       [&] {
         for (const char* name : kSendingButtons) Click(Button(name));
       }},
      {"Tab, Space and Return around the window",
       [&] {
         for (int n = 0; n < 12; ++n) {
           Key(window, Qt::Key_Tab);
           Key(window, Qt::Key_Space);
           Key(window, Qt::Key_Return);
         }
         Key(window, Qt::Key_Backtab);
         Key(window, Qt::Key_Space);
       }},
      {"Alt letters and F5",
       [&] {
         for (const Qt::Key letter :
              {Qt::Key_A, Qt::Key_S, Qt::Key_I, Qt::Key_C, Qt::Key_M, Qt::Key_W, Qt::Key_U}) {
           Key(window, letter, Qt::AltModifier);
         }
         Key(window, Qt::Key_F5);
       }},
      {"the list: clicks, a double-click, F2 and typing, Return, the menu keys",
       [&] {
         ClickCell(Grid(), 1, column::kName);
         testing::DoubleClickCell(Grid(), 1, column::kName);
         Key(window, Qt::Key_F2);
         Type(window, "10.57.0.9");
         Key(window, Qt::Key_Return);
         Key(window, Qt::Key_F10, Qt::ShiftModifier);
         Key(window, Qt::Key_Menu);
         Key(window, Qt::Key_Return);
         QTest::mouseClick(Grid().viewport(), Qt::RightButton, {},
                           Grid().visualRect(Grid().model()->index(0, column::kName)).center());
       }},
  };
  for (const Case& c : cases) {
    c.act();
    QTest::qWait(50);  // a mnemonic presses its button after a short animation
    EXPECT_EQ(OtherSent(), std::vector<std::string>{}) << c.what;
    EXPECT_TRUE(window.UpgradingFirmware()) << c.what;
    EXPECT_TRUE(Bar()->isVisible()) << c.what;
    EXPECT_EQ(prompter.messages, std::vector<QString>{}) << c.what;
    EXPECT_EQ(prompter.dialogs.size(), 1u) << c.what;  // the image's, before
    EXPECT_TRUE(dialogs_run.isEmpty()) << c.what;
    EXPECT_FALSE(config.isVisible()) << c.what;
    EXPECT_TRUE(desktop.urls.empty() && desktop.commands.empty()) << c.what;
    EXPECT_FALSE(window.findChild<QMenu*>("DeviceMenu")->isVisible()) << c.what;
    EXPECT_EQ(window.Rollouts(), nullptr) << c.what;
    EXPECT_FALSE(Grid().Editing()) << c.what;
    EXPECT_EQ(Grid().Text(1, column::kIp), "10.57.0.102") << c.what;
    EXPECT_EQ(Grid().rowCount(), 2) << c.what;
    EXPECT_EQ(Focused(window), Bar()) << c.what;
  }

  network.Deliver(BuildFirmwareReply(kFirst, 1, 0x00));
  ASSERT_TRUE(testing::WaitForUpgradeEnd(window));
  EXPECT_EQ(prompter.messages, std::vector<QString>{"Updating firmware was successful"});
  for (const char* name : kSendingButtons) EXPECT_TRUE(Button(name)->isEnabled()) << name;
  EXPECT_TRUE(Grid().isEnabled());
  // Back where the keyboard was when Upgrade Firmware was clicked.
  EXPECT_EQ(Focused(window), &Grid());
  EXPECT_EQ(Grid().currentRow(), 0);
  // The edit waited: Alt+A applies it now.
  EXPECT_TRUE(Grid().Modified(0));
  Key(window, Qt::Key_A, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return AddressSentTo(kListedMacs[0]); }, 5000));
}

// Started from the keyboard, a failed upload gives the keyboard back to the
// list, and F5 searches again.
TEST_F(OperatorDuringUpload, AfterAFailureTheKeysWorkAgain) {
  network.SetResponder([this](const SentDatagram& sent) -> std::optional<Bytes> {
    const auto m = ParseFirmwareMessage(sent.data);
    if (!m || m->mac != kFirst) return std::nullopt;
    held = true;
    // The device refuses the end message.
    return BuildFirmwareReply(kFirst, m->sequence, m->kind == 1 ? 0x01 : 0x00);
  });
  ClickCell(Grid(), 0, column::kName);
  prompter.files = {Image()};
  Key(window, Qt::Key_U, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 30000));
  ASSERT_TRUE(testing::WaitForUpgradeEnd(window));
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_TRUE(prompter.messages[0].startsWith("Updating firmware was failed"));
  EXPECT_EQ(Focused(window), &Grid());
  network.ClearSent();
  Key(window, Qt::Key_F5);
  ASSERT_FALSE(network.Sent().empty());
  EXPECT_EQ(network.Sent().back().data, BuildDiscoveryQuery());
}

}  // namespace
}  // namespace oxlo::ui
