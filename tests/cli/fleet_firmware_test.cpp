// What oxlo fleet firmware prints of a rollout: the plan of a dry run and
// the results, as a table with device texts escaped and as the JSON report.
#include "cli/fleet_firmware.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/output.h"
#include "protocol/wire/fields.h"

namespace oxlo::cli {
namespace {

using std::chrono::milliseconds;

// Builds a rollout device whose MAC ends in byte n, so Device(5, ...) has the text
// "02-00-00-00-00-05"; with no model it gets no found record and stands for a device that did not
// answer the search, and with no name it is called "Line n".
RolloutDevice Device(int n, std::optional<std::string> model, std::string version = "1.0.0",
                     std::string name = "") {
  RolloutDevice device;
  device.macBytes = {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(n)};
  // The text form is made from the bytes, so the two always agree with the MACs the expected
  // report and table spell out.
  device.mac = MacToText(device.macBytes);
  if (model) {
    DeviceRecord record;
    record.mac = device.mac;
    record.model = *model;
    record.version = std::move(version);
    record.name = name.empty() ? "Line " + std::to_string(n) : std::move(name);
    device.found = record;
  }
  return device;
}

// A canary whose name would clear the screen, one at the version already,
// one of another model, one that did not answer, one back with an old
// version that reports it in Latin-1, and one left when that failure
// stopped the rollout.
Rollout Plant() {
  // The target version and model are what devices 2 and 3 are judged against, and one at a time
  // means each Due call below hands out a single index.
  RolloutOptions options;
  options.version = "2.0.0";
  options.model = "Oxlo CG-100";
  options.parallel = 1;
  return Rollout(
      {Device(1, "Oxlo CG-100", "1.0.0", "Press\x1b[2J"), Device(2, "Oxlo CG-100", "2.0.0"),
       Device(3, "Oxlo CG-200"), Device(4, std::nullopt), Device(5, "Oxlo CG-100", "0.9\xB5"),
       Device(6, "Oxlo CG-100")},
      options);
}

// Drives the rollout by hand on a fixed clock: Due gives the indices to start, then Uploaded and
// Finished record each one, in that order.
TEST(FleetFirmwareReport, ResultsAsTheTableAndTheJsonDocument) {
  Rollout rollout = Plant();
  const RolloutClock::time_point t0{};
  // Only index 0 is due: index 1 is at 2.0.0 already, index 2 is another model and index 3 never
  // answered, so the next candidate is index 4.
  ASSERT_EQ(rollout.Due(t0), std::vector<std::size_t>{0});
  rollout.Uploaded(0);
  // Finishing at 12340 ms after t0 shows as 12.3 seconds in the report and the table.
  rollout.Finished(0, RolloutResult::kUpgraded, "", "2.0.0", t0 + milliseconds(12340));
  ASSERT_EQ(rollout.Due(t0 + milliseconds(12340)), std::vector<std::size_t>{4});
  rollout.Uploaded(4);
  // 14380 - 12340 = 2040 ms shows as 2.0 seconds, which matches counting each device's time from
  // the Due call that handed it out.
  rollout.Finished(4, RolloutResult::kFailed, "came back with version 0.9\xB5", "0.9\xB5",
                   t0 + milliseconds(14380));
  // Over already, though index 5 never started: the failure of index 4 stopped the rollout, and
  // index 5 is reported as not_started with that reason.
  ASSERT_TRUE(rollout.Over());

  // The raw ESC of the canary's name and the Latin-1 byte of device 5 come out as JSON escapes,
  // and a device that never answered has null for every field it would have reported.
  EXPECT_EQ(RolloutReport(rollout), Document::parse(R"({
    "devices": [
      {"mac": "02-00-00-00-00-01", "name": "Press\u001b[2J", "model": "Oxlo CG-100",
       "version_before": "1.0.0", "version_after": "2.0.0", "result": "upgraded",
       "reason": null, "seconds": 12.3},
      {"mac": "02-00-00-00-00-02", "name": "Line 2", "model": "Oxlo CG-100",
       "version_before": "2.0.0", "version_after": "2.0.0", "result": "unchanged",
       "reason": null, "seconds": null},
      {"mac": "02-00-00-00-00-03", "name": "Line 3", "model": "Oxlo CG-200",
       "version_before": "1.0.0", "version_after": "1.0.0", "result": "failed",
       "reason": "refused: it reports model Oxlo CG-200, not Oxlo CG-100", "seconds": null},
      {"mac": "02-00-00-00-00-04", "name": null, "model": null, "version_before": null,
       "version_after": null, "result": "failed", "reason": "did not answer the search",
       "seconds": null},
      {"mac": "02-00-00-00-00-05", "name": "Line 5", "model": "Oxlo CG-100",
       "version_before": "0.9\u00b5", "version_after": "0.9\u00b5", "result": "failed",
       "reason": "came back with version 0.9\u00b5", "seconds": 2.0},
      {"mac": "02-00-00-00-00-06", "name": "Line 6", "model": "Oxlo CG-100",
       "version_before": "1.0.0", "version_after": "1.0.0", "result": "not_started",
       "reason": "stopped after 1 failure", "seconds": null}],
    "summary": {"upgraded": 1, "unchanged": 1, "failed": 3, "not_started": 1}})"));

  std::ostringstream out;
  // In the table the name's ESC is printed as the four characters \x1b, and the column widths take
  // that escaped form.
  PrintRolloutTable(out, rollout);
  // Columns line up by characters: the Latin-1 version reads as UTF-8 "µ".
  EXPECT_EQ(
      out.str(),
      R"(MAC                NAME          BEFORE  AFTER  RESULT       REASON                                                  SECONDS
02-00-00-00-00-01  Press\x1b[2J  1.0.0   2.0.0  upgraded                                                             12.3
02-00-00-00-00-02  Line 2        2.0.0   2.0.0  unchanged                                                            -
02-00-00-00-00-03  Line 3        1.0.0   1.0.0  failed       refused: it reports model Oxlo CG-200, not Oxlo CG-100  -
02-00-00-00-00-04                               failed       did not answer the search                               -
02-00-00-00-00-05  Line 5        0.9µ    0.9µ   failed       came back with version 0.9µ                             2.0
02-00-00-00-00-06  Line 6        1.0.0   1.0.0  not_started  stopped after 1 failure                                 -
6 devices: 1 upgraded, 1 unchanged, 3 failed, 1 not started
)");
}

// A dry run shows the plan without touching any device: the result is would_upgrade and every
// seconds value stays null.
TEST(FleetFirmwareReport, ADryRunShowsThePlanCanariesFirst) {
  RolloutOptions options;
  options.version = "2.0.0";
  // One canary goes first, and the 16 at once only shows up in the summary line of the table.
  options.canary = 1;
  options.parallel = 16;
  // The canary is the first device to upgrade in the inventory's order. A
  // device that reports a higher version gets the image too, marked as a
  // downgrade.
  const Rollout rollout(
      {Device(1, "Oxlo CG-100", "2.0.0"), Device(2, "Oxlo CG-200"), Device(3, std::nullopt),
       Device(4, "Oxlo CG-100", "1.9.9"), Device(5, "Oxlo CG-100", "2.0.10")},
      options);
  // The true argument asks for the plan, which adds the order, canary and downgrade fields to each
  // device.
  const Document report = RolloutReport(rollout, true);
  const struct {
    const char* result;
    bool canary;
    Document order;
    Document after;
    bool downgrade;
  } want[] = {{"unchanged", false, nullptr, "2.0.0", false},
              {"would_upgrade", true, 1, "2.0.0", false},
              {"failed", false, nullptr, nullptr, false},
              {"would_upgrade", false, 2, "2.0.0", false},
              {"would_upgrade", false, 3, "2.0.0", true}};
  ASSERT_EQ(report["devices"].size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const Document& d = report["devices"][i];
    EXPECT_EQ(d["result"], want[i].result);
    EXPECT_EQ(d["canary"], want[i].canary);
    EXPECT_EQ(d["order"], want[i].order);
    EXPECT_EQ(d["version_after"], want[i].after);
    EXPECT_EQ(d["downgrade"], want[i].downgrade);
    EXPECT_EQ(d["seconds"], nullptr);
  }
  // A dry run's summary has one more key, would_upgrade, and upgraded stays 0.
  EXPECT_EQ(report["summary"], Document::parse(R"({"upgraded": 0, "unchanged": 1, "failed": 1,
                                                  "not_started": 0, "would_upgrade": 3})"));

  std::ostringstream out;
  PrintRolloutTable(out, rollout, true);
  EXPECT_EQ(out.str(),
            "ORDER  MAC                NAME    BEFORE  AFTER  RESULT         REASON\n"
            "-      02-00-00-00-00-01  Line 1  2.0.0   2.0.0  unchanged      \n"
            "1      02-00-00-00-00-02  Line 2  1.0.0   2.0.0  would_upgrade  canary\n"
            "-      02-00-00-00-00-03                         failed         did not answer "
            "the search\n"
            "2      02-00-00-00-00-04  Line 4  1.9.9   2.0.0  would_upgrade  \n"
            "3      02-00-00-00-00-05  Line 5  2.0.10  2.0.0  would_upgrade  downgrade\n"
            "5 devices: 3 would upgrade to 2.0.0 (1 downgrade, 1 canary first, 16 at once, stop "
            "after 1 failure), 1 unchanged, 1 failed\n");
  // A canary that is a downgrade says both.
  options.canary = 2;
  std::ostringstream both;
  PrintRolloutTable(both, Rollout({Device(1, "Oxlo CG-100", "3.0")}, options), true);
  EXPECT_NE(both.str().find("would_upgrade  canary, downgrade\n"), std::string::npos) << both.str();
}

// Without --model one image would go to every model found: more than one
// model among the devices that answered is refused, naming them.
TEST(FleetFirmwareReport, DevicesOfMoreThanOneModelAreRefusedWithoutModel) {
  // An empty refusal means the devices must be taken without a throw.
  struct Case {
    std::vector<RolloutDevice> devices;
    const char* refusal;  // empty: allowed
  };
  const Case cases[] = {
      {{Device(1, "Oxlo CG-100"), Device(2, "Oxlo CG-100"), Device(3, std::nullopt)}, ""},
      {{Device(1, std::nullopt)}, ""},
      {{Device(1, "Oxlo CG-200"), Device(2, "Oxlo CG-100"), Device(3, "Oxlo CG-200")},
       "the devices report different models (Oxlo CG-100, Oxlo CG-200): an image made for "
       "another model can leave a device unusable; give --model to upgrade one model at a time"},
      {{Device(1, "Oxlo CG-100"), Device(2, "CG\x1b[2J")},
       "the devices report different models (CG\x1b[2J, Oxlo CG-100): an image made for "
       "another model can leave a device unusable; give --model to upgrade one model at a time"},
  };
  for (const Case& c : cases) {
    std::string refusal;
    try {
      // Throws UsageError on a mix; when nothing is thrown, refusal stays empty.
      RefuseMixedModels(c.devices);
    } catch (const UsageError& error) {
      refusal = error.what();
      // Printed escaped, once.
      EXPECT_EQ(ErrorText(error).find('\x1b'), std::string::npos);
    }
    EXPECT_EQ(refusal, c.refusal);
  }
}

// A device of the inventory is found by its MAC; one that did not answer has none.
TEST(FleetFirmwareReport, EachDeviceGetsTheSearchReplyOfItsMac) {
  // Device 7 gets no reply, device 8 gets two (the same MAC seen on two adapters), and a reply for
  // MAC 9, which is not in the inventory, is there too.
  std::vector<FleetDevice> inventory(2);
  inventory[0].mac = "02-00-00-00-00-07";
  inventory[1].mac = "02-00-00-00-00-08";
  SeenDevice other;
  other.record.mac = "02-00-00-00-00-09";
  SeenDevice first;
  first.record.mac = "02-00-00-00-00-08";
  first.record.name = "first";
  SeenDevice second = first;
  second.record.name = "on another adapter";
  // One rollout device per inventory entry in inventory order, so the reply for MAC 9 adds
  // nothing.
  const std::vector<RolloutDevice> devices = RolloutDevices(inventory, {other, first, second});
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_FALSE(devices[0].found);
  ASSERT_TRUE(devices[1].found);
  // Of two replies for one MAC, the first in the list is the one kept.
  EXPECT_EQ(devices[1].found->name, "first");
}

}  // namespace
}  // namespace oxlo::cli
