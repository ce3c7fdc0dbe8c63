/*
 * Runs the firmware subcommand. It first checks the time-outs, the optional version and the image,
 * then hands the image to SendFirmware. Progress goes to stderr, and with --version there is a
 * comeback check that waits up to --back-within for the device to report that version. The result
 * is printed as JSON or as a sentence on stdout. A failure is written into the JSON first and then
 * thrown as Failure, so the JSON appears even when the command fails. Without --version, success
 * only means that the device took the image.
 */
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/arguments.h"
#include "cli/commands/shared.h"
#include "cli/commands/subcommands.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/firmware_transfer.h"
#include "cli/upload_progress.h"
#include "protocol/wire/fields.h"
#include "transport/files/files.h"

namespace oxlo::cli {
namespace {

struct FirmwareOptions {
  std::string mac;
  std::string image;
  double dataTimeout = 4;  // seconds, as every time-out
  // ReplyWaitArgument checks each of these against kDataReplyTimeout and kEndReplyTimeout; the
  // help names 4 and 41 seconds as both the default and the most.
  double endTimeout = 41;
  // The version the device must report once it is back; none: not waited for.
  std::optional<std::string> version;
  // This is checked by BackWithinArgument even when no --version is given; the help allows 1 to
  // 3600 seconds.
  double backWithin = 180;
  bool json = false;
  bool force = false;
};

void Firmware(const FirmwareOptions& options) {
  const MacArgument mac = ParseMacArgument(options.mac);
  FirmwareTimeouts timeouts;
  // Every argument is checked before the image is opened, and all of them before SendFirmware, so
  // bad usage sends nothing.
  timeouts.data = ReplyWaitArgument("--data-timeout", options.dataTimeout, kDataReplyTimeout);
  timeouts.end = ReplyWaitArgument("--end-timeout", options.endTimeout, kEndReplyTimeout);
  std::optional<ComebackCheck> comeback;
  const std::chrono::milliseconds within = BackWithinArgument(options.backWithin);
  if (options.version) {
    // FixedTextArgument checks the given version against kVersionWidth.
    comeback =
        ComebackCheck{FixedTextArgument("--version", *options.version, kVersionWidth), within};
  }
  // The image is opened before anything is sent; the footer lists an empty image or one of 2 GiB
  // or more as bad usage, and nothing is sent then.
  transport::ImageFile image = OpenImageArgument(options.image);
  // Progress and notices go to stderr: stdout holds the result alone.
  UploadProgress progress(Chatter(std::cerr), StandardErrorIsTerminal(), image.Size());
  // This reads comeback->version, so it relies on a comeback check being present whenever
  // SendFirmware calls it.
  const auto waiting = [&] {
    Chatter(std::cerr) << "The device took the image; waiting up to "
                       << std::chrono::duration<double>(within).count()
                       << " s for it to report version " << comeback->version << "\n"
                       << std::flush;
  };
  // options.force lets the transfer go on when a second sender answers with the MAC, trusting only
  // the address that answered first.
  const TransferResult result =
      SendFirmware(mac.bytes, image, timeouts, progress, comeback, waiting, {}, options.force);
  // Versions travel as 8-bit text.
  const std::string failure =
      result.succeeded ? ""
                       : "Updating firmware was failed" +
                             (result.failure.empty() ? "" : ": " + Latin1ToUtf8(result.failure));
  if (options.json) {
    Document report = {{"mac", mac.text},
                       {"image", InputName(options.image)},
                       {"bytes", image.Size()},
                       {"succeeded", result.succeeded},
                       {"version", comeback && result.succeeded ? Document(comeback->version)
                                                                : Document(nullptr)}};
    if (!failure.empty()) report["reason"] = failure;
    PrintJson(std::cout, report);
  }
  // This is thrown after the JSON is printed, so a script gets both the report and the failing
  // exit status.
  if (!failure.empty()) throw Failure(failure);
  if (options.json) return;
  if (comeback) {
    Chatter(std::cout) << "Updating firmware was successful: the device reports version "
                       << comeback->version << "\n";
  } else {
    Chatter(std::cout)
        << "Updating firmware was successful (not confirmed: give --version to wait for "
           "the device to report it)\n";
  }
}

}  // namespace

void AddFirmware(CLI::App& parent) {
  const auto options = std::make_shared<FirmwareOptions>();
  CLI::App* f = parent.add_subcommand("firmware", "Upload a firmware image to a device");
  f->add_option("mac", options->mac, kMacHelp)->required();
  f->add_option("image", options->image, "Firmware image file; - reads standard input")->required();
  f->add_option("--data-timeout", options->dataTimeout,
                "Seconds to wait for each chunk's reply (default and most 4)");
  f->add_option("--end-timeout", options->endTimeout,
                "Seconds to wait for the final reply (default and most 41)");
  f->add_option("--version", options->version,
                "Wait for the device to come back reporting this firmware version");
  f->add_option("--back-within", options->backWithin,
                "Seconds the device may take to come back with --version, 1 to 3600 (default 180)");
  f->add_flag("--json", options->json,
              "Print the result as JSON: succeeded, the version confirmed (null without "
              "--version), the reason of a failure");
  f->add_flag("--force", options->force,
              "Go on when a second sender answers with the device's MAC (a twin or an "
              "impostor), trusting only the address that answered first");
  f->footer(
      "Exit status: 0 when the device took the image (and, with --version, reports that\n"
      "version again), 1 when it refused it, did not answer, came back with another\n"
      "version or not in time, or the image cannot be read, 2 for bad usage or an image\n"
      "no device can take (empty, or 2 GiB or more): nothing is sent then.");
  f->callback([options] { Firmware(*options); });
}

}  // namespace oxlo::cli
