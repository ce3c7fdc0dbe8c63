// New firmware for several listed devices at once: the operator checks the
// devices, names the image and the version it brings, and Start asks the
// devices what they run now, then runs one fleet of uploads over the
// window's endpoints for those that need it, canaries first, a row's bar and
// verdict for each device.
#pragma once

#include <QDialog>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/conversation/firmware_rollout.h"
#include "protocol/wire/discovery.h"
#include "transport/devices/firmware_fleet.h"
#include "transport/sockets/endpoint.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace oxlo::ui {

class Prompter;

namespace rollout_column {
inline constexpr int kModel = 0;  // with the row's check box
inline constexpr int kMac = 1;
inline constexpr int kName = 2;
inline constexpr int kVersion = 3;
inline constexpr int kProgress = 4;
inline constexpr int kResult = 5;
inline constexpr int kReason = 6;
inline constexpr int kCount = 7;
}  // namespace rollout_column

class RolloutDialog final : public QDialog {
  Q_OBJECT

 public:
  struct Hooks {
    // Hands the datagrams the window's receiving endpoint takes to `fleet`
    // on the receiving thread; none stops that and returns once no handing
    // over runs. Throws when the endpoint cannot be opened.
    std::function<void(transport::FirmwareFleet* fleet)> route;
    // A rollout started or ended: the window's own actions wait meanwhile.
    std::function<void(bool running)> running;
    // Asks every device on the window's receiving endpoint for what it runs;
    // each discovery reply taken until the next call goes to `heard`, on the
    // UI thread. None stops that. Throws when the query cannot be sent.
    // `sender` is the address the reply came from, where known.
    std::function<void(
        std::function<void(const DeviceRecord& reply, const std::string& sender)> heard)>
        search;
  };

  // How long Start listens for the devices' answers, as the command line's
  // --search-timeout; tests shorten it.
  static constexpr std::chrono::milliseconds kDefaultSearchWithin{3000};
  void SetSearchWithin(std::chrono::milliseconds within) { search_within_ = within; }

  RolloutDialog(Prompter& prompter, transport::InterfaceBroadcaster& out,
                std::vector<DeviceRecord> devices, transport::FirmwareFleetSettings settings,
                Hooks hooks, QWidget* parent = nullptr);
  // Stops a rollout still running: uploads end where they are.
  ~RolloutDialog() override;

  // From Start's search to the last device's verdict.
  bool Running() const { return searching_ || fleet_ != nullptr; }
  // The last rollout, or none before the first Start.
  const Rollout* LastRollout() const { return rollout_.get(); }

  // Asks first while a rollout runs.
  void reject() override;

 private:
  void Browse();
  // Checks what the operator gave, then asks the devices what they run.
  void Start();
  // The search is over: each checked device is judged by what it answered.
  void StartRollout();
  void EndSearch();
  void StopRollout();
  void StepFleet();
  void ShowEntries();
  void Finish();
  void SetControlsForRun(bool running);
  void ShowStatus(const QString& text);
  void ShowMessage(const QString& text);

  Prompter& prompter_;
  transport::InterfaceBroadcaster& out_;
  std::vector<DeviceRecord> devices_;
  transport::FirmwareFleetSettings settings_;
  Hooks hooks_;

  QTableWidget* table_;
  QLineEdit* image_;
  QPushButton* browse_;
  QLineEdit* version_;
  QSpinBox* canary_;
  QSpinBox* parallel_;
  QSpinBox* max_failures_;
  QLabel* status_;
  QPushButton* start_;
  QPushButton* stop_;
  QPushButton* close_;
  QTimer* step_timer_;
  QTimer* search_timer_;
  std::chrono::milliseconds search_within_ = kDefaultSearchWithin;

  // What Start read, for the rollout after its search.
  RolloutOptions options_;
  std::filesystem::path image_path_;
  std::uint64_t image_size_ = 0;
  bool searching_ = false;
  // The last answer of each device to the search, by MAC.
  std::map<std::string, DeviceRecord> heard_;
  // The addresses each MAC answered the search from.
  std::map<std::string, std::vector<std::string>> heard_from_;
  // The rollout's entry of each table row, -1 for unchecked rows.
  std::vector<int> entry_of_row_;
  std::unique_ptr<Rollout> rollout_;
  // Refers to `rollout_`: made after it and gone before it.
  std::unique_ptr<transport::FirmwareFleet> fleet_;
  bool close_when_over_ = false;
  bool step_failed_ = false;
  bool failed_canary_shown_ = false;
};

}  // namespace oxlo::ui
