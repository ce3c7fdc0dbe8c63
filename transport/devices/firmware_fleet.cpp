/*
 * Runs a firmware rollout over many devices, each with a Slot holding its upload driver, comeback
 * watch and sender binding. Post is fed received datagrams and routes firmware replies and
 * discovery answers, by MAC, to the slot of a device that needs an upgrade. Step is called
 * repeatedly. It starts due devices, fails those with a sender conflict, collects upload reports,
 * and judges comebacks. It also sends one discovery query that all watches share. A successful
 * upload moves a device to confirming. Failures and final verdicts end it through
 * Rollout::Finished.
 */
#include "transport/devices/firmware_fleet.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "protocol/wire/conversion_error.h"
#include "protocol/wire/discovery.h"
#include "protocol/wire/fields.h"
#include "protocol/wire/frame.h"
#include "transport/devices/comeback_replies.h"
#include "transport/devices/sender_binding.h"

namespace oxlo::transport {

struct FirmwareFleet::Slot {
  Slot(InterfaceBroadcaster& out, std::uint16_t port) : driver(out, port) {}

  FirmwareDriver driver;
  // The rollout's thread only.
  std::unique_ptr<FirmwareUpload> upload;
  std::optional<ComebackWatch> watch;
  // Kept only while the device is being confirmed.
  ComebackReplies comeback;
  // Atomic, as Acknowledged and AcknowledgedTotal read it without a lock.
  std::atomic<std::uint64_t> acknowledged{0};
  // The last report, which names the message a reply that throws answered.
  FirmwareDriver::Report last;
  // Who answers for the device: the search's sender, else the first reply's.
  SenderBinding senders;
};

FirmwareFleet::FirmwareFleet(Rollout& rollout, InterfaceBroadcaster& out, std::uint16_t port,
                             ImageSource image, Settings settings)
    : rollout_(rollout), out_(out), port_(port), image_(std::move(image)), settings_(settings) {
  const std::vector<Rollout::Entry>& entries = rollout_.Entries();
  slots_.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    slots_.push_back(std::make_unique<Slot>(out_, port_));
    const std::vector<std::string>& senders = entries[i].device.senders;
    // Only the first address the search heard is expected.
    if (!senders.empty()) slots_.back()->senders.Expect({senders.front()});
    // Only devices needing an upgrade are indexed by MAC, so Post ignores replies from the rest.
    if (entries[i].needsUpgrade) by_mac_.emplace(MacKey(entries[i].device.macBytes), i);
  }
}

FirmwareFleet::~FirmwareFleet() {
  // Stops each driver while its slot and upload still exist.
  for (const std::unique_ptr<Slot>& slot : slots_) slot->driver.Stop();
}

void FirmwareFleet::Post(const Datagram& datagram) {
  const std::optional<std::uint8_t> code = AcceptDatagram(datagram.data);
  // Datagrams that fail AcceptDatagram, or carry any code other than firmware reply or discovery,
  // are ignored.
  if (code != code::kFirmwareReply && code != code::kDiscovery) return;
  const std::optional<MacField> mac = MacOf(datagram.data);
  if (!mac) return;
  const auto found = by_mac_.find(MacKey(*mac));
  if (found == by_mac_.end()) return;
  Slot& slot = *slots_[found->second];
  // Once a second sender spoke, nothing moves the device's upload on.
  if (!slot.senders.Take(datagram.sourceAddress) || slot.senders.Conflict()) return;
  // Firmware replies go to the driver with their arrival time. Discovery answers feed the comeback
  // collector.
  if (code == code::kFirmwareReply) {
    slot.driver.PostReply(datagram.data, datagram.arrived);
    return;
  }
  slot.comeback.Take(datagram.data);
}

std::optional<std::string> FirmwareFleet::SenderConflict(std::size_t index) {
  return slots_[index]->senders.Conflict();
}

void FirmwareFleet::Step() {
  RolloutClock::time_point now = RolloutClock::now();
  for (const std::size_t i : rollout_.Due(now)) Start(i);

  bool anyWatching = false;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Rollout::Phase phase = rollout_.At(i).phase;
    if (phase == Rollout::Phase::kUploading || phase == Rollout::Phase::kConfirming) {
      // A conflict fails the device only while it is uploading or confirming.
      if (std::optional<std::string> reason = SenderConflict(i)) {
        Fail(i, std::move(*reason));
        continue;
      }
    }
    if (phase == Rollout::Phase::kUploading) {
      Slot& slot = *slots_[i];
      FirmwareDriver::Report report;
      try {
        // A zero wait polls the driver without blocking Step.
        report = slot.driver.Wait(std::chrono::milliseconds(0));
      } catch (const ConversionError&) {
        // The failing reply answered the message the previous report named, so the error names
        // that message.
        Fail(i, "the reply to " + SentMessageName(slot.last) + " holds no sequence number");
        continue;
      } catch (const std::exception& error) {
        Fail(i, error.what());
        continue;
      }
      slot.last = report;
      slot.acknowledged = report.acknowledged;
      // A report that is Over ends the upload, whether it succeeded or not.
      if (report.Over()) FinishUpload(i, report);
    } else if (phase == Rollout::Phase::kConfirming) {
      Confirm(i, now);
      // Only devices still confirming after Confirm keep the shared query going.
      anyWatching = anyWatching || rollout_.At(i).phase == Rollout::Phase::kConfirming;
    }
  }
  // Every device answers every query, so one query serves every watch.
  now = RolloutClock::now();
  // Example: the first query goes at once. After one sent at t, the next goes no sooner than t
  // plus kAskEvery, and only while some device is confirming.
  if (anyWatching && (!queried_ || now - last_query_ >= ComebackWatch::kAskEvery)) {
    queried_ = true;
    last_query_ = now;
    out_.SendOnEveryInterface(BuildDiscoveryQuery(), port_);
  }
  // Room made by the devices that ended starts the next at once.
  for (const std::size_t i : rollout_.Due(now)) Start(i);
}

void FirmwareFleet::Start(std::size_t index) {
  Slot& slot = *slots_[index];
  if (std::optional<std::string> reason = SenderConflict(index)) {
    Fail(index, std::move(*reason));
    return;
  }
  try {
    // A throw from image_() or from building the upload fails only this device.
    slot.upload = std::make_unique<FirmwareUpload>(rollout_.At(index).device.macBytes, image_(),
                                                   settings_.timeouts);
  } catch (const std::exception& error) {
    Fail(index, error.what());
    return;
  }
  // A send that throws comes out of the driver's next Wait().
  slot.driver.Start(*slot.upload);
}

void FirmwareFleet::FinishUpload(std::size_t index, const FirmwareDriver::Report& report) {
  Slot& slot = *slots_[index];
  // The driver was started with a reference to upload, so it is stopped before upload is reset.
  slot.driver.Stop();
  slot.upload.reset();
  if (report.state != FirmwareUpload::kSucceeded) {
    const std::string reason = FailureReason(report);
    // A failure with no reason still gets one.
    Fail(index, reason.empty() ? std::string("the upload failed") : reason);
    return;
  }
  rollout_.Uploaded(index);
  slot.comeback.Start();
  // The watch starts now, expecting the rollout's version within backWithin.
  slot.watch.emplace(rollout_.Options().version, RolloutClock::now(), settings_.backWithin);
}

void FirmwareFleet::Fail(std::size_t index, std::string reason) {
  Slot& slot = *slots_[index];
  slot.driver.Stop();
  slot.upload.reset();
  // Ends comeback collection too, in case the device failed while confirming.
  slot.comeback.End();
  rollout_.Finished(index, RolloutResult::kFailed, std::move(reason), {}, RolloutClock::now());
}

void FirmwareFleet::Confirm(std::size_t index, RolloutClock::time_point now) {
  Slot& slot = *slots_[index];
  ComebackWatch& watch = *slot.watch;
  const ComebackWatch::Verdict verdict = slot.comeback.JudgeInto(watch, now);
  // While waiting, the device stays confirming and nothing ends.
  if (verdict == ComebackWatch::Verdict::kWaiting) return;
  slot.comeback.End();
  const bool confirmed = verdict == ComebackWatch::Verdict::kConfirmed;
  // Confirmed devices finish with no reason. Failed ones get the watch's reason. Both carry the
  // version seen.
  rollout_.Finished(index, confirmed ? RolloutResult::kUpgraded : RolloutResult::kFailed,
                    confirmed ? std::string() : watch.Reason(), watch.VersionSeen(), now);
}

void FirmwareFleet::Stop() {
  rollout_.Stop();
}

std::uint64_t FirmwareFleet::Acknowledged(std::size_t index) const {
  // at() throws for an index out of range.
  return slots_.at(index)->acknowledged.load();
}

std::uint64_t FirmwareFleet::AcknowledgedTotal() const {
  std::uint64_t total = 0;
  for (const std::unique_ptr<Slot>& slot : slots_) total += slot->acknowledged.load();
  return total;
}

std::optional<RolloutClock::time_point> FirmwareFleet::ConfirmDeadline(std::size_t index) const {
  // A deadline exists only while the device is confirming and its watch is set.
  if (rollout_.At(index).phase != Rollout::Phase::kConfirming) return std::nullopt;
  const std::optional<ComebackWatch>& watch = slots_.at(index)->watch;
  if (!watch) return std::nullopt;
  return watch->Deadline();
}

}  // namespace oxlo::transport
