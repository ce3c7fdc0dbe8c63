/*
 * Runs the fleet firmware subcommand, checking every option before anything is sent. It reads the
 * inventory, opens the image once and searches for devices, and it builds a Rollout plan from what
 * it finds. Unless it is a dry run or the plan is empty, it runs the uploads on one device line,
 * with a throttled status line and a gentle Ctrl-C. It then prints the table or the JSON report,
 * names each failed or unstarted device on stderr and writes --report. AddFleetFirmware parses the
 * options into a shared FleetFirmwareOptions, which its callback hands to FleetFirmware.
 */
#include "cli/fleet_firmware.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands/shared.h"
#include "cli/commands/subcommands.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/settings_exchange.h"
#include "cli/upload_progress.h"
#include "protocol/conversation/firmware_upload.h"
#include "transport/devices/firmware_fleet.h"
#include "transport/files/files.h"
#include "transport/sockets/endpoint.h"

namespace oxlo::cli {
namespace {

// Values as parsed, unchecked; FleetFirmware checks each one and converts it, so the numbers can
// be negative or out of range until then.
struct FleetFirmwareOptions {
  std::string inventory;
  std::string image;
  std::string version;
  std::optional<std::string> model;
  bool force = false;
  // 0 skips the canary phase; a negative value is refused before the cast to size_t.
  int canary = 1;
  int parallel = 16;
  // Must be at least 1, or FleetFirmware refuses it.
  int maxFailures = 1;
  double backWithin = 180;
  double searchTimeout = 3.0;
  double dataTimeout = 4;  // seconds, as every time-out
  double endTimeout = 41;
  bool dryRun = false;
  bool json = false;
  std::string report;
};

void FleetFirmware(const FleetFirmwareOptions& options) {
  RolloutOptions rollout;
  // The text must fit kVersionWidth; the same check applies to --model against kModelWidth when it
  // is given.
  rollout.version = FixedTextArgument("--version", options.version, kVersionWidth);
  if (options.model) rollout.model = FixedTextArgument("--model", *options.model, kModelWidth);
  rollout.force = options.force;
  // Checked before the cast: a negative int cast to std::size_t wraps, so -1 would become 2^64-1
  // canaries.
  if (options.canary < 0) throw UsageError("--canary must be 0 or more");
  rollout.canary = static_cast<std::size_t>(options.canary);
  // 1 to 1024 is checked first, for the same reason as the cast to size_t below.
  CheckParallel(options.parallel);
  rollout.parallel = static_cast<std::size_t>(options.parallel);
  if (options.maxFailures < 1) throw UsageError("--max-failures must be 1 or more");
  rollout.maxFailures = static_cast<std::size_t>(options.maxFailures);
  transport::FirmwareFleetSettings settings;
  settings.backWithin = BackWithinArgument(options.backWithin);
  settings.timeouts.data =
      ReplyWaitArgument("--data-timeout", options.dataTimeout, kDataReplyTimeout);
  settings.timeouts.end = ReplyWaitArgument("--end-timeout", options.endTimeout, kEndReplyTimeout);
  // Only checked here; SearchDevices uses the value further on.
  CheckTimeout(options.searchTimeout, "--search-timeout");
  // A single standard input can feed only one of the two, so this case is refused before either is
  // read.
  if (transport::IsStandardInput(transport::PathFromUtf8(options.inventory)) &&
      transport::IsStandardInput(transport::PathFromUtf8(options.image))) {
    throw UsageError("the inventory and the image cannot both be read from standard input");
  }
  // The inventory is read before the image; an inventory that cannot be used stops the command
  // first.
  const std::vector<FleetDevice> devices = ReadInventory(options.inventory);
  // Opened once, each upload reading it from the start; one that cannot be
  // sent is known before anything is.
  const auto image = std::make_shared<const transport::ImageFile>(OpenImageArgument(options.image));
  // Kept for the progress total: every planned upload sends this many bytes.
  const std::uint64_t imageSize = image->Size();
  // Checked before the search, so an unwritable report path stops the command before any firmware
  // goes out.
  CheckReportPath(options.report, options.json);

  // An empty interface and IP broadcast on every interface; RolloutDevices matches the inventory's
  // devices against the replies.
  std::vector<RolloutDevice> found =
      RolloutDevices(devices, SearchDevices("", "", options.searchTimeout));
  // Without --model the found devices must all report one model, or the command stops before
  // anything is sent.
  if (!rollout.model) RefuseMixedModels(found);
  Rollout plan(std::move(found), rollout);
  // Allowed, but never unseen: --quiet leaves warnings in.
  if (!options.dryRun) {
    // Written to std::cerr directly rather than through Chatter, so --quiet cannot hide a
    // downgrade.
    for (const Rollout::Entry& e : plan.Entries()) {
      if (!e.downgrade) continue;
      std::cerr << "oxlo: " << e.device.mac << ": a downgrade: it reports version "
                << EscapeControls(RolloutText(e.versionBefore)) << ", the image brings "
                << rollout.version << "\n";
    }
  }
  // A dry run or an empty plan opens no socket and sends nothing, and the report still follows.
  if (!options.dryRun && !plan.Plan().empty()) {
    const std::vector<std::string> local = transport::LocalAddresses();
    // Sending needs at least one local IPv4 address.
    if (local.empty()) {
      throw Failure("no network interface with an IPv4 address to send from");
    }
    transport::EveryInterface out(local);
    transport::DeviceLine line;
    line.Open();
    RolloutRun run;
    // Each call builds a fresh reader from the shared image, so every upload starts from the first
    // byte; capturing the shared_ptr by value keeps the image alive as long as the lambda.
    run.image = [image] {
      auto file = std::make_shared<transport::ImageFile>(image->Reader());
      return FirmwareUpload::ImageReader(
          [file](std::span<std::uint8_t> buffer) { return file->Read(buffer); });
    };
    run.settings = settings;
    // A status line on a terminal only: logs get the table and the report.
    const bool terminal = StandardErrorIsTerminal();
    // For example, a 1 MiB image planned for 16 devices gives a total of 16 MiB of acknowledged
    // bytes to reach.
    const std::uint64_t totalBytes = imageSize * plan.Plan().size();
    StatusLine status(Chatter(std::cerr));
    // A default time point is the clock's epoch, so the first step always draws.
    std::chrono::steady_clock::time_point drawn{};
    run.stepped = [&](const transport::FirmwareFleet& fleet) {
      const auto now = std::chrono::steady_clock::now();
      // Redraws at most once every 100 ms, except once the fleet is over, so the final state is
      // always shown; steps at 0, 40, 90 and 130 ms draw at 0 and 130.
      if (!terminal || (now - drawn < std::chrono::milliseconds(100) && !fleet.Over())) return;
      drawn = now;
      status.Show(RolloutProgressText(plan, fleet.AcknowledgedTotal(), totalBytes));
    };
    // Uploads cut off halfway leave devices waiting for the rest, so Ctrl-C
    // lets the running ones finish and starts no more.
    const GentleInterrupt interrupt;
    run.stopAsked = [&interrupt] { return interrupt.Asked(); };
    try {
      // On an exception the status line is ended before rethrowing, so the error text does not
      // share its line.
      RunRollout(plan, line, out, run);
    } catch (...) {
      status.Finish();  // the error goes on a line of its own
      throw;
    }
    status.Finish();
    line.Close();
  }

  // Built for a dry run as well, where it shows the plan instead of results.
  const Document report = RolloutReport(plan, options.dryRun);
  if (options.json) {
    PrintJson(std::cout, report);
  } else {
    // With --report -, TableStream sends the table to stderr, so standard output carries only the
    // report.
    PrintRolloutTable(TableStream(options.report), plan, options.dryRun);
  }
  bool failed = false;
  std::size_t notStarted = 0;
  // Each failed device gets its own line; not-started devices are counted only once their phase is
  // kDone and are summarised in one line.
  for (const Rollout::Entry& e : plan.Entries()) {
    if (e.result == RolloutResult::kFailed) {
      std::cerr << "oxlo: " << e.device.mac << ": "
                << ErrorText(std::runtime_error(RolloutText(e.reason))) << "\n";
      failed = true;
    } else if (e.result == RolloutResult::kNotStarted && e.phase == Rollout::Phase::kDone) {
      ++notStarted;
    }
  }
  if (notStarted > 0) {
    // The search always finds an entry, because notStarted was counted with the same predicate;
    // that first entry's reason stands for all of them.
    const Rollout::Entry& first =
        *std::find_if(plan.Entries().begin(), plan.Entries().end(), [](const Rollout::Entry& e) {
          return e.result == RolloutResult::kNotStarted && e.phase == Rollout::Phase::kDone;
        });
    std::cerr << "oxlo: " << notStarted << (notStarted == 1 ? " device" : " devices")
              << " not started: " << ErrorText(std::runtime_error(first.reason)) << "\n";
    failed = true;
  }
  // The report is written even after failures, and a write that fails also makes the exit status
  // 1.
  if (!WriteReport(options.report, report)) failed = true;
  // Thrown only after every message is out, so the caller prints nothing more.
  if (failed) throw FailuresShown();
}

}  // namespace

void AddFleetFirmware(CLI::App& fleet) {
  // Shared so the options outlive this function; the callback holds a copy of the pointer.
  const auto options = std::make_shared<FleetFirmwareOptions>();
  CLI::App* f = fleet.add_subcommand(
      "firmware", "Upload a firmware image to every device of a YAML inventory and confirm it");
  f->add_option("inventory", options->inventory,
                "YAML inventory as for fleet apply (only mac is used); - reads standard input")
      ->required();
  f->add_option("image", options->image, "Firmware image file; - reads standard input")->required();
  f->add_option("--version", options->version,
                "The firmware version the image brings, as the devices report it")
      ->required();
  f->add_option(
      "--model", options->model,
      "Refuse devices that report another model (needed when the devices report more than one)");
  f->add_flag("--force", options->force, "Upgrade devices that report --version already too");
  f->add_option("--canary", options->canary,
                "Devices upgraded and confirmed before all others (default 1; 0: none)");
  f->add_option("--parallel", options->parallel, "Uploads at once, 1 to 1024 (default 16)");
  f->add_option("--max-failures", options->maxFailures,
                "Start no new upload once this many failed (default 1)");
  f->add_option("--back-within", options->backWithin,
                "Seconds a device may take to come back with --version, 1 to 3600 (default 180)");
  f->add_option("--search-timeout", options->searchTimeout,
                "Seconds to collect discovery replies first (default 3)");
  f->add_option("--data-timeout", options->dataTimeout,
                "Seconds to wait for each chunk's reply (default and most 4)");
  f->add_option("--end-timeout", options->endTimeout,
                "Seconds to wait for the final reply (default and most 41)");
  f->add_flag("--dry-run", options->dryRun, "Search and print the plan; send no firmware");
  f->add_flag("--json", options->json, "Print the JSON report instead of the table");
  f->add_option("--report", options->report,
                "Also write the JSON report into this file (checked before anything is sent); - "
                "prints it alone on standard output, the table on standard error");
  f->footer(
      "Searches, then upgrades the canaries, then the others, each confirmed by the version\n"
      "its discovery reply reports once it is back. Exit status: 0 when every device is\n"
      "upgraded or unchanged, 1 when any failed or was not started (each failed one is\n"
      "named on stderr) or a file cannot be read or written, 2 for bad usage, an unusable\n"
      "inventory, an image no device can take (empty, or 2 GiB or more) or, without\n"
      "--model, devices that report different models: no firmware is sent then. A device\n"
      "that reports a higher version than --version gets the image too: the plan marks it\n"
      "as a downgrade.");
  // CLI11 runs this after parsing has filled the options.
  f->callback([options] { FleetFirmware(*options); });
}

}  // namespace oxlo::cli
