#include "cli/firmware_transfer.h"

#include <algorithm>
#include <thread>

#include "protocol/wire/conversion_error.h"
#include "protocol/wire/discovery.h"
#include "protocol/wire/frame.h"
#include "transport/devices/comeback_replies.h"
#include "transport/devices/device_line.h"
#include "transport/devices/firmware_driver.h"

namespace oxlo::cli {
namespace {

// How often the progress is redrawn while the upload runs.
constexpr std::chrono::milliseconds kProgressEvery{100};
// How often the comeback watch looks at what came.
constexpr std::chrono::milliseconds kWatchEvery{20};

// Why the conversation must end: a second sender with the MAC, unless the
// operator told to go on with the first.
using SenderCheck = std::function<std::optional<std::string>()>;

// Runs the upload to its end; says why it failed.
std::string Drive(FirmwareUpload& upload, transport::FirmwareDriver& driver,
                  UploadProgress& progress, const SenderCheck& conflict) {
  transport::FirmwareDriver::Report report;
  driver.Start(upload);
  try {
    do {
      report = driver.Wait(kProgressEvery);
      progress.Update(report.acknowledged);
      if (std::optional<std::string> reason = conflict()) return *reason;
    } while (!report.Over());
  } catch (const ConversionError&) {
    return "the reply to " + transport::SentMessageName(report) + " holds no sequence number";
  }
  return transport::FailureReason(report);
}

// Asks until the watch has its verdict.
std::optional<std::string> WaitForComeback(ComebackWatch& watch, transport::ComebackReplies& seen,
                                           transport::InterfaceBroadcaster& out,
                                           const SenderCheck& conflict) {
  RolloutClock::time_point nextAsk = RolloutClock::now();
  for (;;) {
    if (std::optional<std::string> reason = conflict()) return reason;
    const RolloutClock::time_point now = RolloutClock::now();
    if (now >= nextAsk) {
      out.SendOnEveryInterface(BuildDiscoveryQuery(), kDevicePort);
      nextAsk = now + ComebackWatch::kAskEvery;
    }
    const ComebackWatch::Verdict verdict = seen.JudgeInto(watch, RolloutClock::now());
    if (verdict != ComebackWatch::Verdict::kWaiting) return std::nullopt;
    std::this_thread::sleep_for(kWatchEvery);
  }
}

}  // namespace

TransferResult SendFirmware(const MacField& mac, transport::ImageFile& image,
                            const FirmwareTimeouts& timeouts, UploadProgress& progress,
                            const std::optional<ComebackCheck>& comeback,
                            const std::function<void()>& waiting, TransferWiring wiring,
                            bool force) {
  std::optional<transport::EveryInterface> interfaces;
  if (wiring.out == nullptr) {
    const std::vector<std::string> local = transport::LocalAddresses();
    if (local.empty()) {
      throw std::runtime_error("no network interface with an IPv4 address to send from");
    }
    wiring.out = &interfaces.emplace(local);
  }
  transport::FirmwareDriver driver(*wiring.out, kDevicePort);
  transport::ComebackReplies seen;
  // After the driver and the versions, so its receiving thread stops first.
  std::optional<transport::DeviceSession> session;
  const std::vector<std::uint8_t> codes{code::kFirmwareReply, code::kDiscovery};
  if (wiring.line != nullptr) {
    session.emplace(*wiring.line, mac, codes);
  } else {
    session.emplace(mac, codes);
  }
  // With the system's stamp: a reply that waited in the socket while the
  // receiving thread sent the next message is no answer to it.
  session->SetReplySink([&driver, &seen, &session, force](const transport::Datagram& reply) {
    // Once a second sender spoke, no reply moves the upload on: the next
    // chunk waits for the check that fails it.
    if (!force && session->SenderConflict()) return;
    if (reply.data[kCodeOffset] == code::kFirmwareReply) {
      driver.PostReply(reply.data, reply.arrived);
    } else {
      seen.Take(reply.data);
    }
  });
  session->Open();
  const SenderCheck conflict = [&session, force]() -> std::optional<std::string> {
    if (force) return std::nullopt;
    std::optional<std::string> reason = session->SenderConflict();
    if (reason) *reason += "; give --force to send to the first of them only";
    return reason;
  };

  FirmwareUpload upload(
      mac, [&image](std::span<std::uint8_t> buffer) { return image.Read(buffer); }, timeouts);
  TransferResult result;
  progress.Update(0);
  try {
    result.failure = Drive(upload, driver, progress, conflict);
  } catch (...) {
    driver.Stop();
    progress.Finish();  // the error goes on a line of its own
    throw;
  }
  driver.Stop();
  progress.Finish();
  result.succeeded = upload.State() == FirmwareUpload::kSucceeded;
  if (std::optional<std::string> reason = conflict(); reason && result.succeeded) {
    result.succeeded = false;
    result.failure = *reason;
  }
  if (!result.succeeded || !comeback) return result;

  // Only what the device says after it took the image tells of the new firmware.
  seen.Start();
  ComebackWatch watch(comeback->version, RolloutClock::now(), comeback->within);
  if (waiting) waiting();
  if (std::optional<std::string> reason = WaitForComeback(watch, seen, *wiring.out, conflict)) {
    result.succeeded = false;
    result.failure = *reason;
    return result;
  }
  result.succeeded = watch.Current() == ComebackWatch::Verdict::kConfirmed;
  result.failure = watch.Reason();
  return result;
}

}  // namespace oxlo::cli
