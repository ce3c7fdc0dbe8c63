/*
 * Runs fleet inventory: a discovery search, then a read of every found device's settings over one
 * device line, at most --parallel at once. Progress is drawn only on a terminal. The result is
 * printed as CSV, JSON or one line per device. Every device that could not be read is named on
 * stderr before FailuresShown is thrown.
 */
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands/shared.h"
#include "cli/commands/subcommands.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/fleet.h"
#include "cli/output.h"
#include "cli/upload_progress.h"

namespace oxlo::cli {
namespace {

struct FleetInventoryOptions {
  std::string interface;
  bool json = false;
  bool csv = false;
  int parallel = 256;
  double searchTimeout = 3.0;
  double timeout = 2.0;
};

// Checks the options, then searches, reads, prints, and reports failures last, so a failure still
// leaves the full listing printed.
void FleetInventory(const FleetInventoryOptions& options) {
  CheckParallel(options.parallel);
  CheckTimeout(options.timeout);
  // An empty interface searches on every interface.
  const std::vector<SeenDevice> devices =
      SearchDevices(options.interface, "", options.searchTimeout);
  transport::DeviceLine line;
  line.Open();
  const bool terminal = StandardErrorIsTerminal();
  UploadProgress progress(Chatter(std::cerr), terminal, devices.size(), "devices", "Read");
  const std::vector<FleetReading> readings = ReadFleet(
      line, devices, options.parallel, Milliseconds(options.timeout), [&](std::size_t done) {
        if (terminal) progress.Update(done);
      });
  progress.Finish();
  line.Close();
  // CSV takes precedence over JSON, which CLI11 already keeps apart; the no-device notice goes
  // through Chatter, so --quiet hides it.
  if (options.csv) {
    PrintFleetCsv(std::cout, readings);
  } else if (options.json) {
    PrintJson(std::cout, FleetReadingsJson(readings));
  } else if (readings.empty()) {
    Chatter(std::cout) << "No Oxlo device found.\n";
  } else {
    for (const FleetReading& r : readings) {
      std::cout << r.device.mac << "  " << EscapeControls(r.device.name) << "  "
                << (r.settings ? "read" : "not read: " + EscapeControls(r.error)) << "\n";
    }
  }
  bool failed = false;
  // A reading without settings is a failure, and its error text names the problem.
  for (const FleetReading& r : readings) {
    if (r.settings) continue;
    std::cerr << "oxlo: " << ErrorText(std::runtime_error(r.error)) << "\n";
    failed = true;
  }
  if (failed) throw FailuresShown();
}

}  // namespace

void AddFleetInventory(CLI::App& fleet) {
  const auto options = std::make_shared<FleetInventoryOptions>();
  CLI::App* i =
      fleet.add_subcommand("inventory", "Search, and read the settings of every device found");
  i->add_flag("--json", options->json, "Print a JSON array of devices with their settings");
  // excludes lets CLI11 refuse --csv and --json together.
  i->add_flag("--csv", options->csv, "Print CSV: one row per device, one column per setting")
      ->excludes("--json");
  i->add_option("--interface", options->interface, "Search on this network interface only");
  i->add_option("--parallel", options->parallel, "Devices read at once, 1 to 1024 (default 256)");
  i->add_option("--search-timeout", options->searchTimeout,
                "Seconds to collect replies (default 3)");
  i->add_option("--timeout", options->timeout,
                "Seconds to wait for a device's replies (default 2)");
  i->callback([options] { FleetInventory(*options); });
}

}  // namespace oxlo::cli
