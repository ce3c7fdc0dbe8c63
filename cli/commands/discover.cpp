/*
 * Runs the discover subcommand: it checks where to ask, searches once, remembers every device that
 * answered, and prints either a JSON array with each device's diagnosis or a table. A second
 * sender of a MAC is reported on stderr in text mode only. After the output comes the list-full
 * note and, with --stats, the time of the last reply, both on stderr.
 */
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/arguments.h"
#include "cli/commands/shared.h"
#include "cli/commands/subcommands.h"
#include "cli/device_cache.h"
#include "cli/output.h"
#include "transport/sockets/endpoint.h"

namespace oxlo::cli {
namespace {

struct DiscoverOptions {
  // An empty string is still a given --ip, so it goes to HostAddressArgument to be checked rather
  // than being taken as no --ip at all.
  std::optional<std::string> ip;  // given, even empty: ask that host only
  std::string interface;          // empty: every interface
  double timeout = 3.0;
  bool json = false;
  bool stats = false;
};

void Discover(const DiscoverOptions& options) {
  // An empty --ip is a mistake, not a request to broadcast.
  const std::string ip = options.ip ? HostAddressArgument("--ip", *options.ip) : "";
  CheckTimeout(options.timeout);

  // SearchDevices fills these in; NoteListFull is given ignored, and --stats prints last.
  std::size_t ignored = 0;
  std::optional<std::chrono::microseconds> last;
  const std::vector<SeenDevice> devices =
      SearchDevices(options.interface, ip, options.timeout, &ignored, &last);
  // The devices are remembered before anything is printed, whichever format the output takes.
  RememberDevices(devices);

  if (options.json) {
    PrintDeviceJson(std::cout, devices, DiagnoseDevices(devices, transport::HostInterfaces()));
  } else if (devices.empty()) {
    Chatter(std::cout) << "No Oxlo device found.\n";
  } else {
    PrintDeviceTable(std::cout, devices);
  }
  // The table has no column for it: a second sender of a MAC is said apart.
  if (!options.json) {
    for (const SeenDevice& device : devices) {
      if (const std::optional<Problem> conflict = SenderConflict(device)) {
        std::cerr << "oxlo: " << device.record.mac << ": " << conflict->reason << "\n";
      }
    }
  }
  NoteListFull(devices.size(), ignored);
  if (options.stats) {
    // When SearchDevices left last empty, 0 us is printed.
    std::cerr << "devices " << devices.size() << ", last reply after " << (last ? last->count() : 0)
              << " us\n";
  }
}

}  // namespace

void AddDiscover(CLI::App& parent) {
  const auto options = std::make_shared<DiscoverOptions>();
  CLI::App* d =
      parent.add_subcommand("discover", "List the devices that answer the discovery query");
  d->add_option("--ip", options->ip, "Ask only the device at this address (no broadcast)");
  d->add_option("--timeout", options->timeout, "Seconds to collect replies (default 3)");
  d->add_flag("--json", options->json, "Print a JSON array instead of a table");
  d->add_flag("--stats", options->stats, "Report on stderr when the last reply arrived");
  // CLI11 rejects --interface together with --ip, since --ip asks one host without broadcasting.
  d->add_option("--interface", options->interface, kInterfaceHelp)->excludes("--ip");
  d->callback([options] { Discover(*options); });
}

}  // namespace oxlo::cli
