/*
 * Helpers that several subcommands share. These cover a device search that checks the named
 * interface first, and bounded reads of a file or of standard input. The image and inventory
 * arguments are turned into the command's own errors. There are also the --parallel and --report
 * checks, which decide where the table and the report go. Last come the process-wide --quiet flag
 * and the chatter stream it controls.
 */
#include "cli/commands/shared.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "cli/arguments.h"
#include "cli/device_search.h"
#include "cli/output.h"
#include "transport/files/files.h"
#include "transport/sockets/endpoint.h"

namespace oxlo::cli {

// An interface that is not up with IPv4 is refused before any socket is opened.
std::vector<SeenDevice> SearchDevices(const std::string& interface, const std::string& ip,
                                      double timeout, std::size_t* ignored,
                                      std::optional<std::chrono::microseconds>* lastArrival) {
  if (!interface.empty()) {
    const std::vector<HostInterface> up = transport::HostInterfaces();
    if (std::none_of(up.begin(), up.end(),
                     [&interface](const HostInterface& i) { return i.name == interface; })) {
      throw UsageError("--interface: no interface " + interface + " with an IPv4 address is up");
    }
  }
  DeviceSearch search;
  search.KeepToInterface(interface);
  search.Open();
  // An empty IP broadcasts; otherwise only that host is asked.
  if (ip.empty()) {
    search.Broadcast();
  } else {
    search.AskHost(ip);
  }
  std::vector<SeenDevice> devices = search.Collect(Milliseconds(timeout));
  search.Close();
  // Both optional outputs are read after Close and are filled only when the caller passes a
  // pointer.
  if (ignored != nullptr) *ignored = search.IgnoredReplies();
  if (lastArrival != nullptr) *lastArrival = search.LastArrival();
  return devices;
}

void NoteListFull(std::size_t shown, std::size_t ignored) {
  if (ignored == 0) return;
  std::cerr << "oxlo: list full: " << shown << " devices shown, " << ignored
            << " more replies ignored\n";
}

Bytes ReadInput(const std::string& file, std::size_t limit) {
  const std::filesystem::path path = transport::PathFromUtf8(file);
  // `-` reads standard input; any other name is a path, read up to `limit` bytes.
  if (transport::IsStandardInput(path)) return transport::ReadStandardInputStart(limit);
  return transport::ReadFileStart(path, limit);
}

std::string InputName(const std::string& file) {
  return transport::IsStandardInput(transport::PathFromUtf8(file)) ? "standard input" : file;
}

transport::ImageFile OpenImageArgument(const std::string& file) {
  // Only an unusable image becomes a UsageError (exit 2); a read failure passes through unchanged.
  try {
    return transport::OpenImage(transport::PathFromUtf8(file));
  } catch (const UnusableFirmwareImage& error) {
    throw UsageError(error.what());
  }
}

std::vector<FleetDevice> ReadInventory(const std::string& file) {
  // A wrong file is not read whole.
  const Bytes bytes = ReadInput(file, kLargestInventory + 1);
  if (bytes.size() > kLargestInventory) {
    throw InventoryError(InputName(file) + ": larger than an inventory can be");
  }
  try {
    return ParseInventory(std::string(bytes.begin(), bytes.end()));
  } catch (const InventoryError& error) {
    throw InventoryError(InputName(file) + ": " + error.what());
  }
}

void CheckParallel(int parallel) {
  if (parallel < 1 || parallel > 1024) throw UsageError("--parallel: from 1 to 1024");
}

void CheckReportPath(const std::string& report, bool json) {
  const std::filesystem::path path = transport::PathFromUtf8(report);
  // An empty path means no report is wanted.
  if (report.empty()) return;
  if (transport::IsStandardOutput(path)) {
    if (json) {
      throw UsageError(
          "--json and --report - both print a document on standard output; give "
          "--report a file, or leave out --json");
    }
    return;
  }
  try {
    transport::CheckWritable(path);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("--report: ") + error.what());
  }
}

std::ostream& TableStream(const std::string& report) {
  const bool toStandardOutput =
      !report.empty() && transport::IsStandardOutput(transport::PathFromUtf8(report));
  // Standard output unless the report goes there.
  return toStandardOutput ? std::cerr : std::cout;
}

bool WriteReport(const std::string& file, const Document& report) {
  if (file.empty()) return true;
  const std::filesystem::path path = transport::PathFromUtf8(file);
  // The replace handler puts a replacement character in place of invalid UTF-8 instead of
  // throwing.
  const std::string text = report.dump(2, ' ', false, Document::error_handler_t::replace) + "\n";
  try {
    if (transport::IsStandardOutput(path)) {
      // Flushed first, so text already buffered in std::cout comes before the raw report bytes.
      std::cout.flush();
      transport::WriteStandardOutput(Bytes(text.begin(), text.end()));
    } else {
      transport::WriteFileAtomically(path, Bytes(text.begin(), text.end()));
    }
  } catch (const std::runtime_error& error) {
    std::cerr << "oxlo: " << ErrorText(error) << "\n";
    return false;
  }
  return true;
}

bool& QuietFlag() {
  // A function-local static: one flag for the whole process, set from --quiet.
  static bool quiet = false;
  return quiet;
}

std::ostream& Chatter(std::ostream& out) {
  // A stream with no buffer takes every write and keeps none.
  static std::ostream nowhere(nullptr);
  return QuietFlag() ? nowhere : out;
}

void PrintJson(std::ostream& out, const Document& document) {
  out << document.dump(2, ' ', false, Document::error_handler_t::replace) << "\n";
}

}  // namespace oxlo::cli
