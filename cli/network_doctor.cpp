/*
 * Turns the network diagnosis of the devices a search found into a text report and a JSON report,
 * each with a ready `oxlo assign` command for every device that has a mend. Examine keeps devices,
 * diagnoses and probes in parallel vectors, and both printers walk them by the same index.
 * AssignArguments builds the command's argument list, and AssignCommand joins it into one line,
 * shell-quoting only the device's name. The name is included only when NameCanBeWritten accepts
 * it, and the reports then say that it was left out.
 */
#include "cli/network_doctor.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "cli/output.h"

namespace oxlo::cli {
namespace {

// Two kinds get written-out names. Any other kind uses its ProblemKindName with underscores turned
// into spaces.
std::string ProblemName(ProblemKind kind) {
  if (kind == ProblemKind::kMacOnTwoNetworks) return "one MAC on two networks";
  if (kind == ProblemKind::kMacFromTwoAddresses) return "one MAC answers from two addresses";
  std::string name(ProblemKindName(kind));
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

// An unprobed finding's detail gives the reason it was not probed, and a probed one's gives how it
// was probed.
bool Probed(const ProbeFinding& finding) {
  return finding.verdict != ProbeVerdict::kNotProbed;
}

// What the probe of a suggested address found, for its line.
std::string ProbeText(const ProbeFinding& finding, std::uint32_t address) {
  if (!Probed(finding)) return "not probed (" + finding.detail + "): " + AddressText(address);
  return "no host answered " + finding.detail + " for " + AddressText(address);
}

}  // namespace

// The printers read diagnoses[n] and probes[n] for devices[n], so they need DiagnoseAndProbe to
// return one of each per device, in device order.
Examination Examine(std::vector<SeenDevice> devices, std::vector<HostInterface> interfaces,
                    const ProbeBatch& probe) {
  Examination e;
  e.devices = std::move(devices);
  e.interfaces = std::move(interfaces);
  ProbedDiagnoses probed = DiagnoseAndProbe(e.devices, e.interfaces, probe);
  e.diagnoses = std::move(probed.diagnoses);
  e.probes = std::move(probed.probes);
  return e;
}

bool HasProblem(const DeviceDiagnosis& diagnosis) {
  // A device seen only on several interfaces does not count among those with problems, though its
  // problem line is still printed.
  return std::any_of(diagnosis.problems.begin(), diagnosis.problems.end(), [](const Problem& p) {
    return p.kind != ProblemKind::kSeenOnSeveralInterfaces;
  });
}

bool NameCanBeWritten(const DeviceRecord& record) {
  // A backslash is plain text in single quotes; EscapeControls doubles it only to read back.
  std::string shown = record.name;
  // Backslashes are taken out first so that EscapeControls doubling them cannot fail the
  // comparison. Any other change it makes, such as a control character, refuses the name, as do a
  // NUL byte, an unreadable name or a name ShellQuotable refuses.
  shown.erase(std::remove(shown.begin(), shown.end(), '\\'), shown.end());
  return record.unreadableName.empty() && shown.find('\0') == std::string::npos &&
         EscapeControls(shown) == shown && ShellQuotable(record.name);
}

std::vector<std::string> AssignArguments(const SeenDevice& device, const AddressMend& mend) {
  // Mask and gateway are always passed along with the new IP, even where only one of them changes.
  std::vector<std::string> arguments{"oxlo",
                                     "assign",
                                     device.record.mac,
                                     "--ip",
                                     AddressText(mend.address),
                                     "--mask",
                                     AddressText(mend.mask),
                                     "--gateway",
                                     AddressText(mend.gateway)};
  if (NameCanBeWritten(device.record)) {
    arguments.insert(arguments.end(), {"--name", device.record.name});
  }
  return arguments;
}

std::string AssignCommand(const SeenDevice& device, const AddressMend& mend) {
  const std::vector<std::string> arguments = AssignArguments(device, mend);
  std::string command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // MAC and addresses are of our own making; the name is the device's.
    const bool name = i > 0 && arguments[i - 1] == "--name";
    // Only the argument after --name is shell-quoted; the rest are joined as they are, with single
    // spaces.
    command += (i == 0 ? "" : " ") + (name ? ShellQuote(arguments[i]) : arguments[i]);
  }
  return command;
}

void PrintDoctorText(std::ostream& out, const Examination& e) {
  std::size_t withProblems = 0;
  for (std::size_t n = 0; n < e.devices.size(); ++n) {
    const SeenDevice& device = e.devices[n];
    const DeviceDiagnosis& diagnosis = e.diagnoses[n];
    const DeviceRecord& r = device.record;
    if (HasProblem(diagnosis)) ++withProblems;
    out << r.mac << "  " << ShownName(r) << "  " << r.ip << " / " << r.mask << " via " << r.gateway;
    if (!device.interfaces.empty()) {
      out << "  on " << device.interfaces.front();
      if (!device.localAddress.empty()) out << " (" << device.localAddress << ")";
    }
    // "reachable" is printed only with no problems at all, so a device seen on several interfaces
    // still lists that line instead.
    out << (diagnosis.problems.empty() ? ": reachable\n" : "\n");
    for (const Problem& p : diagnosis.problems) {
      out << "  " << ProblemName(p.kind) << ": " << p.reason << "\n";
      if (!p.fix.empty()) out << "    fix: " << p.fix << "\n";
    }
    if (diagnosis.mend) {
      out << "  run: " << AssignCommand(device, *diagnosis.mend) << "\n";
      if (!NameCanBeWritten(r)) {
        out << "       (--name left out: the device's name cannot be written safely here;"
               " assign keeps it as it is)\n";
      }
      // The probe line appears only when the mend brings a new address, and it is passed through
      // EscapeControls because the probe's detail text is printed as it is.
      if (const auto address = NewAddress(device, diagnosis)) {
        out << "       (" << EscapeControls(ProbeText(e.probes[n], *address)) << ")\n";
      }
    }
  }
  if (e.devices.empty()) {
    out << "No Oxlo device found.\n";
  } else {
    // For example, "1 of 3 devices with problems."; a single device takes no plural.
    out << withProblems << " of " << e.devices.size() << " device"
        << (e.devices.size() == 1 ? "" : "s") << " with problems.\n";
  }
}

void PrintDoctorJson(std::ostream& out, const Examination& e) {
  // The device list is indexed like e.devices, so list[n] is the entry for devices[n].
  nlohmann::json list = DeviceJson(e.devices, e.diagnoses);
  for (std::size_t n = 0; n < e.devices.size(); ++n) {
    const DeviceDiagnosis& diagnosis = e.diagnoses[n];
    if (!diagnosis.mend) {
      // A device without a mend still gets the key, set to null.
      list[n]["mend"] = nullptr;
      continue;
    }
    list[n]["mend"] = {{"ip", AddressText(diagnosis.mend->address)},
                       {"mask", AddressText(diagnosis.mend->mask)},
                       {"gateway", AddressText(diagnosis.mend->gateway)},
                       {"command", AssignCommand(e.devices[n], *diagnosis.mend)},
                       {"argv", AssignArguments(e.devices[n], *diagnosis.mend)},
                       {"name_left_out", !NameCanBeWritten(e.devices[n].record)},
                       {"probed", Probed(e.probes[n])}};
    // How the new address was probed, or why it was not.
    const auto address = NewAddress(e.devices[n], diagnosis);
    // The probe is null when the mend brings no new address, while "probed" above can still be
    // false.
    list[n]["mend"]["probe"] =
        address ? nlohmann::json(ProbeText(e.probes[n], *address)) : nlohmann::json(nullptr);
  }
  // The JSON is indented by two spaces and ends with a newline.
  out << list.dump(2) << '\n';
}

}  // namespace oxlo::cli
