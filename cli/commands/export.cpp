/*
 * Runs the export subcommand: it reads a device's settings and writes them as a settings file,
 * either to a named file that is replaced atomically or to standard output. Every argument check,
 * including whether the target may be replaced, is made before the device is read, so a bad target
 * costs no exchange with the device. --json reports the MAC, the path and the byte count, and is
 * accepted only with a file.
 */
#include <iostream>
#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/commands/shared.h"
#include "cli/commands/subcommands.h"
#include "cli/settings_exchange.h"
#include "protocol/settings/settings_file.h"
#include "transport/files/files.h"

namespace oxlo::cli {
namespace {

struct ExportOptions {
  std::string mac;
  std::string file;
  double timeout = 2.0;
  bool json = false;
};

void Export(const ExportOptions& options) {
  const MacArgument mac = ParseMacArgument(options.mac);
  CheckTimeout(options.timeout);
  // Standard output is written where it leads (a pipe, a log appended to),
  // never replaced; the line saying so goes to stderr then.
  const std::filesystem::path target = transport::PathFromUtf8(options.file);
  const bool toStandardOutput = transport::IsStandardOutput(target);
  // Standard output already carries the file's raw bytes, so a JSON report there would be mixed
  // into them.
  if (toStandardOutput && options.json) {
    throw UsageError("--json needs a file: the settings file itself goes to standard output");
  }
  // A FIFO or device in the file's place is refused before the device is asked.
  if (!toStandardOutput) transport::CheckReplaceable(target);
  const DeviceSettings settings = ReadDeviceSettings(mac.bytes, Milliseconds(options.timeout));
  if (toStandardOutput) {
    // Text still buffered in std::cout is flushed first, so it cannot land after or inside the raw
    // bytes written next.
    std::cout.flush();
    transport::WriteStandardOutput(BuildSettingsFile(mac.bytes, settings));
    Chatter(std::cerr) << "Saved the settings of " << mac.text << " on standard output\n";
    return;
  }
  const Bytes file = BuildSettingsFile(mac.bytes, settings);
  // As the file argument's help says, the file is replaced whole or left as it was.
  transport::WriteFileAtomically(target, file);
  if (options.json) {
    // bytes is the size of the settings file that was written.
    PrintJson(std::cout, {{"mac", mac.text}, {"file", options.file}, {"bytes", file.size()}});
    return;
  }
  Chatter(std::cout) << "Saved the settings of " << mac.text << " in " << options.file << "\n";
}

}  // namespace

void AddExport(CLI::App& parent) {
  const auto options = std::make_shared<ExportOptions>();
  CLI::App* e = parent.add_subcommand("export", "Save a device's settings in a settings file");
  e->add_option("mac", options->mac, kMacHelp)->required();
  e->add_option("file", options->file,
                "Settings file to write (replaced whole, or left as it was); "
                "- or /dev/stdout writes to standard output")
      ->required();
  e->add_option("--timeout", options->timeout, "Seconds to wait for the replies (default 2)");
  e->add_flag("--json", options->json, "Print the MAC, the file and its size as JSON");
  e->callback([options] { Export(*options); });
}

}  // namespace oxlo::cli
