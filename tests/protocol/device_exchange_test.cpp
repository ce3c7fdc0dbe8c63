// The settings conversation with one device, driven on a virtual clock
// against a small device: the pacing of what goes, the rounds that ask
// again, and each way a write can end.
#include "protocol/conversation/device_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "protocol/wire/can_messages.h"
#include "protocol/wire/device_side.h"
#include "protocol/wire/frame.h"
#include "protocol/wire/settings_messages.h"
#include "tests/support/sample_settings.h"

namespace oxlo {
namespace {

using std::chrono::milliseconds;
using testing::kMac;
using testing::RepliesOf;
using testing::SampleSettings;
using Time = DeviceExchange::Time;
using Result = DeviceExchange::Result;

// Answers reads from what it stores; stores settings messages; runs what it
// stores once the apply command comes, and shows that in its discovery reply.
struct Device {
  // Reads and discovery answer differently: read replies are built from stored, which settings
  // messages change, while the discovery reply shows running, which only the apply command
  // replaces with stored.
  DeviceSettings stored = SampleSettings();
  DeviceSettings running = SampleSettings();
  std::set<std::uint8_t> silentCodes;  // read requests it never answers
  int silentRounds = 0;                // ... or only after this many asks
  bool acknowledges = true;
  bool appliesOnCommand = true;  // false: stores, acknowledges, runs the old
  bool storesCan = true;
  bool answersDiscovery = true;
  // Counts asks per request code, silent or not, so silentRounds applies to each code separately.
  std::map<std::uint8_t, int> asked;

  // Short messages are commands (apply or a read request); longer ones are discovery or settings
  // messages. The returned list is what the device sends back, often empty.
  std::vector<Bytes> Handle(ByteView message) {
    const std::uint8_t c = message[kCodeOffset];
    if (message.size() == kShortCommandSize) {
      if (c == code::kApply) {
        if (appliesOnCommand) running = stored;
        if (acknowledges) return {BuildApplyAck(kMac)};
        return {};
      }
      // The count rises before the test, so with silentRounds 1 the first ask of each code is lost
      // and the second is answered.
      if (++asked[c] <= silentRounds || silentCodes.count(c) != 0) return {};
      // Matches the request code to its kind and answers with the reply at that kind's index in
      // RepliesOf, so that list must follow the kind order.
      for (int k = 0; k < kReadRequestKindCount; ++k) {
        const auto kind = static_cast<ReadRequestKind>(k);
        if (RequestCode(kind) == c)
          return {RepliesOf(kMac, stored).at(static_cast<std::size_t>(k))};
      }
      return {};
    }
    if (c == code::kDiscovery) {
      if (!answersDiscovery) return {};
      DeviceIdentity shown;
      shown.mac = kMac;
      // Showing running rather than stored is what lets a stored-only rename come out as not in
      // use.
      shown.ip = running.network.address;
      shown.name = running.network.name;
      return {BuildDiscoveryReply(shown)};
    }
    if (c == code::kNetwork) {
      stored.network = *ParseNetworkReply(message).Complete();
    } else if (c == code::kOpMode) {
      stored.port = *ParseOpModeReply(message).Complete();
    } else if (c == code::kCan) {
      // With storesCan false the CAN message is dropped silently, so the read-back still holds the
      // old CAN settings.
      if (storesCan) stored.can = *ParseCanSettings(message);
    } else if (const auto group = ParseFilterGroup(message)) {
      for (std::size_t s = 0; s < group->slots.size(); ++s) {
        // Group number times kSlotsPerGroup plus the slot gives the flat filter index the group's
        // slots overwrite.
        stored.filters.entries[static_cast<std::size_t>(group->group) * kSlotsPerGroup + s] =
            group->slots[s];
      }
    }
    return {};
  }
};

// One record per message the exchange handed out: when it left on the virtual clock, its code, and
// what it told the driver to forget.
struct Sent {
  milliseconds at;
  std::uint8_t code;
  Outgoing::Forget forget;
};

// Runs the exchange to its end; the device answers at once.
std::vector<Sent> Drive(DeviceExchange& exchange, Device& device, milliseconds* endedAt = nullptr) {
  // The virtual clock starts at the epoch; every recorded time is relative to it.
  const Time start{};
  Time now = start;
  std::vector<Sent> sent;
  std::deque<Bytes> inbox;
  exchange.Start(now);
  // The guard turns an exchange that never ends into a failed expectation instead of a hung test.
  for (int guard = 0; !exchange.Done() && guard < 100000; ++guard) {
    // Forgetting is applied before the message reaches the device, so only replies queued earlier
    // are dropped and the replies to this message still arrive.
    while (std::optional<Outgoing> out = exchange.Poll(now)) {
      if (out->forget == Outgoing::Forget::kEverything) inbox.clear();
      if (out->forget == Outgoing::Forget::kCode) {
        std::erase_if(inbox, [&](const Bytes& d) { return d[kCodeOffset] == out->forgetCode; });
      }
      sent.push_back({std::chrono::duration_cast<milliseconds>(now - start),
                      out->message[kCodeOffset], out->forget});
      for (Bytes& reply : device.Handle(out->message)) inbox.push_back(std::move(reply));
    }
    // Only one reply goes in per pass, so sends it makes due are polled before the next reply is
    // delivered.
    if (!inbox.empty()) {
      exchange.OnDatagram(inbox.front(), now);
      inbox.pop_front();
      continue;
    }
    // Nothing queued and no wake time means the exchange waits for nothing more; leaving avoids
    // spinning until the guard runs out.
    if (exchange.WakeAt() == Time::max()) break;
    // Jumps the clock to the next wake time; max keeps a past wake time from moving it backwards.
    now = std::max(now, exchange.WakeAt());
  }
  if (endedAt != nullptr) *endedAt = std::chrono::duration_cast<milliseconds>(now - start);
  return sent;
}

std::vector<std::uint8_t> Codes(const std::vector<Sent>& sent) {
  std::vector<std::uint8_t> codes;
  for (const Sent& s : sent) codes.push_back(s.code);
  return codes;
}

// Network, operation mode, CAN, then filter groups 1 to 8: the order of one full read round.
const std::vector<std::uint8_t> kElevenRequests{'N', 'O', 'C', 1, 2, 3, 4, 5, 6, 7, 8};

// A 500 ms read round and a 5000 ms acknowledgement wait; the round and timeout arithmetic in the
// tests below uses these.
ExchangeTiming Timing() {
  ExchangeTiming timing;
  timing.readRound = milliseconds(500);
  timing.ack = milliseconds(5000);
  return timing;
}

TEST(DeviceExchangeRead, ElevenRequestsWithTheDevicesPausesThenWhatItHolds) {
  Device device;
  DeviceExchange read = DeviceExchange::Read(kMac, Timing());
  const std::vector<Sent> sent = Drive(read, device);
  EXPECT_EQ(Codes(sent), kElevenRequests);
  std::vector<long> at;
  for (const Sent& s : sent) at.push_back(static_cast<long>(s.at.count()));
  // CAN and filter group 1 both leave at 20, so the CAN request is followed by no pause; after
  // that each group waits 20 ms.
  EXPECT_EQ(at, (std::vector<long>{0, 10, 20, 20, 40, 60, 80, 100, 120, 140, 160}));
  EXPECT_EQ(read.Outcome(), Result::kRead);
  EXPECT_EQ(read.Held(), SampleSettings());
  EXPECT_FALSE(read.Written());
}

TEST(DeviceExchangeRead, AsksAgainOnlyForWhatIsMissingAndNamesWhatNeverCame) {
  struct Case {
    const char* what;
    std::set<std::uint8_t> silent;
    int silentRounds;
    Result result;
    std::vector<std::uint8_t> codes;
    std::vector<std::string> missing;
    bool anyReply;
  };
  std::vector<std::uint8_t> twice = kElevenRequests;
  twice.insert(twice.end(), kElevenRequests.begin(), kElevenRequests.end());
  // First case: every code's first ask is lost, so the whole round goes twice. Second: CAN and
  // group 3 never answer, so each of the three rounds asking again sends just those two. Third:
  // nothing ever answers, so its codes are not checked.
  const Case cases[] = {
      {"the first round lost", {}, 1, Result::kRead, twice, {}, true},
      {"CAN and group 3 never",
       {'C', 3},
       0,
       Result::kReadIncomplete,
       {'N', 'O', 'C', 1, 2, 3, 4, 5, 6, 7, 8, 'C', 3, 'C', 3, 'C', 3},
       {"CAN settings", "filter group 3"},
       true},
      {"silent",
       {'N', 'O', 'C', 1, 2, 3, 4, 5, 6, 7, 8},
       0,
       Result::kReadIncomplete,
       {},
       {},
       false},
  };
  for (const Case& c : cases) {
    Device device;
    device.silentCodes = c.silent;
    device.silentRounds = c.silentRounds;
    DeviceExchange read = DeviceExchange::Read(kMac, Timing());
    milliseconds ended{};
    const std::vector<Sent> sent = Drive(read, device, &ended);
    EXPECT_EQ(read.Outcome(), c.result) << c.what;
    if (!c.codes.empty()) {
      EXPECT_EQ(Codes(sent), c.codes) << c.what;
    }
    if (c.result == Result::kReadIncomplete) {
      // AnyReadReply tells a silent device from one that answered in part; Missing is only
      // compared when something came.
      EXPECT_EQ(read.AnyReadReply(), c.anyReply) << c.what;
      if (c.anyReply) {
        EXPECT_EQ(read.Missing(), c.missing) << c.what;
      }
      // Four rounds, each waited out after its last request and pause.
      EXPECT_GE(ended, milliseconds(4 * 500)) << c.what;
      // The upper bound allows less than 200 ms of pauses per round on top of the four 500 ms
      // waits.
      EXPECT_LT(ended, milliseconds(4 * 500 + 4 * 200)) << c.what;
    }
  }
}

TEST(DeviceExchangeRead, UnpacedReadsGoAtOnce) {
  Device device;
  ExchangeTiming timing = Timing();
  timing.pacedReads = false;
  DeviceExchange read = DeviceExchange::Read(kMac, timing);
  // Without pacing, every request of the round leaves at time 0.
  for (const Sent& s : Drive(read, device)) EXPECT_EQ(s.at, milliseconds(0));
}

// Differs from the sample only in the CAN identifier and one filter entry, so a plan from the
// sample writes just the CAN message and one filter group.
DeviceSettings Changed() {
  DeviceSettings wanted = SampleSettings();
  wanted.can.id = "00000ABC";
  wanted.filters.entries[9].id = "000000AA";  // group 3 (code 3)
  return wanted;
}

TEST(DeviceExchangeChange, WritesOnlyWhatDiffersThenAppliesAndReadsBack) {
  Device device;
  DeviceExchange change = DeviceExchange::Change(
      kMac, [](const DeviceSettings& held) { return PlanChange(kMac, held, Changed()); }, Timing());
  const std::vector<Sent> sent = Drive(change, device);
  std::vector<std::uint8_t> codes = kElevenRequests;
  // After the first read: the CAN message, filter group 3 and the apply command, then a full
  // read-back round.
  codes.insert(codes.end(), {'C', 3, 'A'});
  codes.insert(codes.end(), kElevenRequests.begin(), kElevenRequests.end());
  EXPECT_EQ(Codes(sent), codes);
  ASSERT_EQ(change.Outcome(), Result::kVerified);
  EXPECT_TRUE(change.Written());
  EXPECT_EQ(change.HeldBefore(), SampleSettings());
  EXPECT_EQ(change.Held(), Changed());
  ASSERT_EQ(change.Sent().size(), 2u);
  // The filter group waits its pace after the CAN message; the apply command follows at once.
  EXPECT_EQ(sent[12].at - sent[11].at, kFilterGroupPace);
  EXPECT_EQ(sent[13].at, sent[12].at);
  // Only an acknowledgement after the apply command counts, and only
  // replies after the read-back asked.
  EXPECT_EQ(sent[13].forget, Outgoing::Forget::kCode);
  EXPECT_EQ(sent[14].forget, Outgoing::Forget::kEverything);
}

TEST(DeviceExchangeChange, EachWayAWriteEnds) {
  struct Case {
    const char* what;
    std::function<void(Device&)> device;
    std::function<DeviceSettings()> wanted;
    Result result;
    std::vector<std::string> parts;
  };
  const auto renamed = [] {
    DeviceSettings wanted = SampleSettings();
    wanted.network.name = "Presse Nord";
    return wanted;
  };
  // Nothing differing ends as a plain read; a dropped CAN message is named as not taken; a rename
  // is checked through discovery, so storing without applying or never answering discovery each
  // end differently.
  const Case cases[] = {
      {"nothing differs", [](Device&) {}, SampleSettings, Result::kRead, {}},
      {"CAN not stored",
       [](Device& d) { d.storesCan = false; },
       Changed,
       Result::kNotTaken,
       {"CAN settings"}},
      {"no acknowledgement",
       [](Device& d) { d.acknowledges = false; },
       Changed,
       Result::kNotAcknowledged,
       {}},
      {"renamed and running it", [](Device&) {}, renamed, Result::kVerified, {}},
      {"renamed, stored only",
       [](Device& d) { d.appliesOnCommand = false; },
       renamed,
       Result::kNotInUse,
       {"name"}},
      {"renamed, no discovery reply",
       [](Device& d) { d.answersDiscovery = false; },
       renamed,
       Result::kNotShown,
       {}},
  };
  for (const Case& c : cases) {
    Device device;
    c.device(device);
    const DeviceSettings wanted = c.wanted();
    DeviceExchange change = DeviceExchange::Change(
        kMac, [&](const DeviceSettings& held) { return PlanChange(kMac, held, wanted); }, Timing());
    milliseconds ended{};
    const std::vector<Sent> sent = Drive(change, device, &ended);
    EXPECT_EQ(change.Outcome(), c.result) << c.what;
    const std::vector<std::string>& parts =
        c.result == Result::kNotInUse ? change.NotInUse() : change.NotTaken();
    EXPECT_EQ(parts, c.parts) << c.what;
    // Only the case with nothing to change writes nothing.
    EXPECT_EQ(change.Written(), c.result != Result::kRead) << c.what;
    if (c.result == Result::kNotAcknowledged) {
      // With no acknowledgement, the exchange ends exactly timing.ack after the last message it
      // sent.
      EXPECT_EQ(ended - sent.back().at, milliseconds(5000)) << c.what;
    }
    if (c.result == Result::kNotShown) {
      const std::vector<std::uint8_t> codes = Codes(sent);
      // Discovery is asked four times before the change counts as not shown.
      EXPECT_EQ(std::count(codes.begin(), codes.end(), code::kDiscovery), 4) << c.what;
    }
  }
}

TEST(DeviceExchangeChange, APlannerThatRefusesEndsItBeforeAnythingIsWritten) {
  Device device;
  DeviceExchange change = DeviceExchange::Change(
      kMac, [](const DeviceSettings&) -> WritePlan { throw std::invalid_argument("no"); },
      Timing());
  // The planner runs only after the first read, so its exception leaves the eleven read requests
  // as the only sends.
  EXPECT_EQ(Codes(Drive(change, device)), kElevenRequests);
  EXPECT_EQ(change.Outcome(), Result::kRefused);
  // Error keeps the planner's own exception, so its type survives to the caller.
  EXPECT_THROW(std::rethrow_exception(change.Error()), std::invalid_argument);
}

TEST(DeviceExchangeWrite, AGivenLimitEndsTheReadBackWhateverTheRounds) {
  Device device;
  device.silentCodes = {'C'};
  ExchangeTiming timing = Timing();
  timing.readRound = milliseconds(1000);
  // A 1000 ms round would allow four rounds; the 5000 ms limit ends the read-back sooner.
  timing.confirmLimit = milliseconds(5000);
  DeviceExchange write = DeviceExchange::Write(kMac, PlanWholeWrite(kMac, Changed()), timing);
  milliseconds ended{};
  const std::vector<Sent> sent = Drive(write, device, &ended);
  EXPECT_EQ(write.Outcome(), Result::kReadBackIncomplete);
  EXPECT_EQ(write.Missing(), std::vector<std::string>{"CAN settings"});
  // The first read-back round ends 160 ms after the acknowledgement, plus its last pause.
  const auto ack =
      std::find_if(sent.begin(), sent.end(), [](const Sent& s) { return s.code == code::kApply; });
  ASSERT_NE(ack, sent.end());
  // 180 ms to the end of the first read-back round, then the 5000 ms confirm limit, not the
  // rounds, ends it.
  EXPECT_EQ(ended - ack->at, milliseconds(180 + 5000));
}

TEST(DeviceExchangeWrite, ASecondSenderEndsItUnlessToleratedAndTheGivenAddressCounts) {
  DeviceSettings moved = Changed();
  moved.network.address = {10, 57, 0, 150};
  for (const bool tolerated : {false, true}) {
    SCOPED_TRACE(tolerated ? "tolerated" : "not tolerated");
    DeviceExchange write = DeviceExchange::Write(kMac, PlanWholeWrite(kMac, moved), Timing());
    // The address the device is expected to answer from; ExpectedSenders later reports it
    // unchanged.
    write.ExpectSenders({"10.57.0.2"});
    write.TolerateSecondSender(tolerated);
    write.Start(Time{});
    EXPECT_EQ(write.GivenAddress(), std::nullopt) << "nothing went yet";
    // One message goes out first so the second sender is reported mid-exchange.
    ASSERT_TRUE(write.Poll(Time{}));
    write.OnSecondSender("one MAC answers from two addresses: 10.57.0.2 and 10.57.0.3");
    // Unless tolerated, a second sender ends the exchange at once; tolerated, it keeps running but
    // still records the report.
    EXPECT_EQ(write.Done(), !tolerated);
    EXPECT_EQ(write.Outcome(), tolerated ? Result::kRunning : Result::kTwoSenders);
    EXPECT_EQ(write.SecondSender(), "one MAC answers from two addresses: 10.57.0.2 and 10.57.0.3");
    EXPECT_EQ(write.ExpectedSenders(), std::vector<std::string>{"10.57.0.2"});
  }
  // Once its network settings went, the device may answer from its new address.
  Device device;
  WritePlan plan = PlanWholeWrite(kMac, moved);
  // With confirmShown set to the moved network, a discovery reply from the new address confirms
  // the write, and GivenAddress then names that address.
  plan.confirmShown = moved.network;
  DeviceExchange confirmed = DeviceExchange::Write(kMac, std::move(plan), Timing());
  Drive(confirmed, device);
  EXPECT_EQ(confirmed.Outcome(), Result::kVerified);
  EXPECT_EQ(confirmed.GivenAddress(), "10.57.0.150");
}

TEST(DeviceExchangeWrite, CancelStopsEverySend) {
  Device device;
  DeviceExchange write = DeviceExchange::Write(kMac, PlanWholeWrite(kMac, Changed()), Timing());
  write.Start(Time{});
  ASSERT_TRUE(write.Poll(Time{}));
  write.Cancel();
  // Even an hour later nothing is sent once cancelled.
  EXPECT_FALSE(write.Poll(Time{} + std::chrono::hours(1)));
  EXPECT_EQ(write.Outcome(), Result::kCancelled);
  // A wake time of max makes a driver loop like Drive stop waiting.
  EXPECT_EQ(write.WakeAt(), Time::max());
}

}  // namespace
}  // namespace oxlo
