// What several subcommands share: the search, the inventory and report
// files, and the texts of their common options.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/inventory.h"
#include "protocol/network/diagnosis.h"
#include "protocol/settings/settings_document.h"
#include "protocol/wire/bytes.h"
#include "transport/files/files.h"

namespace oxlo::cli {

inline constexpr const char* kMacHelp = "MAC address of the device, like 02-00-00-00-00-01";
inline constexpr const char* kInterfaceHelp = "Search on this network interface only, like eth0";

// Searches by broadcast (or asks the host `ip`, when not empty) on every
// interface or only `interface`, and waits `timeout` for replies. An
// interface that is not up is bad usage.
std::vector<SeenDevice> SearchDevices(
    const std::string& interface, const std::string& ip, double timeout,
    std::size_t* ignored = nullptr,
    std::optional<std::chrono::microseconds>* lastArrival = nullptr);

// On stderr, when the search's list was full: how many devices it shows and
// how many more replies it ignored ("oxlo: list full: ..."); nothing otherwise.
void NoteListFull(std::size_t shown, std::size_t ignored);

// Up to `limit` bytes of the file a command reads, or of standard input when
// it is named `-`. Throws std::runtime_error naming the file.
Bytes ReadInput(const std::string& file, std::size_t limit);
// How messages name that input: the file, or "standard input".
std::string InputName(const std::string& file);

// The firmware image a command sends; `-` reads standard input. One that
// cannot be read throws as any file that cannot be read (exit 1); one no
// device can take, empty or too large, is bad usage (UsageError, exit 2).
transport::ImageFile OpenImageArgument(const std::string& file);

// An inventory file read with bounded work; throws InventoryError naming the file.
std::vector<FleetDevice> ReadInventory(const std::string& file);

// --parallel: 1 to 1024.
void CheckParallel(int parallel);

// The report is written at the end; a path it cannot go to is known before
// anything is sent (std::runtime_error, exit 1, as any file that cannot be
// written). `-` makes the report standard output's one document, so --json,
// a second one, is bad usage with it.
void CheckReportPath(const std::string& report, bool json);
// Where the table goes: standard error when the report has standard output.
std::ostream& TableStream(const std::string& report);
// Writes the report where --report names, replacing a file whole or adding
// to standard output; says on stderr why it could not.
bool WriteReport(const std::string& path, const Document& report);

// --quiet, which every command takes: no progress, notices or line saying
// the command succeeded. What it was asked to print (a list, a document, a
// table, JSON), warnings and errors still come.
bool& QuietFlag();
// Where such chatter goes: `out`, or nowhere with --quiet.
std::ostream& Chatter(std::ostream& out);

// A JSON document, indented, with text cut inside a character replaced.
void PrintJson(std::ostream& out, const Document& document);

}  // namespace oxlo::cli
