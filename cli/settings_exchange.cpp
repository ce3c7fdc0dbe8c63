/*
 * Runs settings conversations with one device for the command line and turns their outcomes into
 * results or exceptions. Each entry point builds a DeviceExchange with timing from
 * CommandLineTiming and runs it with transport::RunExchange, over the given shared line or a line
 * of its own, then reads its Outcome. ReadFailure and ConcludeChange turn failed outcomes into
 * DeviceError, AcknowledgementLost or the planner's own exception. ChangeDeviceSettings reads the
 * settings first, lets ChangePlanner work out the plan and the diff, and only then runs the write
 * exchange.
 */
#include "cli/settings_exchange.h"

#include "cli/output.h"
#include "protocol/wire/fields.h"
#include "transport/devices/exchange_driver.h"
#include "transport/sockets/endpoint.h"

namespace oxlo::cli {
namespace {

// How long a conversation over a shared line waits for another's discovery
// query before it sends its own.
constexpr std::chrono::milliseconds kShareDiscoveryWait{50};

}  // namespace

ExchangeTiming CommandLineTiming(std::chrono::milliseconds readTimeout,
                                 std::chrono::milliseconds ackTimeout, bool sharedLine) {
  ExchangeTiming timing;
  // The whole read timeout goes to ReadRounds::RoundWait, which derives the per-round wait from
  // it; the acknowledgement wait is used as given.
  timing.readRound = ReadRounds::RoundWait(readTimeout);
  timing.ack = ackTimeout;
  // Over a shared line another device's query may serve this one too.
  if (sharedLine) timing.shareDiscovery = kShareDiscoveryWait;
  return timing;
}

std::string ReadFailure(const DeviceExchange& exchange, bool oversizeReply) {
  const std::string mac = MacToText(exchange.Mac());
  // An oversize reply is reported before anything else, then a second sender, then no read reply
  // at all; only when some reply came are the missing parts listed.
  if (oversizeReply) {
    return mac + " sent a reply larger than " + std::to_string(transport::kReceiveBufferSize) +
           " bytes";
  }
  if (exchange.Outcome() == DeviceExchange::Result::kTwoSenders) {
    return mac + ": " + exchange.SecondSender();
  }
  if (!exchange.AnyReadReply()) return mac + " did not answer the read requests";
  return mac + " did not send: " + JoinWithCommas(exchange.Missing());
}

DeviceSettings ReadDeviceSettings(const MacField& mac, std::chrono::milliseconds timeout,
                                  transport::DeviceLine* line, bool force) {
  DeviceExchange read =
      DeviceExchange::Read(mac, CommandLineTiming(timeout, timeout, line != nullptr));
  read.TolerateSecondSender(force);
  const bool oversize = transport::RunExchange(read, line);
  if (read.Outcome() != DeviceExchange::Result::kRead)
    throw DeviceError(ReadFailure(read, oversize));
  // Held() is dereferenced only after the outcome is known to be kRead.
  return *read.Held();
}

SettingsChange WriteWholeSettings(const MacField& mac, const DeviceSettings& settings,
                                  std::chrono::milliseconds timeout, transport::DeviceLine* line,
                                  bool force) {
  WritePlan plan = PlanWholeWrite(mac, settings);
  // Stored is not yet in use: a lost apply command answered by a late copy
  // of an earlier acknowledgement shows only in the discovery reply.
  plan.confirmShown = settings.network;
  DeviceExchange write = DeviceExchange::Write(
      mac, std::move(plan), CommandLineTiming(timeout, timeout, line != nullptr));
  write.TolerateSecondSender(force);
  const bool oversize = transport::RunExchange(write, line);
  SettingsChange change;
  // ConcludeChange throws on failed outcomes; otherwise `change` carries written and one of
  // notTaken, notInUse or verified, while diff stays empty for a whole write.
  ConcludeChange(write, oversize, change);
  return change;
}

std::string UnverifiedReason(const SettingsChange& change) {
  // notTaken is reported when both lists hold entries.
  if (!change.notTaken.empty()) return "did not take: " + JoinWithCommas(change.notTaken);
  return "stored but not applied: " + JoinWithCommas(change.notInUse);
}

DeviceExchange::Planner ChangePlanner(const MacField& mac, const Document& document, bool dryRun,
                                      const SettingsVet& vet, SettingsChange& change) {
  // document and change are captured by reference, and mac, dryRun and vet by value; the planner
  // is run with the settings just read.
  return [mac, &document, dryRun, vet, &change](const DeviceSettings& held) {
    const DeviceSettings wanted = ApplyDocument(held, document);
    // The vet sees the wanted settings before any plan exists; a throw here ends the change before
    // anything is sent, a dry run included.
    if (vet) vet(held, wanted);
    WritePlan plan = PlanChange(mac, held, wanted);
    // A value in another spelling of what the device holds (a CAN identifier
    // without its leading zeros) changes nothing, and is not listed.
    DeviceSettings sent = held;
    // sent starts as held and takes the wanted values only for the groups the plan sends, so the
    // diff lists exactly what goes out; a filter step copies only the kSlotsPerGroup slots of its
    // own filterGroup.
    for (const PlannedSend& send : plan.sends) {
      switch (send.step->group) {
        case SettingGroup::kNetwork:
          sent.network = wanted.network;
          break;
        case SettingGroup::kOperationMode:
          sent.port = wanted.port;
          break;
        case SettingGroup::kCan:
          sent.can = wanted.can;
          break;
        case SettingGroup::kFilters:
          for (int k = 0; k < kSlotsPerGroup; ++k) {
            sent.filters.Slot(send.step->filterGroup, k) =
                wanted.filters.Slot(send.step->filterGroup, k);
          }
          break;
      }
    }
    change.diff = DiffSettings(held, sent);
    // What it holds was just read: nothing to send, and nothing to confirm.
    change.verified = plan.sends.empty();
    // The sends are cleared only after verified is set, so a dry run that differs reports verified
    // false while its diff still shows what would be sent.
    if (dryRun) plan.sends.clear();
    return plan;
  };
}

void ConcludeChange(const DeviceExchange& exchange, bool oversizeReply, SettingsChange& change) {
  using Result = DeviceExchange::Result;
  const std::string mac = MacToText(exchange.Mac());
  change.written = exchange.Written();
  switch (exchange.Outcome()) {
    case Result::kRefused:
      // kRefused carries the planner's own exception, such as a DocumentError or the vet's
      // refusal, which is rethrown unchanged.
      std::rethrow_exception(exchange.Error());
    case Result::kReadIncomplete:
      throw DeviceError(ReadFailure(exchange, oversizeReply));
    case Result::kNotAcknowledged:
      // A lost acknowledgement throws the AcknowledgementLost subclass, so callers can tell it
      // from other DeviceErrors.
      throw AcknowledgementLost(mac + " did not acknowledge the settings (Connection Lost)");
    case Result::kReadBackIncomplete:
      throw DeviceError("the settings were acknowledged but could not be read back: " +
                        ReadFailure(exchange, oversizeReply));
    case Result::kNotShown:
      throw DeviceError(mac +
                        " took the settings but did not answer the discovery query, which shows "
                        "the ones in use");
    case Result::kTwoSenders:
      throw DeviceError(mac + ": " + exchange.SecondSender() +
                        "; give --force to talk to the first of them only");
    case Result::kNotTaken:
      change.notTaken = exchange.NotTaken();
      break;
    case Result::kNotInUse:
      change.notInUse = exchange.NotInUse();
      break;
    case Result::kVerified:
      change.verified = true;
      break;
    case Result::kRead:  // nothing written: verified when nothing differed
    case Result::kRunning:
    case Result::kCancelled:
      break;
  }
}

SettingsChange ChangeDeviceSettings(const MacField& mac, const Document& document, bool dryRun,
                                    std::chrono::milliseconds readTimeout,
                                    std::chrono::milliseconds ackTimeout,
                                    transport::DeviceLine* line, const SettingsVet& vet,
                                    bool force) {
  // The vet may search on port 2057 itself, so the line is let go between
  // the read and the write.
  const DeviceSettings held = ReadDeviceSettings(mac, readTimeout, line, force);
  SettingsChange change;
  // The planner is called here directly on the settings just read, so the diff is noted and the
  // vet has run before the write exchange is built.
  DeviceExchange write =
      DeviceExchange::Write(mac, ChangePlanner(mac, document, dryRun, vet, change)(held),
                            CommandLineTiming(readTimeout, ackTimeout, line != nullptr));
  write.TolerateSecondSender(force);
  const bool oversize = transport::RunExchange(write, line);
  ConcludeChange(write, oversize, change);
  return change;
}

}  // namespace oxlo::cli
