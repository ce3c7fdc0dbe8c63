/*
 * Runs import: it parses the MAC, reads and parses a settings file, and lets SettleAddress decide
 * whether the file's address may be written. SettleAddress may search for devices, keep the
 * target's own address or refuse with a reason. WriteWholeSettings then writes and applies the
 * settings. The command fails unless the device verified them, and a lost acknowledgement becomes
 * a fixed failure text. The outcome is printed as JSON or as one line.
 */
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/address_checks.h"
#include "cli/arguments.h"
#include "cli/commands/shared.h"
#include "cli/commands/subcommands.h"
#include "cli/output.h"
#include "cli/settings_exchange.h"
#include "protocol/conversation/settings_write.h"
#include "protocol/settings/copied_settings.h"
#include "protocol/settings/settings_file.h"
#include "transport/sockets/endpoint.h"

namespace oxlo::cli {
namespace {

struct ImportOptions {
  std::string mac;
  std::string file;
  // For the acknowledgement: the window's five one-second ticks.
  double timeout = std::chrono::duration<double>(kAckTimeout).count();
  // Used only when SettleAddress has to search.
  double searchTimeout = 3.0;
  bool json = false;
  bool force = false;        // write even an address the doctor calls a problem
  bool keepAddress = false;  // the target keeps its own name and address
};

// A linear scan that returns the first record with the MAC, or nullptr when none answered; the
// pointer points into `devices` and is valid only while it lives.
const SeenDevice* FindDevice(const std::vector<SeenDevice>& devices, const std::string& mac) {
  for (const SeenDevice& d : devices) {
    if (d.record.mac == mac) return &d;
  }
  return nullptr;
}

// A file copied from another device carries that device's address: judged as
// config set judges a new one, against the devices that answer a search.
// Returns the settings to write.
DeviceSettings SettleAddress(const ImportOptions& options, const MacArgument& mac,
                             DeviceSettings settings) {
  // A DHCP device does not use the static fields.
  const bool givesAddress = settings.network.networkType != kNetworkTypeDhcp;
  // No search happens when --keep-address is absent and either --force is given or the file uses
  // DHCP; --keep-address always searches, even with --force.
  if (!options.keepAddress && (options.force || !givesAddress)) return settings;
  const std::vector<SeenDevice> found = SearchDevices("", "", options.searchTimeout);
  // The target can be null when the device did not answer the search.
  const SeenDevice* target = FindDevice(found, mac.text);
  // Whatever is sent to the MAC reaches every sender of it.
  if (const std::optional<Problem> conflict = target ? SenderConflict(*target) : std::nullopt;
      conflict && !options.force) {
    // Reached only without --force; with it, the write goes to whichever sender answered first.
    throw AddressRefused("refused: " + mac.text + ": " + conflict->reason +
                         "; give --force to write to the first of them only");
  }
  if (options.keepAddress) {
    // Keeping the device's own address needs what the device reported in its discovery reply.
    if (target == nullptr) {
      throw DeviceError(mac.text +
                        " did not answer the search, so its own name and address are not known");
    }
    // Only the network part changes; the rest of the file is written as read.
    settings.network = KeepShownAddress(settings.network, target->record);
    return settings;
  }
  // Judged even when the target did not answer, against every device found and this computer's
  // interfaces.
  const AddressSetting wanted = AddressSettingOf(settings.network);
  // The device's own address again changes nothing, and is not judged.
  if (target != nullptr && target->record.ip == wanted.ip && target->record.mask == wanted.mask &&
      target->record.gateway == wanted.gateway) {
    return settings;
  }
  // An empty text means no problem was found.
  const std::string problems =
      AddressProblemText(wanted, mac.text, found, transport::HostInterfaces());
  if (!problems.empty()) {
    throw AddressRefused("refused: " + InputName(options.file) + " gives " + mac.text + " " +
                         wanted.ip + ": " + problems +
                         "; give --keep-address to keep the device's own name and address, or "
                         "--force to write it anyway");
  }
  return settings;
}

void Import(const ImportOptions& options) {
  const MacArgument mac = ParseMacArgument(options.mac);
  CheckTimeout(options.timeout);
  CheckTimeout(options.searchTimeout, "--search-timeout");
  DeviceSettings settings;
  try {
    // The read is capped at kSettingsFileSize; a parse error is rethrown with the input's name in
    // front.
    settings = ParseSettingsFile(ReadInput(options.file, kSettingsFileSize));
  } catch (const SettingsFileError& error) {
    throw SettingsFileError(InputName(options.file) + ": " + error.what());
  }
  // This runs before any write, so a refusal leaves the device untouched.
  settings = SettleAddress(options, mac, std::move(settings));
  // These stay default-initialised when the acknowledgement is lost.
  SettingsChange change;
  std::string lost;
  try {
    // An acknowledgement says the apply command came, not that every message
    // did: only what the device holds, read back, and shows in use counts.
    change = WriteWholeSettings(mac.bytes, settings, Milliseconds(options.timeout), nullptr,
                                options.force);
  } catch (const AcknowledgementLost&) {
    // A lost acknowledgement is reported as a failure, not rethrown, so the JSON report below is
    // still printed.
    lost = "Connection Lost. Please try again.";
  }
  // A lost acknowledgement comes first; otherwise a verified change means success, and anything
  // else means the UnverifiedReason text.
  const std::string failure = !lost.empty()     ? lost
                              : change.verified ? ""
                                                : mac.text + " " + UnverifiedReason(change);
  // JSON is printed before the throw, so a failed import still leaves its document; verified is
  // false whenever a failure text exists, lost included.
  if (options.json) {
    Document report = {{"mac", mac.text},
                       {"file", InputName(options.file)},
                       {"verified", failure.empty()},
                       {"not_taken", change.notTaken},
                       {"not_applied", change.notInUse}};
    if (!failure.empty()) report["reason"] = failure;
    PrintJson(std::cout, report);
  }
  // The failure is thrown after the JSON has been printed.
  if (!failure.empty()) throw DeviceError(failure);
  // The success line goes through Chatter, so --quiet hides it.
  if (!options.json) {
    Chatter(std::cout) << "Wrote the settings in " << InputName(options.file) << " into "
                       << mac.text << "\n";
  }
}

}  // namespace

void AddImport(CLI::App& parent) {
  // Shared so the options outlive this function for the callback.
  const auto options = std::make_shared<ImportOptions>();
  CLI::App* i = parent.add_subcommand("import", "Write a settings file into a device and apply it");
  i->add_option("mac", options->mac, kMacHelp + std::string(" (the MAC in the file is not used)"))
      ->required();
  i->add_option("file", options->file, "Settings file to read; - reads standard input")->required();
  i->add_option("--timeout", options->timeout,
                "Seconds to wait for the acknowledgement (default 5)");
  i->add_flag("--keep-address", options->keepAddress,
              "Keep the device's own name, IP address, mask and gateway (as it reports them) "
              "and write the rest of the file");
  i->add_flag("--force", options->force,
              "Write even an address the doctor calls a problem: one another device or this "
              "computer holds, no usable address, a broken mask or gateway; and to a MAC a "
              "second sender answers with (hearing only the address that answered first)");
  i->add_option("--search-timeout", options->searchTimeout,
                "Seconds to collect discovery replies for the address check and --keep-address "
                "(default 3)");
  i->add_flag("--json", options->json,
              "Print whether the device holds the file's settings as JSON (verified, "
              "not_taken, not_applied, reason)");
  i->footer(
      "A file copied from another device carries that device's name and address: unless\n"
      "--force, a search comes first, and an address the doctor would call a problem (held\n"
      "by another device or this computer, unusable, a broken mask or gateway) is refused\n"
      "with the reason and nothing is written (exit 1). To copy one device's settings into\n"
      "another: oxlo export A - | oxlo import B - --keep-address");
  // CLI11 runs this after parsing has filled the options.
  i->callback([options] { Import(*options); });
}

}  // namespace oxlo::cli
