/*
 * Runs fleet apply. It reads a YAML inventory, then checks every device's desired document, the
 * report path and, unless --force, the planned addresses, all before anything is sent. It then
 * applies the devices through ApplyFleet over one shared DeviceLine, with up to --parallel devices
 * at once. The results become one JSON report, which is printed or shown as a table, and each
 * failed device is named on stderr. Every refusal ends the command before the line is opened; the
 * report file is written last, and any failure ends in FailuresShown.
 */
#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/address_checks.h"
#include "cli/arguments.h"
#include "cli/commands/shared.h"
#include "cli/commands/subcommands.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/fleet.h"
#include "cli/output.h"
#include "cli/upload_progress.h"
#include "transport/sockets/endpoint.h"

namespace oxlo::cli {
namespace {

struct FleetApplyOptions {
  std::string inventory;
  std::string report;
  bool dryRun = false;
  bool json = false;
  bool force = false;
  double searchTimeout = 3.0;
  // CheckParallel checks this value; the help gives the range as 1 to 1024.
  int parallel = 256;
  double timeout = 2.0;
  double ackTimeout = 5.0;
};

void FleetApply(const FleetApplyOptions& options) {
  CheckParallel(options.parallel);
  CheckTimeout(options.timeout);
  CheckTimeout(options.ackTimeout, "--ack-timeout");
  std::vector<FleetDevice> devices = ReadInventory(options.inventory);
  // Every device's document is checked as far as it can be without the
  // device before anything is sent to any of them: one bad value would
  // otherwise leave the fleet half applied.
  for (const FleetDevice& device : devices) {
    try {
      CheckDocumentShape(device.desired);
      CheckDocumentValues(device.desired);
    } catch (const DocumentError& error) {
      throw InventoryError(options.inventory + ": " + device.mac + ": " + error.what());
    }
  }
  // The report path is checked with --json before any device is contacted, as the --report help
  // promises.
  CheckReportPath(options.report, options.json);
  // Addresses given to two devices, or held by this computer or a device
  // outside the inventory, or that the doctor would call a problem.
  FleetOptions fleet;
  // Only a network object that names ip, mask or gateway counts as giving addresses; a missing
  // network, or one that is not an object, gives none.
  const bool givesAddresses = std::any_of(devices.begin(), devices.end(), [](const FleetDevice& d) {
    const Document network = d.desired.value("network", Document::object());
    return network.is_object() &&
           (network.contains("ip") || network.contains("mask") || network.contains("gateway"));
  });
  if (!options.force && givesAddresses) {
    // --search-timeout is checked only here, where the search it times is about to run.
    CheckTimeout(options.searchTimeout, "--search-timeout");
    const std::vector<SeenDevice> found = SearchDevices("", "", options.searchTimeout);
    std::vector<PlannedNetwork> planned;
    for (const FleetDevice& d : devices) {
      // A device with no network section is still planned, with an empty object, so every
      // inventory device takes part in the check.
      planned.push_back({d.mac, d.desired.value("network", Document::object())});
    }
    try {
      // A refusal, such as one address given to two devices, becomes an InventoryError that names
      // the inventory file.
      CheckPlannedAddresses(planned, found, transport::HostInterfaces());
    } catch (const AddressRefused& error) {
      throw InventoryError(options.inventory + ": " + error.what());
    }
    // What the inventory leaves to the device is judged once it is read.
    std::vector<SeenDevice> others;
    for (const SeenDevice& d : found) {
      if (std::none_of(devices.begin(), devices.end(),
                       [&d](const FleetDevice& f) { return f.mac == d.record.mac; })) {
        others.push_back(d);
      }
    }
    // others is captured by value because it goes out of scope at the end of this block, long
    // before ApplyFleet calls vetFor. Each MAC's AddressVet is then given the stored list, so no
    // new search is made for each device.
    fleet.vetFor = [others](const std::string& mac) {
      return AddressVet(mac, [others] { return others; });
    };
  }

  fleet.parallel = options.parallel;
  fleet.dryRun = options.dryRun;
  fleet.readTimeout = Milliseconds(options.timeout);
  fleet.ackTimeout = Milliseconds(options.ackTimeout);
  // --force also lets through a MAC that a second sender answers with, trusting only the address
  // that answered first.
  fleet.tolerateSecondSender = options.force;
  // One line serves every device; it is opened once here and closed once ApplyFleet returns.
  transport::DeviceLine line;
  line.Open();
  // A bar on a terminal only: logs get the table and the report.
  const bool terminal = StandardErrorIsTerminal();
  UploadProgress progress(Chatter(std::cerr), terminal, devices.size(), "devices", "Done");
  // The callback receives the number of devices done; off a terminal it draws nothing.
  const std::vector<FleetResult> results = ApplyFleet(line, devices, fleet, [&](std::size_t done) {
    if (terminal) progress.Update(done);
  });
  progress.Finish();
  line.Close();

  const Document report = FleetReport(results);
  if (options.json) {
    PrintJson(std::cout, report);
  } else {
    // TableStream decides where the table goes; with --report -, the help puts it on standard
    // error so that standard output holds the report alone.
    PrintFleetTable(TableStream(options.report), devices, results);
  }
  bool failed = false;
  for (const FleetResult& r : results) {
    if (r.outcome != FleetOutcome::kFailed) continue;
    // Each failed device is named on stderr with its error, and the run is marked failed.
    std::cerr << "oxlo: " << r.mac << ": " << ErrorText(std::runtime_error(r.error)) << "\n";
    failed = true;
  }
  // Last, so a report that cannot be written after all loses nothing else.
  if (!WriteReport(options.report, report)) failed = true;
  // This is thrown only after every failure is named and the report is written; the footer gives
  // the exit status as 1.
  if (failed) throw FailuresShown();
}

}  // namespace

void AddFleetApply(CLI::App& fleet) {
  const auto options = std::make_shared<FleetApplyOptions>();
  CLI::App* a = fleet.add_subcommand(
      "apply", "Bring every device of a YAML inventory to its settings, many at once");
  a->add_option("inventory", options->inventory,
                "YAML inventory: defaults and devices by MAC; - reads standard input")
      ->required();
  a->add_flag("--dry-run", options->dryRun, "Read each device and show what would change");
  a->add_flag("--json", options->json, "Print the JSON report instead of the table");
  a->add_option("--report", options->report,
                "Also write the JSON report into this file (checked before anything is sent); - "
                "prints it alone on standard output, the table on standard error");
  a->add_flag("--force", options->force,
              "Apply even addresses given twice, held by this computer or another device, or "
              "that the doctor calls a problem, and to a MAC a second sender answers with "
              "(hearing only the address that answered first)");
  a->add_option("--search-timeout", options->searchTimeout,
                "Seconds to collect discovery replies for the address checks (default 3)");
  a->add_option("--parallel", options->parallel, "Devices at once, 1 to 1024 (default 256)");
  a->add_option("--timeout", options->timeout,
                "Seconds to wait for a device's read replies (default 2)");
  a->add_option("--ack-timeout", options->ackTimeout,
                "Seconds to wait for an acknowledgement (default 5)");
  a->footer(
      "Exit status: 0 when every device holds its settings, 1 when any failed (each is\n"
      "named on stderr), 2 for bad usage or an unusable inventory: a bad value, or an\n"
      "address refused as above. Nothing is sent then.");
  a->callback([options] { FleetApply(*options); });
}

}  // namespace oxlo::cli
