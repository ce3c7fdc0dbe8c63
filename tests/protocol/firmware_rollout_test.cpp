/*
 * Checks how a firmware rollout plans and paces its uploads, and how a restarted device's return
 * is judged. A Rollout judges every RolloutDevice against its RolloutOptions in the constructor.
 * Due then hands out indices to start, Uploaded and Finished report each one back, and Plan, At,
 * Over and Tally read the result. Times are offsets from kT0, and the helpers finish uploads at
 * kT0 plus one second, so durations are exact. ComebackWatch is fed replies and ticks against a
 * deadline and holds its verdict once it has one.
 */
#include "protocol/conversation/firmware_rollout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace oxlo {
namespace {

using namespace std::chrono_literals;
using Verdict = ComebackWatch::Verdict;

// A device of the inventory; `version` empty: it did not answer the search.
RolloutDevice Device(int number, std::string version = "1.0.0", std::string model = "CG-100") {
  // The last MAC byte is the number, and the text form puts it after a fixed 0, so the two forms
  // agree for numbers 1 to 9, the range these tests use.
  RolloutDevice device;
  device.macBytes = {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(number)};
  device.mac = "02-00-00-00-00-0" + std::to_string(number);
  // With no version there is no record, so `found` stays empty; the rollout then fails the device
  // as not having answered, as the first expected row shows.
  if (!version.empty()) {
    DeviceRecord record;
    record.mac = device.mac;
    record.model = std::move(model);
    record.version = std::move(version);
    record.name = "Oxlo-" + std::to_string(number);
    device.found = record;
  }
  return device;
}

std::vector<RolloutDevice> Devices(int count) {
  std::vector<RolloutDevice> devices;
  // Numbered from 1, so index i holds the device whose MAC ends in i + 1; the canary test's reason
  // names 02-00-00-00-00-02 for index 1.
  for (int i = 1; i <= count; ++i) devices.push_back(Device(i));
  return devices;
}

RolloutOptions Options(std::size_t canary, std::size_t parallel, std::size_t maxFailures = 1) {
  RolloutOptions options;
  // Every test rolls out 2.0.0, the version the Upgrade helper reports back.
  options.version = "2.0.0";
  options.canary = canary;
  options.parallel = parallel;
  options.maxFailures = maxFailures;
  return options;
}

// A default time point; tests only add offsets to it, so `took` comes out exactly, as 1s.
const RolloutClock::time_point kT0{};

// Uploaded comes before Finished, as a completed upload reports; with Due called at kT0, the
// entry's `took` is exactly 1s.
void Upgrade(Rollout& rollout, std::size_t index) {
  rollout.Uploaded(index);
  rollout.Finished(index, RolloutResult::kUpgraded, "", "2.0.0", kT0 + 1s);
}
// Finished without Uploaded, as an upload that failed before its end; no test here reads this
// reason text back.
void Fail(Rollout& rollout, std::size_t index) {
  rollout.Finished(index, RolloutResult::kFailed, "the device refused the end message", "",
                   kT0 + 1s);
}

TEST(Rollout, JudgesEveryDeviceBeforeAnythingIsSent) {
  std::vector<RolloutDevice> devices{Device(1, ""),      Device(2, "1.0.0", "CG-200"),
                                     Device(3, "2.0.0"), Device(4, "1.0.0"),
                                     Device(5, "0.9"),   Device(6, "1.0.0")};
  // Two canaries and a limit of 16, so only the canary count shapes the first stage.
  RolloutOptions options = Options(2, 16);
  options.model = "CG-100";
  Rollout rollout(devices, options);

  struct Expected {
    RolloutResult result;
    bool needsUpgrade, canary;
    const char* reason;
  };
  const Expected expected[] = {
      {RolloutResult::kFailed, false, false, "did not answer the search"},
      // An image for another model is refused, however the rest goes.
      {RolloutResult::kFailed, false, false, "refused: it reports model CG-200, not CG-100"},
      {RolloutResult::kUnchanged, false, false, ""},
      // The canaries are the first that need the image, in inventory order.
      {RolloutResult::kNotStarted, true, true, ""},
      {RolloutResult::kNotStarted, true, true, ""},
      {RolloutResult::kNotStarted, true, false, ""},
  };
  ASSERT_EQ(rollout.Entries().size(), std::size(expected));
  // Each entry's result, need, canary flag and reason are checked index by index, with the index
  // streamed so that a failure names the row.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Rollout::Entry& e = rollout.At(i);
    EXPECT_EQ(e.result, expected[i].result) << i;
    EXPECT_EQ(e.needsUpgrade, expected[i].needsUpgrade) << i;
    EXPECT_EQ(e.canary, expected[i].canary) << i;
    EXPECT_EQ(e.reason, expected[i].reason) << i;
  }
  // versionBefore keeps the reported version even where it is below the target.
  EXPECT_EQ(rollout.At(4).versionBefore, "0.9");
  // Plan lists just the entries that need the image, in inventory order.
  EXPECT_EQ(rollout.Plan(), (std::vector<std::size_t>{3, 4, 5}));

  // --force: a device already at the version gets the image again.
  options.force = true;
  // Canary 0 leaves no canaries, so the forced entry is checked for needsUpgrade alone.
  options.canary = 0;
  Rollout forced({Device(3, "2.0.0")}, options);
  EXPECT_TRUE(forced.At(0).needsUpgrade);
  EXPECT_FALSE(forced.At(0).canary);
}

TEST(Rollout, AMacTwoSendersAnswerWithIsNeverUpgraded) {
  RolloutDevice twin = Device(1);
  twin.senders = {"10.57.0.2", "10.57.0.3"};
  RolloutDevice single = Device(2);
  single.senders = {"10.57.0.2"};
  RolloutOptions options = Options(1, 16);
  // force removes the version as a reason to skip, so only the sender conflict keeps device 0 out.
  options.force = true;
  Rollout rollout({twin, single}, options);
  EXPECT_EQ(rollout.At(0).result, RolloutResult::kFailed);
  EXPECT_FALSE(rollout.At(0).needsUpgrade);
  EXPECT_EQ(rollout.At(0).reason, "one MAC answers from two addresses: 10.57.0.2 and 10.57.0.3");
  EXPECT_TRUE(rollout.At(1).needsUpgrade);
  EXPECT_TRUE(rollout.At(1).canary) << "the canary is the first device that can be upgraded";
}

TEST(Rollout, ADeviceReportingAHigherVersionIsPlannedAsADowngradeStillAllowed) {
  Rollout rollout({Device(1, "2.0.1"), Device(2, "1.9.9"), Device(3, "10.0"), Device(4, "unknown"),
                   Device(5, "2.1", "CG-200")},
                  [] {
                    RolloutOptions options = Options(0, 16);
                    options.model = "CG-100";
                    return options;
                  }());
  const bool downgrade[] = {true, false, true, false, false};
  for (std::size_t i = 0; i < std::size(downgrade); ++i) {
    EXPECT_EQ(rollout.At(i).downgrade, downgrade[i]) << i;
  }
  // The unordered version "unknown" still gets the image; only device 4, refused for its model, is
  // left out.
  EXPECT_EQ(rollout.Plan(), (std::vector<std::size_t>{0, 1, 2, 3}));
}

// The cases expect dotted parts to be compared as numbers of any length, with missing parts read
// as zero and leading zeros and a leading v tolerated. A pre-release suffix sorts below its
// release but above any earlier release. Text with no number is unordered, except against the
// identical text.
TEST(CompareVersions, OrdersDottedPartsByNumberAndLeavesTextWithoutNumbersUnordered) {
  using O = std::partial_ordering;
  struct Case {
    const char* a;
    const char* b;
    O order;
  };
  const Case cases[] = {
      {"2.0.0", "2.0.0", O::equivalent},
      {"1.10", "1.9", O::greater},  // numbers, not text
      {"1.9", "1.10", O::less},
      {"2.0", "2.0.0", O::equivalent},
      {"2.0.1", "2.0", O::greater},
      {"02.00", "2.0", O::equivalent},
      {"v2.1", "2.0.9", O::greater},
      {"2.0.0-rc1", "2.0.0", O::less},  // a release after its pre-release
      {"2.0.0-rc2", "2.0.0-rc1", O::greater},
      {"2.0.0-rc1", "1.9", O::greater},
      {"100000000000000000000.0", "99999999999999999999.9", O::greater},
      {"unknown", "2.0.0", O::unordered},
      {"2.0.0", "", O::unordered},
      {"beta", "alpha", O::unordered},
      {"beta", "beta", O::equivalent},
  };
  for (const Case& c : cases) {
    // The ordering is compared with == inside EXPECT_TRUE, with both versions streamed so that a
    // failure names the pair.
    EXPECT_TRUE(CompareVersions(c.a, c.b) == c.order) << c.a << " vs " << c.b;
  }
}

TEST(Rollout, CanariesGoFirstAndAloneThenTheRestWithinTheLimit) {
  // Six devices, two canaries, three at a time.
  Rollout rollout(Devices(6), Options(2, 3));
  EXPECT_EQ(rollout.Plan(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  // Due returns each index only once, so a second call at the same time finds nothing new to
  // start.
  EXPECT_EQ(rollout.Due(kT0), (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(rollout.Due(kT0).empty());
  Upgrade(rollout, 0);
  // One canary still runs: no other device starts, room or not.
  EXPECT_TRUE(rollout.Due(kT0).empty());
  Upgrade(rollout, 1);
  // With both canaries done, the rest start up to the limit of three: 2, 3 and 4, leaving 5
  // waiting.
  EXPECT_EQ(rollout.Due(kT0), (std::vector<std::size_t>{2, 3, 4}));
  EXPECT_TRUE(rollout.Due(kT0).empty());
  Upgrade(rollout, 3);
  // Finishing 3 frees one of the three places, so only 5 is left to start.
  EXPECT_EQ(rollout.Due(kT0), (std::vector<std::size_t>{5}));
  EXPECT_FALSE(rollout.Over());
  for (const std::size_t i : {2, 4, 5}) Upgrade(rollout, i);
  EXPECT_TRUE(rollout.Over());
  // Tally counts all six, canaries included.
  EXPECT_EQ(rollout.Tally().upgraded, 6u);
  EXPECT_EQ(rollout.At(0).took, 1s);

  // Canary 0: no canary stage at all.
  Rollout plain(Devices(3), Options(0, 16));
  // With no canary stage and a limit of 16, the first Due starts all three.
  EXPECT_EQ(plain.Due(kT0), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(Rollout, AFailingCanaryLeavesEveryOtherDeviceUntouched) {
  // The failure limit is five, so what stops the rest is the canary rule, not the failure count.
  Rollout rollout(Devices(4), Options(2, 16, 5));
  EXPECT_EQ(rollout.Due(kT0), (std::vector<std::size_t>{0, 1}));
  Fail(rollout, 1);
  // After a canary fails nothing more starts, even with places free.
  EXPECT_TRUE(rollout.Due(kT0).empty());
  EXPECT_FALSE(rollout.Over());  // the other canary finishes
  Upgrade(rollout, 0);
  EXPECT_TRUE(rollout.Over());
  for (const std::size_t i : {2, 3}) {
    EXPECT_EQ(rollout.At(i).result, RolloutResult::kNotStarted);
    // The reason names the failed canary's MAC, that of index 1.
    EXPECT_EQ(rollout.At(i).reason, "canary 02-00-00-00-00-02 failed");
    // `started` stays unset, as Due never handed these devices out.
    EXPECT_FALSE(rollout.At(i).started.has_value());
  }
  const Rollout::Summary tally = rollout.Tally();
  EXPECT_EQ(tally.upgraded, 1u);
  EXPECT_EQ(tally.failed, 1u);
  EXPECT_EQ(tally.notStarted, 2u);
}

TEST(Rollout, FailuresAtTheLimitOrAStopEndNewUploadsWhileRunningOnesFinish) {
  // No canaries, three at a time, stopping at two failures.
  Rollout rollout(Devices(6), Options(0, 3, 2));
  EXPECT_EQ(rollout.Due(kT0), (std::vector<std::size_t>{0, 1, 2}));
  Fail(rollout, 0);
  // One failure is under the limit of two, and the freed place goes to index 3.
  EXPECT_EQ(rollout.Due(kT0), (std::vector<std::size_t>{3}));  // one failure, limit two
  Fail(rollout, 1);
  // The second failure reaches the limit: nothing new starts, and the waiting devices get the
  // reason below.
  EXPECT_TRUE(rollout.Due(kT0).empty());
  EXPECT_EQ(rollout.At(4).result, RolloutResult::kNotStarted);
  EXPECT_EQ(rollout.At(4).reason, "stopped after 2 failures");
  // Not over while 2 and 3 still run.
  EXPECT_FALSE(rollout.Over());
  Upgrade(rollout, 2);
  Upgrade(rollout, 3);
  EXPECT_TRUE(rollout.Over());

  Rollout stopped(Devices(3), Options(0, 1));
  EXPECT_EQ(stopped.Due(kT0), (std::vector<std::size_t>{0}));
  // Stop comes after 0 has started: 0 may still finish as upgraded, while 1 and 2 never start.
  stopped.Stop();
  EXPECT_TRUE(stopped.Due(kT0).empty());
  EXPECT_EQ(stopped.At(1).reason, "stopped by the operator");
  Upgrade(stopped, 0);
  EXPECT_TRUE(stopped.Over());
  EXPECT_EQ(stopped.At(0).result, RolloutResult::kUpgraded);

  // Only a running device has a verdict to give.
  EXPECT_THROW(stopped.Finished(1, RolloutResult::kUpgraded, "", "", kT0), std::logic_error);
}

// The target version confirms at once, while old-version replies close together leave the watch
// waiting. An old-version reply after a quiet gap, or one still coming at the deadline, gives
// kOtherVersion. At the deadline with no reply, or with only a reply before the quiet, the verdict
// is kNotBack. Reason stays empty until a failing verdict.
TEST(ComebackWatch, TellsTheNewVersionFromTheOldFirmwareStillRunningAndFromNoComeback) {
  struct Reply {
    std::chrono::milliseconds at;
    const char* version;
  };
  struct Case {
    const char* what;
    std::vector<Reply> replies;
    std::chrono::milliseconds backWithin;
    std::chrono::milliseconds tickAt;
    Verdict verdict;
    const char* reason;
  };
  const Case cases[] = {
      {"back with the new version",
       {{300ms, "1.0.0"}, {4000ms, "2.0.0"}},
       180s,
       4000ms,
       Verdict::kConfirmed,
       ""},
      // The old firmware answers before it restarts: no verdict yet.
      {"old firmware before the restart",
       {{300ms, "1.0.0"}, {800ms, "1.0.0"}},
       180s,
       1000ms,
       Verdict::kWaiting,
       ""},
      {"quiet, then back with the old version",
       {{300ms, "1.0.0"}, {3000ms, "1.0.0"}},
       180s,
       3000ms,
       Verdict::kOtherVersion,
       "came back with version 1.0.0"},
      {"never quiet, still the old version at the deadline",
       {{500ms, "1.0.0"}, {1000ms, "1.0.0"}, {1500ms, "1.0.0"}, {2000ms, "1.0.0"}},
       2500ms,
       2500ms,
       Verdict::kOtherVersion,
       "came back with version 1.0.0"},
      {"no reply at all",
       {},
       2500ms,
       2500ms,
       Verdict::kNotBack,
       "did not come back within 2500 ms"},
      {"quiet after the old version and never back",
       {{200ms, "1.0.0"}},
       2500ms,
       2500ms,
       Verdict::kNotBack,
       "did not come back within 2500 ms"},
  };
  // A fresh watch for each case, started at kT0, so no verdict carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComebackWatch watch("2.0.0", kT0, c.backWithin);
    for (const Reply& r : c.replies) watch.OnReply(r.version, kT0 + r.at);
    EXPECT_EQ(watch.OnTick(kT0 + c.tickAt), c.verdict);
    // Reason is read after the tick, which is where a deadline verdict is reached.
    EXPECT_EQ(watch.Reason(), c.reason);
  }

  // The verdict stands whatever comes later.
  ComebackWatch watch("2.0.0", kT0, 180s);
  // Confirmed at 5 s; the later old-version reply and a tick past the deadline leave it so.
  EXPECT_EQ(watch.OnReply("2.0.0", kT0 + 5s), Verdict::kConfirmed);
  EXPECT_EQ(watch.OnReply("1.0.0", kT0 + 9s), Verdict::kConfirmed);
  EXPECT_EQ(watch.OnTick(kT0 + 200s), Verdict::kConfirmed);
  // VersionSeen keeps the confirming version, not the later 1.0.0.
  EXPECT_EQ(watch.VersionSeen(), "2.0.0");
  // Without a third argument the window ends by 180 s, and the reason then reads in seconds rather
  // than milliseconds.
  EXPECT_EQ(ComebackWatch("2.0.0", kT0).OnTick(kT0 + 180s), Verdict::kNotBack);
  ComebackWatch minutes("2.0.0", kT0);
  minutes.OnTick(kT0 + 180s);
  EXPECT_EQ(minutes.Reason(), "did not come back within 180 s");
}

}  // namespace
}  // namespace oxlo
