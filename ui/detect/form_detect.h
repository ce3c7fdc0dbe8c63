// The main window: the list of discovered devices, the search run that fills
// it, the search by IP and the Apply of edited addresses.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "protocol/conversation/firmware_rollout.h"
#include "protocol/conversation/firmware_upload.h"
#include "protocol/network/diagnosis.h"
#include "protocol/settings/device_settings.h"
#include "protocol/wire/bytes.h"
#include "protocol/wire/discovery.h"
#include "transport/devices/firmware_driver.h"
#include "transport/devices/sender_binding.h"
#include "transport/sockets/endpoint.h"
#include "ui/common/datagram_inbox.h"
#include "ui/detect/rollout_dialog.h"

class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTimer;

namespace oxlo::transport {
class FirmwareFleet;
}

namespace oxlo::ui {

class DeviceGrid;
class FirmwareRunner;
class Desktop;
class Network;
class Pacer;
class Prompter;
class TConfigForm;

class TFormDetect : public QWidget {
  Q_OBJECT

 public:
  // The firmware waits are the device's; tests shorten them.
  TFormDetect(Prompter& prompter, Desktop& desktop, Pacer& pacer, Network& network,
              QWidget* parent = nullptr, FirmwareTimeouts timeouts = {});
  ~TFormDetect() override;

  // Shows a modal dialog and gives its result; tests replace it to play the
  // operator's part without a nested event loop.
  using DialogRunner = std::function<int(QDialog&)>;
  void SetDialogRunner(DialogRunner runner) { run_dialog_ = std::move(runner); }
  // The configuration window the Config button and a double-click open.
  void SetConfigForm(TConfigForm* form) { config_form_ = form; }

  // How long an upgraded device has to come back with its new firmware:
  // the watch after a single upgrade and each device of a rollout. Tests
  // shorten it.
  void SetComebackWithin(std::chrono::milliseconds within) { comeback_within_ = within; }
  // How long the rollout dialog's Start listens for the devices' answers.
  void SetRolloutSearchWithin(std::chrono::milliseconds within) { rollout_search_within_ = within; }
  // Whether the device of the last single upgrade is being watched for its
  // comeback, its replies updating its row's version.
  bool WatchingComeback() const { return comeback_.has_value(); }
  // Whether a single upgrade's upload runs; the window takes other actions
  // meanwhile, those that would disturb it refused.
  bool UpgradingFirmware() const { return upgrade_ != nullptr; }
  // The open dialog of the rollout over several devices, if any.
  RolloutDialog* Rollouts() const { return rollout_dialog_; }

  int DeviceCount() const { return device_count_; }
  // Rows the list holds at most, so a flood of spoofed replies cannot fill
  // memory; tests set a smaller limit.
  static constexpr int kMaxListedDevices = 10000;
  void SetDeviceLimit(int limit) { seen_.SetLimit(static_cast<std::size_t>(limit)); }
  int SavedCount() const { return saved_count_; }
  int Countdown() const { return countdown_; }
  int SelectedRow() const { return selected_row_; }
  transport::DatagramEndpoint& UDPServer() { return *udp_server_; }
  // The row an operation on "the selected device" reads, or -1 when the
  // remembered selection lies beyond a shorter list.
  int SelectedListedRow() const;

  void ClearList();
  void StartBroadcastSearch();
  void SetSearching(bool on);
  // `interfaceName`, `localAddress`: where its reply came in, `sender`: the
  // address it came from, where known.
  void AddDevice(const DeviceRecord& record, const std::string& interfaceName = {},
                 const std::string& localAddress = {}, const std::string& sender = {});

  void FlatButton1Click();   // Apply
  void FlatButton2Click();   // Search
  void FlatButton3Click();   // Search IP
  void FlatButton6Click();   // Stop
  void FlatButton4Click();   // Web
  void FlatButton7Click();   // Upgrade Firmware
  void FlatButton8Click();   // Config: modal, searches again after a change
  void FlatButton10Click();  // Import
  void RGridDblClick();      // the same window without modality, no search after
  void TimerFINDTimer();
  // Runs on the receiving thread of UDPServer.
  void UDPServerUDPRead(const transport::Datagram& datagram);
  void RGridRowEnter();
  void RGridAfterEdit(int row);
  // The device list's menu, at a point of its viewport; opened by a key, its
  // first entry is current, so Return chooses it.
  void ShowDeviceMenu(const QPoint& at, bool byKey = false);
  // "Upgrade firmware of several devices…": the listed devices in a dialog.
  void OpenRolloutDialog();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // After a successful single upgrade: asks the devices every second until
  // the upgraded one answers after a quiet spell, reports another version
  // than before, or the time is up.
  void StartComebackWatch(const std::string& mac, const std::string& versionBefore);
  void ComebackTick();
  // Ends the watch; the endpoint closes unless a search or a rollout uses it.
  void EndComebackWatch();
  // The row of this MAC shows the version its device reported now.
  void ShowReportedVersion(const DeviceRecord& record);
  // Routes the receiving endpoint's datagrams to a rollout's fleet, or
  // stops that once no datagram is being handed over.
  void RouteToFleet(transport::FirmwareFleet* fleet);
  void SetRolloutRunning(bool running);
  // The rollout dialog's search: asks every device, hands each reply to
  // `heard`; none ends that.
  void SearchForRollout(std::function<void(const DeviceRecord&, const std::string&)> heard);
  // The listed device with this MAC (the first row of it), or none.
  const SeenDevice* Listed(const std::string& mac) const;
  // The address the list heard the device from first; empty where unknown.
  std::string ListedSender(const std::string& mac) const;
  // Whether a reply with `mac` from `sender` is the listed device's.
  bool FromListedSender(const std::string& mac, const std::string& sender) const;
  // "one MAC answers from two addresses: ..." for a listed MAC, or none.
  std::optional<std::string> SenderConflictOf(const std::string& mac) const;
  void OpenServer();
  void CloseServer();
  // Applies one discovery reply on the UI thread, in arrival order.
  void OnServerDatagram(const transport::Datagram& datagram);
  // Runs an operator action; an error it raises ends it with the error's text.
  // False when it ended that way.
  bool RunAction(const std::function<void()>& action);
  // Closes UDPServer and reads the selected device into the configuration
  // window; false when there is none or the window could not be opened.
  bool OpenSelectedInConfigForm();
  // Shows the configuration window modally; a change there means the list
  // is out of date, so it is searched again.
  void RunConfigForm();
  // The file's settings as Import is to show them for the device of `row`:
  // when the file gives an address another listed device holds, the
  // operator is asked whether this device keeps its own address and name
  // (Yes), takes the file's (No), or nothing is imported (Cancel: nothing).
  std::optional<DeviceSettings> ImportedSettings(int row, DeviceSettings settings);
  // The image, the upload and what the window shows of them, while it runs.
  struct FirmwareUpgrade;
  // Opens the image and the endpoint the replies come to, and starts the
  // upload; its end comes to FirmwareUploadOver. Throws what opening throws.
  void StartFirmwareUpload(const QString& path, const std::string& mac,
                           const std::string& versionBefore);
  // The last report says whether the device confirmed the image, or why not.
  void FirmwareUploadOver(const transport::FirmwareDriver::Report& report);
  void EndFirmwareUpgrade(const QString& message);
  // While an upload runs every control that sends is greyed: out of the Tab
  // order, its keys dead, the keyboard on the upload's bar; then back, the
  // keyboard where it was.
  void SetUploadRunning(bool running);
  // Ends an upload that runs, with no message: the window closes, or a new
  // search takes the endpoint.
  void StopFirmwareUpgrade();
  void ShowMessage(const QString& text);
  // Marks each row whose device this computer cannot reach, or reach
  // reliably, with the reason and the fix.
  void ShowDiagnoses();
  // Whether the operator still wants the page of a device this computer
  // cannot reach, having been told why and what address would work. A
  // device at this computer's own address is never opened: its page would
  // be this computer's.
  bool WebPageReachableOrWanted(int row);
  // The doctor's advice for the listed devices, through the same function:
  // each suggested address probed first where `mayProbe` (a probe waits for
  // the link; during a search only what was probed before counts).
  ProbedDiagnoses Advice(bool mayProbe);

  Prompter& prompter_;
  Network& network_;
  Desktop& desktop_;
  Pacer& pacer_;
  FirmwareTimeouts timeouts_;
  DialogRunner run_dialog_;
  TConfigForm* config_form_ = nullptr;

  std::unique_ptr<transport::DatagramEndpoint> udp_server_;
  std::unique_ptr<transport::InterfaceBroadcaster> every_interface_;
  // Takes UDPServer's datagrams to the UI thread; forgets them at each close.
  DatagramInbox* server_inbox_;
  FirmwareRunner* firmware_runner_;
  std::unique_ptr<FirmwareUpgrade> upgrade_;  // while a single upgrade runs

  int device_count_ = 0;
  int ignored_replies_ = 0;  // from new devices while the list was full
  int saved_count_ = -1;
  int countdown_ = 0;
  // The row an action acts on; -1 while the remembered device is not listed.
  int selected_row_ = 0;
  // The MAC of the device the operator last put the cursor on: a new search
  // highlights that device again wherever it is listed, never another one.
  QString selected_mac_;
  // The listed devices, row by row, with the interfaces they answered on.
  SeenDevices seen_{kMaxListedDevices};
  // What probes found, for the list as it is: asked once, not at each look.
  std::map<ProbeRequest, ProbeFinding> probed_;
  // Versions the listed devices reported after their listing, by MAC.
  std::map<std::string, std::string> reported_versions_;

  struct Comeback {
    std::string mac;
    std::string versionBefore;
    RolloutClock::time_point lastSign;
    RolloutClock::time_point deadline;
  };
  std::optional<Comeback> comeback_;
  std::chrono::milliseconds comeback_within_ = ComebackWatch::kDefaultBackWithin;
  QTimer* comeback_timer_;

  // The rollout's fleet takes what the receiving thread reads while set.
  std::mutex fleet_mutex_;
  std::condition_variable fleet_idle_;
  transport::FirmwareFleet* fleet_ = nullptr;  // under fleet_mutex_
  int fleet_posts_ = 0;                        // hand-overs running, under fleet_mutex_
  bool rollout_running_ = false;
  QPointer<RolloutDialog> rollout_dialog_;
  std::function<void(const DeviceRecord&, const std::string&)> rollout_heard_;
  // Who may answer the upload's messages: the receiving thread asks.
  transport::SenderBinding upload_senders_;
  std::chrono::milliseconds rollout_search_within_ = RolloutDialog::kDefaultSearchWithin;
  QMenu* device_menu_;

  QFrame* FlatPanel1;
  QPushButton* FlatButton1;
  QPushButton* FlatButton2;
  QPushButton* FlatButton3;
  QPushButton* FlatButton4;
  QPushButton* FlatButton7;
  QPushButton* FlatButton8;
  QPushButton* FlatButton10;
  QFrame* FlatPanel2;
  DeviceGrid* RGrid;
  QLabel* lblcount;
  QLabel* PnlTime;  // the countdown text is the panel's own caption
  QPushButton* FlatButton6;
  QFrame* FlatPanel3;
  QProgressBar* UpdateProgress;
  QLabel* FUWait;
  QTimer* TimerFIND;
  QShortcut* search_key_;  // F5
  QShortcut* stop_key_;    // Escape, while a search runs
  QPointer<QWidget> focus_before_upload_;
  // Diagnoses a burst of replies once, not once per reply.
  QTimer* diagnosis_timer_;
};

}  // namespace oxlo::ui
