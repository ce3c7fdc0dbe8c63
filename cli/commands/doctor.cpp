/*
 * Runs the doctor subcommand: one broadcast search, then Examine judges the devices against this
 * computer's interfaces, and the examination is printed as JSON or as text. Examine gets its
 * address probes through a callback that hands each batch of requests to
 * transport::ProbeAddresses. The list-full note follows the report, and FailuresShown is thrown
 * when any diagnosis has a problem, so a script can read the result from the exit status.
 */
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/commands/shared.h"
#include "cli/commands/subcommands.h"
#include "cli/exit_codes.h"
#include "cli/network_doctor.h"
#include "transport/sockets/address_probe.h"
#include "transport/sockets/endpoint.h"

namespace oxlo::cli {
namespace {

struct DoctorOptions {
  std::string interface;
  double timeout = 3.0;
  bool json = false;
};

void Doctor(const DoctorOptions& options) {
  CheckTimeout(options.timeout);
  std::size_t ignored = 0;
  // The empty host makes this a search of the chosen interface, or of every interface, rather than
  // a question to one address.
  std::vector<SeenDevice> devices = SearchDevices(options.interface, "", options.timeout, &ignored);
  // The device list is moved into Examine, so from here on it is read only through
  // examination.devices.
  const Examination examination = Examine(
      std::move(devices), transport::HostInterfaces(),
      [](const std::vector<ProbeRequest>& asked) { return transport::ProbeAddresses(asked); });
  if (options.json) {
    PrintDoctorJson(std::cout, examination);
  } else {
    PrintDoctorText(std::cout, examination);
  }
  // This is counted from the examination, because the local list was moved away.
  NoteListFull(examination.devices.size(), ignored);
  // The report names the problems; the exit status tells a script there are some.
  if (std::any_of(examination.diagnoses.begin(), examination.diagnoses.end(),
                  [](const DeviceDiagnosis& d) { return HasProblem(d); })) {
    // This is thrown only after the whole report is printed; the footer gives its exit status as
    // 1.
    throw FailuresShown();
  }
}

}  // namespace

void AddDoctor(CLI::App& parent) {
  const auto options = std::make_shared<DoctorOptions>();
  CLI::App* n = parent.add_subcommand(
      "doctor", "Search, say why a device cannot be reached, and print the commands that mend it");
  n->add_flag("--json", options->json, "Print a JSON array instead of text");
  n->add_option("--timeout", options->timeout, "Seconds to collect replies (default 3)");
  n->add_option("--interface", options->interface, kInterfaceHelp);
  n->footer(
      "Exit status: 0 when no device has a problem (devices seen on several interfaces are\n"
      "information only), 1 when some do or the search failed, 2 for bad usage.\n"
      "Each suggested address is first probed on the device's interface: by ARP as root,\n"
      "otherwise by one datagram and the kernel's neighbour table.");
  n->callback([options] { Doctor(*options); });
}

}  // namespace oxlo::cli
