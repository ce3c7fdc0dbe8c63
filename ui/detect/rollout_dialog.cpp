/*
 * Lets the operator upgrade the firmware of several checked devices of one model from one image
 * file. Start validates the input, snapshots it into options_, and runs a discovery search through
 * hooks_.search for search_within_. When that single-shot timer fires, StartRollout builds a
 * Rollout from the checked rows, refreshed by what the devices answered. It then makes a
 * FirmwareFleet, routes received datagrams to it and steps it every kStepMs until it is Over, and
 * Finish tears it down. Running() is true while searching_ is set or fleet_ exists. Each start is
 * paired with a running(false) call to hooks_.running on every exit path. Routing is always set
 * before fleet_ is kept and cleared before fleet_ is destroyed.
 */
#include "ui/detect/rollout_dialog.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <set>
#include <span>
#include <utility>

#include "protocol/network/host_network.h"
#include "protocol/wire/fields.h"
#include "protocol/wire/frame.h"
#include "transport/files/files.h"
#include "ui/common/accessibility.h"
#include "ui/common/prompter.h"
#include "ui/common/shown_message.h"

namespace oxlo::ui {
namespace {

// The fleet is stepped this often: it never waits, the replies it judges
// come on the receiving thread.
constexpr int kStepMs = 20;

// Maps each byte to one character with no UTF-8 decoding. The explicit size keeps embedded zero
// bytes.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Leaves out ItemIsEditable, so a cell cannot be edited even if edit triggers change.
QTableWidgetItem* ReadOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

// Space toggles the current row's check box whichever of its cells is current.
class SpaceChecks final : public QObject {
 public:
  // Parented to the table, so the filter is deleted with it.
  explicit SpaceChecks(QTableWidget* table) : QObject(table), table_(table) {}

 protected:
  // Space is consumed even when the current row has no checkable model cell, for example during a
  // run or with no current row. That way the table never acts on it.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier) return false;
    QTableWidgetItem* item = table_->item(table_->currentRow(), rollout_column::kModel);
    if (item == nullptr || !(item->flags() & Qt::ItemIsUserCheckable)) return true;
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    return true;
  }

 private:
  QTableWidget* table_;
};

QString ResultText(RolloutResult result) {
  switch (result) {
    case RolloutResult::kUpgraded:
      return RolloutDialog::tr("upgraded");
    case RolloutResult::kUnchanged:
      return RolloutDialog::tr("unchanged");
    case RolloutResult::kFailed:
      return RolloutDialog::tr("failed");
    case RolloutResult::kNotStarted:
      return RolloutDialog::tr("not_started");
  }
  // Reached only for a value outside the four enumerators.
  return RolloutDialog::tr("failed");
}

QString ConfirmingText(long long secondsLeft) {
  return RolloutDialog::tr("confirming, %1 s left").arg(secondsLeft);
}

// A finished entry shows its result. Any other phase shows the phase itself.
QString PhaseText(const Rollout::Entry& entry) {
  switch (entry.phase) {
    case Rollout::Phase::kWaiting:
      return entry.canary ? RolloutDialog::tr("canary, waiting") : RolloutDialog::tr("waiting");
    case Rollout::Phase::kUploading:
      return RolloutDialog::tr("uploading");
    case Rollout::Phase::kConfirming:
      return RolloutDialog::tr("confirming");
    case Rollout::Phase::kDone:
      break;
  }
  return ResultText(entry.result);
}

// Every text the result column shows, in the language shown, fits it.
int ResultColumnWidth(const QTableWidget& table) {
  QStringList texts;
  for (const RolloutResult result : {RolloutResult::kUpgraded, RolloutResult::kUnchanged,
                                     RolloutResult::kFailed, RolloutResult::kNotStarted}) {
    texts << ResultText(result);
  }
  // The confirming text is measured with 999, a three-digit count of seconds.
  texts << RolloutDialog::tr("canary, waiting") << RolloutDialog::tr("waiting")
        << RolloutDialog::tr("uploading") << ConfirmingText(999);
  const QFontMetrics metrics(table.font());
  int widest = 0;
  for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
  // A cell keeps this much room on either side of its text.
  const int margin = table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
  // For example, a widest text of 120 px and a focus margin of 2 gives margin 3 and a width of 120
  // + 6 + 4 = 130.
  return widest + 2 * margin + 4;
}

}  // namespace

RolloutDialog::RolloutDialog(Prompter& prompter, transport::InterfaceBroadcaster& out,
                             std::vector<DeviceRecord> devices,
                             transport::FirmwareFleetSettings settings, Hooks hooks,
                             QWidget* parent)
    : QDialog(parent),
      prompter_(prompter),
      out_(out),
      devices_(std::move(devices)),
      settings_(settings),
      hooks_(std::move(hooks)) {
  setObjectName("RolloutDialog");
  setWindowTitle(tr("Upgrade firmware of several devices"));
  resize(860, 440);

  // One row per device, in devices_ order, so a row index is also an index into devices_.
  table_ = new QTableWidget(static_cast<int>(devices_.size()), rollout_column::kCount, this);
  table_->setObjectName("RolloutDevices");
  table_->setAccessibleName(tr("Devices to upgrade"));
  table_->setHorizontalHeaderLabels({tr("Model"), tr("MAC address"), tr("Name"), tr("Version"),
                                     tr("Progress"), tr("Result"), tr("Reason")});
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the list for the fields below it.
  table_->setTabKeyNavigation(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->installEventFilter(new SpaceChecks(table_));
  for (int row = 0; row < table_->rowCount(); ++row) {
    const DeviceRecord& device = devices_[static_cast<std::size_t>(row)];
    const QString mac = QString::fromStdString(device.mac);
    auto* check = ReadOnlyItem(Latin1(device.model));
    // Only the model cell is checkable. Start, StartRollout and SpaceChecks all read the check
    // state from this cell.
    check->setFlags(check->flags() | Qt::ItemIsUserCheckable);
    check->setCheckState(Qt::Unchecked);
    // A screen reader names the device it would upgrade.
    check->setData(Qt::AccessibleTextRole, tr("Upgrade %1 %2").arg(Latin1(device.model), mac));
    table_->setItem(row, rollout_column::kModel, check);
    table_->setItem(row, rollout_column::kMac, ReadOnlyItem(mac));
    table_->setItem(row, rollout_column::kName, ReadOnlyItem(QString::fromStdString(device.name)));
    table_->setItem(row, rollout_column::kVersion, ReadOnlyItem(Latin1(device.version)));
    auto* bar = new QProgressBar(table_);
    bar->setObjectName(QString("RolloutProgress%1").arg(row));
    bar->setAccessibleName(tr("Progress of %1").arg(mac));
    // A placeholder range with its text hidden until StartRollout sets the image size.
    bar->setRange(0, 1);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFocusPolicy(Qt::NoFocus);
    table_->setCellWidget(row, rollout_column::kProgress, bar);
    // What the bar shows, for a screen reader, which reads the cells and not the bar.
    auto* progress = ReadOnlyItem(QString());
    progress->setData(Qt::AccessibleTextRole, tr("no upload"));
    table_->setItem(row, rollout_column::kProgress, progress);
    table_->setItem(row, rollout_column::kResult, ReadOnlyItem(QString()));
    table_->setItem(row, rollout_column::kReason, ReadOnlyItem(QString()));
  }
  // Every column is sized to its contents first, then Progress and Result are set to fixed widths.
  table_->resizeColumnsToContents();
  table_->setColumnWidth(rollout_column::kProgress, 120);
  table_->setColumnWidth(rollout_column::kResult, ResultColumnWidth(*table_));
  if (table_->rowCount() > 0) table_->setCurrentCell(0, rollout_column::kModel);

  auto* devicesLabel = new QLabel(tr("&Devices:"), this);
  devicesLabel->setBuddy(table_);

  image_ = new QLineEdit(this);
  image_->setObjectName("RolloutImage");
  image_->setAccessibleName(tr("Firmware image file"));
  browse_ = new QPushButton(tr("&Browse…"), this);
  browse_->setObjectName("RolloutBrowse");
  browse_->setAccessibleName(tr("Browse for the firmware image"));
  auto* imageRow = new QHBoxLayout;
  imageRow->addWidget(image_, 1);
  imageRow->addWidget(browse_);

  version_ = new QLineEdit(this);
  version_->setObjectName("RolloutVersion");
  version_->setAccessibleName(tr("Version the image brings"));
  version_->setMaxLength(8);
  // As a device reports it: printable ASCII, no space at either end.
  version_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[!-~]([ -~]{0,6}[!-~])?")), version_));

  canary_ = new QSpinBox(this);
  canary_->setObjectName("RolloutCanary");
  canary_->setAccessibleName(tr("Canaries first"));
  canary_->setRange(0, 9999);
  canary_->setValue(1);
  parallel_ = new QSpinBox(this);
  parallel_->setObjectName("RolloutParallel");
  parallel_->setAccessibleName(tr("Uploads at once"));
  parallel_->setRange(1, 256);
  parallel_->setValue(16);
  max_failures_ = new QSpinBox(this);
  max_failures_->setObjectName("RolloutMaxFailures");
  max_failures_->setAccessibleName(tr("Stop after this many failures"));
  max_failures_->setRange(1, 9999);
  max_failures_->setValue(1);

  auto* form = new QFormLayout;
  auto* imageLabel = new QLabel(tr("&Image:"), this);
  imageLabel->setBuddy(image_);
  form->addRow(imageLabel, imageRow);
  auto* versionLabel = new QLabel(tr("&Version the image brings:"), this);
  versionLabel->setBuddy(version_);
  form->addRow(versionLabel, version_);
  auto* canaryLabel = new QLabel(tr("Ca&naries, upgraded before all others:"), this);
  canaryLabel->setBuddy(canary_);
  form->addRow(canaryLabel, canary_);
  auto* parallelLabel = new QLabel(tr("Uploads at &once:"), this);
  parallelLabel->setBuddy(parallel_);
  form->addRow(parallelLabel, parallel_);
  auto* failuresLabel = new QLabel(tr("Stop after this many &failures:"), this);
  failuresLabel->setBuddy(max_failures_);
  form->addRow(failuresLabel, max_failures_);

  status_ = new QLabel(this);
  status_->setObjectName("RolloutStatus");
  // Called so; what it says is its description.
  status_->setAccessibleName(tr("Rollout status"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  start_ = new QPushButton(tr("&Start"), this);
  start_->setObjectName("RolloutStart");
  start_->setAccessibleName(tr("Start the rollout"));
  // Enter in a field presses Start. Close is kept from becoming the default when it has focus.
  start_->setDefault(true);
  stop_ = new QPushButton(tr("S&top"), this);
  stop_->setObjectName("RolloutStop");
  stop_->setAccessibleName(tr("Stop the rollout"));
  stop_->setEnabled(false);
  close_ = new QPushButton(tr("&Close"), this);
  close_->setObjectName("RolloutClose");
  close_->setAccessibleName(tr("Close"));
  close_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  buttons->addWidget(close_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(devicesLabel);
  layout->addWidget(table_, 1);
  layout->addLayout(form);
  layout->addWidget(status_);
  layout->addLayout(buttons);

  setTabOrder(table_, image_);
  setTabOrder(image_, browse_);
  setTabOrder(browse_, version_);
  setTabOrder(version_, canary_);
  setTabOrder(canary_, parallel_);
  setTabOrder(parallel_, max_failures_);
  setTabOrder(max_failures_, start_);
  setTabOrder(start_, stop_);
  setTabOrder(stop_, close_);
  table_->setFocus();

  // A repeating timer drives StepFleet. A single-shot timer ends the search and calls
  // StartRollout.
  step_timer_ = new QTimer(this);
  step_timer_->setInterval(kStepMs);
  connect(step_timer_, &QTimer::timeout, this, &RolloutDialog::StepFleet);
  search_timer_ = new QTimer(this);
  search_timer_->setSingleShot(true);
  connect(search_timer_, &QTimer::timeout, this, &RolloutDialog::StartRollout);
  connect(browse_, &QPushButton::clicked, this, &RolloutDialog::Browse);
  connect(start_, &QPushButton::clicked, this, &RolloutDialog::Start);
  connect(stop_, &QPushButton::clicked, this, &RolloutDialog::StopRollout);
  // Close goes through the reject override, so a running rollout asks before the dialog closes.
  connect(close_, &QPushButton::clicked, this, &RolloutDialog::reject);
}

// During a search it only ends the search. With a fleet, routing is cleared before the fleet is
// destroyed, so the receiving thread never hands datagrams to a deleted fleet.
RolloutDialog::~RolloutDialog() {
  step_timer_->stop();
  if (searching_) {
    EndSearch();
    if (hooks_.running) hooks_.running(false);
    return;
  }
  if (fleet_ == nullptr) return;
  // Nothing may hand the fleet a datagram once it is gone.
  if (hooks_.route) hooks_.route(nullptr);
  fleet_.reset();
  if (hooks_.running) hooks_.running(false);
}

void RolloutDialog::reject() {
  if (!Running()) {
    QDialog::reject();
    return;
  }
  // A stop-and-close already agreed to is waiting for Finish, so a second close request is
  // ignored.
  if (close_when_over_) return;
  if (searching_) {
    // Nothing sent to a device yet but the question: nothing to ask.
    StopRollout();
    QDialog::reject();
    return;
  }
  const Answer answer = prompter_.AskYesNo(
      this, tr("A rollout is running. Stop it and close this window once the uploads in "
               "progress have ended?\nNo new upload starts after a stop."));
  // On Yes, the dialog stays open: Finish closes it once the fleet is Over, because
  // close_when_over_ is set.
  if (answer != Answer::Yes) return;
  close_when_over_ = true;
  StopRollout();
}

void RolloutDialog::Browse() {
  const std::optional<QString> path =
      prompter_.OpenFile(this, {tr("Firmware image"),
                                "Oxlo.bin",
                                "bin",
                                {tr("All files (*.*)"), tr("Firmware File (*.bin)")}});
  if (!path) return;
  image_->setText(*path);
  // Focus moves on to the next thing Start needs, the version.
  version_->setFocus();
}

void RolloutDialog::Start() {
  if (Running()) return;
  // The set holds each checked model once. More than one entry means mixed models, which are
  // refused below.
  std::set<std::string> models;
  bool any = false;
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (table_->item(row, rollout_column::kModel)->checkState() != Qt::Checked) continue;
    any = true;
    models.insert(devices_[static_cast<std::size_t>(row)].model);
  }
  // The checks run in order: devices, image, version, models, then the file. Each failure shows a
  // message and focuses the field to correct.
  if (!any) {
    ShowMessage(tr("Check the devices to upgrade."));
    table_->setFocus();
    return;
  }
  if (image_->text().isEmpty()) {
    ShowMessage(tr("Choose the firmware image."));
    image_->setFocus();
    return;
  }
  if (!version_->hasAcceptableInput()) {
    ShowMessage(tr("Type the version the image brings: 1 to 8 printable characters."));
    version_->setFocus();
    return;
  }
  if (models.size() > 1) {
    QStringList names;
    for (const std::string& model : models) names << Latin1(model);
    ShowMessage(tr("The checked devices report different models (%1). An image made for "
                   "another model can leave a device unusable: upgrade one model at a time.")
                    .arg(names.join(", ")));
    return;
  }
  const std::filesystem::path path = LocalPath(image_->text());
  std::uint64_t size = 0;
  try {
    // Refused here, before anything goes out, when it cannot be sent.
    size = transport::ImageFile(path).Size();
  } catch (const std::exception& error) {
    ShowMessage(ShownMessage(error.what()));
    return;
  }

  // A snapshot of the fields, used by StartRollout after the search, so nothing read later can
  // differ from what was validated.
  options_ = RolloutOptions{};
  options_.version = version_->text().toStdString();
  options_.model = *models.begin();
  options_.canary = static_cast<std::size_t>(canary_->value());
  options_.parallel = static_cast<std::size_t>(parallel_->value());
  options_.maxFailures = static_cast<std::size_t>(max_failures_->value());
  image_path_ = path;
  image_size_ = size;

  // What the list showed may be old: a device upgraded since, by this dialog
  // or another tool, would be flashed again. Each is judged by what it
  // answers now.
  heard_.clear();
  heard_from_.clear();
  if (hooks_.running) hooks_.running(true);
  try {
    if (hooks_.search) {
      // A reply arriving after EndSearch, or before searching_ is set below, is dropped by the
      // guard. A later reply from the same MAC replaces an earlier one.
      hooks_.search([this](const DeviceRecord& reply, const std::string& sender) {
        if (!searching_) return;
        heard_[reply.mac] = reply;
        // Every address the MAC answered from: two are a twin or an impostor.
        AddSender(heard_from_[reply.mac], sender);
      });
    }
  } catch (const std::exception& error) {
    // Undoes a partly installed search and the running notice, leaving the dialog idle as before.
    if (hooks_.search) hooks_.search({});
    if (hooks_.running) hooks_.running(false);
    ShowMessage(ShownMessage(error.what()));
    return;
  }
  searching_ = true;
  close_when_over_ = false;
  for (int row = 0; row < table_->rowCount(); ++row) {
    table_->item(row, rollout_column::kResult)->setText(QString());
    table_->item(row, rollout_column::kReason)->setText(QString());
    // The untranslated copy in UserRole is cleared as well, so ShowEntries sets the reason again
    // even when it repeats the last run's text.
    table_->item(row, rollout_column::kReason)->setData(Qt::UserRole, QVariant());
  }
  ShowStatus(tr("Asking the devices which version they run…"));
  SetControlsForRun(true);
  // StartRollout runs once search_within_ has passed, unless StopRollout or the destructor ends
  // the search first.
  search_timer_->start(search_within_);
}

// Stopping the timer keeps StartRollout from firing. Calling the hook with an empty function stops
// delivery of replies.
void RolloutDialog::EndSearch() {
  search_timer_->stop();
  searching_ = false;
  if (hooks_.search) hooks_.search({});
}

void RolloutDialog::StartRollout() {
  // Returns if the search was stopped after the timer fired.
  if (!searching_) return;
  EndSearch();
  std::vector<RolloutDevice> devices;
  // Unchecked rows keep -1. For example, with rows 0 and 2 checked, entry_of_row_ becomes {0, -1,
  // 1}.
  entry_of_row_.assign(devices_.size(), -1);
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (table_->item(row, rollout_column::kModel)->checkState() != Qt::Checked) continue;
    DeviceRecord& record = devices_[static_cast<std::size_t>(row)];
    RolloutDevice device{record.mac, MacToBytes(record.mac), std::nullopt};
    const auto heard = heard_.find(record.mac);
    if (heard != heard_.end()) {
      // A fresh reply overwrites the stored record, so the table and any later rollout use what
      // the device answered now. A silent device keeps its old record, but found stays empty.
      record = heard->second;
      device.found = record;
      device.senders = heard_from_[record.mac];
    }
    // What the search found; nothing for a device that did not answer.
    table_->item(row, rollout_column::kVersion)
        ->setText(device.found ? Latin1(record.version) : QString());
    entry_of_row_[static_cast<std::size_t>(row)] = static_cast<int>(devices.size());
    devices.push_back(std::move(device));
  }

  const std::filesystem::path path = image_path_;
  auto rollout = std::make_unique<Rollout>(std::move(devices), options_);
  auto fleet = std::make_unique<transport::FirmwareFleet>(
      *rollout, out_, kDevicePort,
      [path]() -> FirmwareUpload::ImageReader {
        auto image = std::make_shared<transport::ImageFile>(path);
        return [image](std::span<std::uint8_t> buffer) { return image->Read(buffer); };
      },
      settings_);
  try {
    // If routing throws, the new fleet and rollout are destroyed here, and any previous rollout_
    // is kept for LastRollout.
    if (hooks_.route) hooks_.route(fleet.get());
  } catch (const std::exception& error) {
    SetControlsForRun(false);
    ShowStatus(QString());
    if (hooks_.running) hooks_.running(false);
    ShowMessage(ShownMessage(error.what()));
    return;
  }
  // The old fleet refers to the old rollout, so it goes before rollout_ is replaced.
  fleet_.reset();
  rollout_ = std::move(rollout);
  fleet_ = std::move(fleet);
  step_failed_ = false;
  failed_canary_shown_ = false;

  // Lengths travel as signed 32-bit numbers, so the size fits a bar.
  const int maximum = std::max(static_cast<int>(image_size_), 1);
  for (int row = 0; row < table_->rowCount(); ++row) {
    auto* bar = static_cast<QProgressBar*>(table_->cellWidget(row, rollout_column::kProgress));
    bar->setRange(0, maximum);
    bar->setValue(0);
    bar->setFormat(QStringLiteral("%p%"));
    bar->setPalette(table_->palette());
    // A figure only for the devices that get the image.
    const int index = entry_of_row_[static_cast<std::size_t>(row)];
    // Checked devices that need no upgrade keep a bar with no text, and their cell reads "no
    // upload".
    const bool uploads = index >= 0 && rollout_->At(static_cast<std::size_t>(index)).needsUpgrade;
    bar->setTextVisible(uploads);
    table_->item(row, rollout_column::kProgress)
        ->setData(Qt::AccessibleTextRole, uploads ? bar->text() : tr("no upload"));
  }
  ShowStatus(
      tr("Upgrading %n device(s) to version %1…", nullptr,
         static_cast<int>(rollout_->Entries().size()))
          .arg(version_->text()) +
      ' ' +
      tr("Stops after %n failure(s).", nullptr, static_cast<int>(rollout_->Options().maxFailures)));
  ShowEntries();
  table_->resizeColumnToContents(rollout_column::kVersion);
  step_timer_->start();
}

// During the search nothing has gone to a device yet, so the dialog simply returns to idle.
// Otherwise the fleet is asked to stop, and Finish runs later when StepFleet sees it Over.
void RolloutDialog::StopRollout() {
  if (searching_) {
    EndSearch();
    SetControlsForRun(false);
    ShowStatus(tr("Stopped before any upload."));
    if (hooks_.running) hooks_.running(false);
    return;
  }
  if (!Running()) return;
  fleet_->Stop();
  stop_->setEnabled(false);
  ShowStatus(tr("Stopping: no new upload starts; the uploads in progress finish."));
}

void RolloutDialog::StepFleet() {
  // Each tick steps the fleet, then refreshes every row. Finish follows on the first tick where
  // the fleet reports Over.
  if (!Running()) return;
  try {
    fleet_->Step();
  } catch (const std::exception& error) {
    // The devices being confirmed can no longer be asked: their watches end
    // at their deadlines, and nothing new starts meanwhile.
    if (!step_failed_) {
      step_failed_ = true;
      fleet_->Stop();
      stop_->setEnabled(false);
      ShowStatus(tr("Stopped: %1").arg(ShownMessage(error.what())));
    }
  }
  ShowEntries();
  if (fleet_->Over()) Finish();
}

void RolloutDialog::ShowEntries() {
  if (rollout_ == nullptr) return;
  const RolloutClock::time_point now = RolloutClock::now();
  for (int row = 0; row < table_->rowCount(); ++row) {
    const int index = entry_of_row_[static_cast<std::size_t>(row)];
    if (index < 0) continue;
    const Rollout::Entry& entry = rollout_->At(static_cast<std::size_t>(index));
    auto* bar = static_cast<QProgressBar*>(table_->cellWidget(row, rollout_column::kProgress));
    if (fleet_ != nullptr) {
      const auto taken = fleet_->Acknowledged(static_cast<std::size_t>(index));
      // The bar shows acknowledged bytes, clamped to its maximum.
      bar->setValue(static_cast<int>(std::min<std::uint64_t>(taken, bar->maximum())));
    }
    // A device being confirmed, or an upgraded one, shows a full bar whatever was acknowledged.
    if (entry.phase == Rollout::Phase::kConfirming ||
        (entry.phase == Rollout::Phase::kDone && entry.result == RolloutResult::kUpgraded)) {
      bar->setValue(bar->maximum());
    }
    const bool failed =
        entry.phase == Rollout::Phase::kDone && entry.result == RolloutResult::kFailed;
    // A failed upload may have sent every byte: its bar must not read as done.
    const QString format = failed ? tr("failed") : QStringLiteral("%p%");
    // The format and palette change only when the failed state flips. This avoids rebuilding the
    // palette at every tick.
    if (bar->format() != format) {
      bar->setFormat(format);
      QPalette colours = table_->palette();
      if (failed) colours.setColor(QPalette::Highlight, QColor(178, 34, 34));
      bar->setPalette(colours);
    }
    QTableWidgetItem* progress = table_->item(row, rollout_column::kProgress);
    // The accessible text is written only when it changes.
    const QString said = bar->isTextVisible() ? bar->text() : tr("no upload");
    if (progress->data(Qt::AccessibleTextRole).toString() != said) {
      progress->setData(Qt::AccessibleTextRole, said);
    }

    QString phase = PhaseText(entry);
    if (fleet_ != nullptr) {
      if (const auto deadline = fleet_->ConfirmDeadline(static_cast<std::size_t>(index))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now);
        // Rounds up to whole seconds. For example, 1500 ms left gives (1500 + 999) / 1000 = 2, 1
        // ms gives 1, and -500 ms gives 0.
        phase = ConfirmingText(std::max<long long>(0, (left.count() + 999) / 1000));
      }
    }
    QTableWidgetItem* result = table_->item(row, rollout_column::kResult);
    if (result->text() != phase) result->setText(phase);
    // Translated when it changes, not at every step of a long rollout.
    QTableWidgetItem* reason = table_->item(row, rollout_column::kReason);
    const QString english = QString::fromStdString(entry.reason);
    // UserRole holds the untranslated reason, so a change is detected without translating at every
    // tick.
    if (reason->data(Qt::UserRole).toString() != english) {
      reason->setData(Qt::UserRole, english);
      reason->setText(ShownMessage(entry.reason));
    }
    if (!entry.versionAfter.empty()) {
      QString version = Latin1(entry.versionAfter);
      // Allowed, but the operator sees it before it happens.
      if (entry.downgrade && entry.result != RolloutResult::kUpgraded) {
        version = tr("%1 (downgrade)").arg(version);
      }
      QTableWidgetItem* shown = table_->item(row, rollout_column::kVersion);
      if (shown->text() != version) shown->setText(version);
    }
    // The canary decides for all others: the operator sees why it stopped.
    if (failed && entry.canary && !failed_canary_shown_) {
      failed_canary_shown_ = true;
      table_->scrollToItem(result, QAbstractItemView::EnsureVisible);
      table_->setCurrentCell(row, rollout_column::kModel);
    }
  }
}

// Stops the timer, clears routing and destroys the fleet, in that order. ShowEntries then runs
// with fleet_ null, so bars keep their last values and show no countdown.
void RolloutDialog::Finish() {
  step_timer_->stop();
  if (hooks_.route) hooks_.route(nullptr);
  fleet_.reset();
  ShowEntries();
  SetControlsForRun(false);
  const Rollout::Summary tally = rollout_->Tally();
  ShowStatus(tr("Done: %1 upgraded, %2 unchanged, %3 failed, %4 not started.")
                 .arg(tally.upgraded)
                 .arg(tally.unchanged)
                 .arg(tally.failed)
                 .arg(tally.notStarted));
  if (hooks_.running) hooks_.running(false);
  // Closes only when the operator agreed, in reject, to stop and close.
  if (close_when_over_) QDialog::reject();
}

void RolloutDialog::SetControlsForRun(bool running) {
  for (QWidget* w : std::initializer_list<QWidget*>{image_, browse_, version_, canary_, parallel_,
                                                    max_failures_, start_}) {
    w->setEnabled(!running);
  }
  stop_->setEnabled(running);
  for (int row = 0; row < table_->rowCount(); ++row) {
    QTableWidgetItem* item = table_->item(row, rollout_column::kModel);
    // Removing the checkable flag locks the check boxes during a run. SpaceChecks also honours
    // this flag.
    item->setFlags(running ? item->flags() & ~Qt::ItemIsUserCheckable
                           : item->flags() | Qt::ItemIsUserCheckable);
  }
  if (!running) start_->setFocus();
}

void RolloutDialog::ShowStatus(const QString& text) {
  // The text is also set as the label's accessible description, and a change event is sent so
  // assistive tools pick it up.
  status_->setAccessibleDescription(text);
  QAccessibleEvent described(status_, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&described);
  SetAnnouncedText(status_, text);
}

void RolloutDialog::ShowMessage(const QString& text) {
  prompter_.ShowMessage(this, text);
}

}  // namespace oxlo::ui
