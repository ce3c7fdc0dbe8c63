/*
 * Turns the operator's raw argument text into checked values for the subcommands: a MAC as bytes
 * plus device-list text, an IPv4 address in canonical form, seconds as whole milliseconds within a
 * range, and bounded printable text. Every rejected value throws UsageError naming the option and
 * the accepted form. SecondsArgument is the shared range check behind the time options.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "protocol/settings/address_check.h"
#include "protocol/wire/fields.h"

namespace oxlo::cli {

MacArgument ParseMacArgument(const std::string& text) {
  const std::optional<MacField> bytes = ParseMacText(text);
  if (!bytes) throw UsageError("'" + text + "' is not a MAC address (like 00-1A-2B-3C-4D-5E)");
  // Every device on the segment would take a message to the broadcast or a
  // group MAC as its own, and none has the zero MAC.
  const MacField& mac = *bytes;
  const bool zero = std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; });
  const bool broadcast =
      std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0xFF; });
  // Bit 0 of the first byte marks a group address, so 01-00-5E-00-00-01 is refused; broadcast also
  // has that bit but is tested first so the message calls it broadcast.
  if (zero || broadcast || (mac[0] & 0x01) != 0) {
    throw UsageError("'" + text + "' is " +
                     (zero        ? "the zero MAC"
                      : broadcast ? "the broadcast MAC"
                                  : "a multicast MAC (the lowest bit of its first byte is set)") +
                     ", not one device's");
  }
  // The text is rebuilt by MacToText, so 00:1a:2b:3c:4d:5e comes back as 00-1A-2B-3C-4D-5E.
  return {MacToText(mac), mac};
}

std::string AddressArgument(const std::string& option, const std::string& text) {
  const std::optional<std::string> canonical = CanonicalAddressText(text);
  if (!canonical) {
    throw UsageError(option + ": '" + text + "' is not an IPv4 address (four numbers 0-255)");
  }
  return *canonical;
}

std::string HostAddressArgument(const std::string& option, const std::string& text) {
  const std::optional<std::string> canonical = CanonicalAddressText(text);
  // Both checks read the operator's raw text; only the canonical form is returned.
  if (!canonical || !CheckHostAddressText(text)) {
    throw UsageError(option + ": '" + text + "' is not a device address");
  }
  return *canonical;
}

namespace {

// Seconds from `lowest` to `highest`, as whole milliseconds; the message
// names the option and exactly that range.
std::chrono::milliseconds SecondsArgument(const std::string& option, double seconds, double lowest,
                                          double highest) {
  // Written as a negation so a NaN, which fails every comparison, is refused too.
  if (!(seconds >= lowest && seconds <= highest)) {
    std::ostringstream range;
    range << option << " must be " << lowest << " to " << highest << " seconds";
    throw UsageError(range.str());
  }
  return Milliseconds(seconds);
}

// Below one millisecond a wait would be no wait at all.
constexpr double kShortestWait = 0.001;

}  // namespace

void CheckTimeout(double seconds, const std::string& option) {
  // The milliseconds are discarded; only the throw matters here.
  SecondsArgument(option, seconds, kShortestWait, 3600);
}

std::chrono::milliseconds Milliseconds(double seconds) {
  // llround rounds to the nearest millisecond, so 0.0014 s becomes 1 ms.
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::chrono::milliseconds ReplyWaitArgument(const std::string& option, double seconds,
                                            std::chrono::milliseconds longest) {
  // The upper bound is `longest` in seconds: 30000 ms gives 30.0.
  return SecondsArgument(option, seconds, kShortestWait,
                         std::chrono::duration<double>(longest).count());
}

std::string FixedTextArgument(const std::string& option, const std::string& text,
                              std::size_t width) {
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
    // The unsigned cast makes UTF-8 bytes compare as 0x80 or more, so they are refused rather than
    // read as negative.
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  if (text.empty() || text.size() > width || !printable) {
    throw UsageError(option + " must be 1 to " + std::to_string(width) +
                     " printable ASCII characters");
  }
  return text;
}

std::chrono::milliseconds BackWithinArgument(double seconds) {
  // Its floor is one second, not kShortestWait.
  return SecondsArgument("--back-within", seconds, 1, 3600);
}

}  // namespace oxlo::cli
