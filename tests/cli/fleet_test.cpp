// What an inventory asks of each device, and the inventories refused.
#include "cli/fleet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace oxlo::cli {
namespace {

TEST(Inventory, DefaultsUnderOverridesUnderNameAndAddresses) {
  const std::vector<FleetDevice> devices = ParseInventory(R"(
defaults:
  port: {mode: TCP_Server, local_port: 4001, no_delay: true}
  can: {bitrate_kbps: 500}
  filters:
    - {group: 1, slot: 1, type: Standard, id: "7FF"}
devices:
  - mac: 02-00-5e-00-01-01
    name: "4711"
    ip: 10.57.0.101
    settings:
      port: {local_port: 4002}
      network: {name: overridden, dns: 10.57.0.1}
      filters:
        - {group: 1, slot: 1, id: "100"}
  - mac: 02-00-5E-00-01-02
)");
  // Checked with ASSERT so that the indexing below never reads past a short result.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].mac, "02-00-5E-00-01-01");
  EXPECT_EQ(devices[0].desired, Document::parse(R"({
    "port": {"mode": "TCP_Server", "local_port": 4002, "no_delay": true},
    "can": {"bitrate_kbps": 500},
    "filters": [{"group": 1, "slot": 1, "type": "Standard", "id": "7FF"},
                {"group": 1, "slot": 1, "id": "100"}],
    "network": {"name": "4711", "dns": "10.57.0.1", "ip": "10.57.0.101"}})"));
  // Device 1 has no name, ip or settings, so it gets the defaults alone and no network section at
  // all.
  EXPECT_EQ(devices[1].desired, Document::parse(R"({
    "port": {"mode": "TCP_Server", "local_port": 4001, "no_delay": true},
    "can": {"bitrate_kbps": 500},
    "filters": [{"group": 1, "slot": 1, "type": "Standard", "id": "7FF"}]})"));
}

// Each case must throw InventoryError, and its message must begin with the case's error text. An
// empty error text accepts any message, which is how the YAML reader's own wording is allowed.
TEST(Inventory, RefusesWhatItCannotUseAndSaysWhere) {
  const struct {
    const char* yaml;
    const char* error;
  } cases[] = {
      {"devices:\n  - mac: 02-00-5E-00-01-0\n", "line 2: "},
      {"devices:\n  - mac: 02-00-5E-00-01-01\n  - mac: 02-00-5e-00-01-01\n",
       "line 3: 02-00-5E-00-01-01 is listed twice"},
      {"devices:\n  - mac: 02-00-5E-00-01-01\n    speed: 9600\n",
       "line 3: unknown key speed for 02-00-5E-00-01-01"},
      {"devices:\n  - name: Nobody\n", "line 2: a device without its mac"},
      {"device:\n  - mac: 02-00-5E-00-01-01\n", "line 1: unknown key device"},
      {"defaults: {}\n", "devices must be a list"},
      {"devices: [\n", ""},  // the YAML reader's own message
      {"- 1\n", "an inventory is a map with defaults and devices"},
      // A key written twice is no silent choice of one of them.
      {"devices:\n  - mac: 02-00-5E-00-01-01\ndevices:\n  - mac: 02-00-5E-00-01-02\n",
       "line 3: duplicate key devices (first on line 1)"},
      {"devices:\n  - mac: 02-00-5E-00-01-01\n    name: A\n    name: B\n",
       "line 4: duplicate key name (first on line 3)"},
      {"? [a]\n: b\n", "line 1: a key must be text"},
      {"devices: []\n---\ndevices: []\n", "more than one YAML document"},
      {"devices: [*nowhere]\n", ""},  // the YAML reader's own message
      {"devices:\n  - {mac: 02-00-5E-00-01-01, name: \x9c}\n", "not UTF-8 text"},
      {"defaults: {network: [1]}\ndevices:\n  - {mac: 02-00-5E-00-01-01, name: A}\n",
       "line 3: network settings must be a map"},
  };
  for (const auto& c : cases) {
    try {
      ParseInventory(c.yaml);
      // Reached only when ParseInventory returns. An exception of any other type leaves the loop
      // and fails the test.
      ADD_FAILURE() << c.yaml << " was taken";
    } catch (const InventoryError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << error.what();
    }
  }
}

// A cell is text to a spreadsheet: no formula, no escape sequence, no line
// break of its own.
TEST(FleetCsv, CellsAreTextWhateverTheDevicesHold) {
  // Each text begins with a character a spreadsheet would take as the start of a formula: =, +, @
  // or -.
  DeviceSettings settings;
  settings.network.name = "=HYPERLINK(\"http://x\",\"y\")";
  settings.port.alias = "+cmd|' /C calc'!A0";
  settings.can.id = "@SUM(1)";
  settings.can.mask = "-2+3";
  FleetReading hostile;
  hostile.device.mac = "02-00-00-00-00-01";
  // An OSC sequence that would retitle a terminal, and a version holding a line break.
  hostile.device.model = "\x1b]0;pwned\x07";
  hostile.device.version = "a\nb";
  hostile.settings = settings;
  FleetReading failed;
  failed.device.mac = "02-00-00-00-00-02";
  failed.device.model = "\tTab";
  // A right-to-left override, a comma and double quotes, all in one cell.
  failed.error = "invoice\xE2\x80\xAEgnp.exe, \"quoted\"";
  std::ostringstream out;
  PrintFleetCsv(out, {hostile, failed});
  const std::string csv = out.str();
  for (const char* cell : {",\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",", ",'+cmd|' /C calc'!A0,",
                           ",'@SUM(1),", ",'-2+3,", ",\\x1b]0;pwned\\x07,a\\x0ab,", ",\\x09Tab,",
                           ",\"invoice\\u202egnp.exe, \"\"quoted\"\"\","}) {
    EXPECT_NE(csv.find(cell), std::string::npos) << cell << " not in\n" << csv;
  }
  // A header and two rows give three newlines, so the version's "a\nb" added no line break of its
  // own.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
  // Every byte other than a newline is printable, so no raw control byte reaches the file.
  for (char c : csv) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << csv;
}

// Nodes counted with every alias expanded, and nesting, in flow or block
// form: a few hundred bytes must not become billions of nodes.
TEST(Inventory, RefusesWhatWouldTakeUnboundedWork) {
  // Nine of the previous, twenty times over: 9^20 nodes.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
  // Each anchor a1 to a19 is a list of nine aliases of the one before, so each level multiplies
  // the expansion by nine.
  for (int i = 1; i < 20; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    // The first element has no leading comma, and every later one is preceded by ", ".
    for (int k = 0; k < 9; ++k) bomb += (k ? ", *a" : "*a") + std::to_string(i - 1);
    bomb += "]\n";
  }
  bomb += "devices: [*a19]\n";
  std::string block;
  for (int i = 0; i < 40; ++i) block += std::string(static_cast<std::size_t>(i), ' ') + "-\n";
  std::string many = "devices: [";
  // The loop runs kMostInventoryNodes + 1 times, giving that many scalars, one more than the limit
  // even before the list itself is counted.
  for (std::size_t i = 0; i <= kMostInventoryNodes; ++i) many += "0,";
  many += "]\n";
  // Each device gets a copy of the defaults.
  std::string defaults = "defaults:\n  filters:\n";
  // 2000 filters in the defaults, copied into each of 1000 devices.
  for (int i = 0; i < 2000; ++i) defaults += "    - {group: 1, slot: 1, type: Standard, id: '1'}\n";
  defaults += "devices:\n";
  for (int i = 0; i < 1000; ++i) {
    char mac[32];
    // High and low bytes of i keep every MAC distinct, for example i = 300 gives
    // 02-00-00-00-01-2C. This keeps the case clear of the "listed twice" refusal.
    std::snprintf(mac, sizeof mac, "02-00-00-00-%02X-%02X", i / 256, i % 256);
    defaults += "  - mac: " + std::string(mac) + "\n";
  }
  const struct {
    std::string yaml;
    std::string error;
  } cases[] = {
      {bomb, "more than 500000 nodes once its aliases are expanded"},
      {"devices: " + std::string(1 << 20, '[') + "\n", "line 1: nested deeper than 32 levels"},
      {"devices: " + std::string(100, '{') + "\n", "line 1: nested deeper than 32 levels"},
      {"devices:\n" + std::string(1 << 16, '[') + "\n", "line 2: nested deeper than 32 levels"},
      {block, "line 33: nested deeper than 32 levels"},
      {"a: &a [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]\ndevices: [[*a]]\n",
       "nested deeper than 32 levels once its aliases are expanded"},
      {many, "more than 500000 nodes"},
      {"devices: '" + std::string(1 << 17, '[') + "'\n", "line 1: a quoted text longer than"},
      {std::string(kLargestInventory + 1, '#'), "larger than"},
      {defaults, "the defaults, given to each of 1000 devices, come to more than"},
  };
  for (const auto& c : cases) {
    try {
      ParseInventory(c.yaml);
      // Prints the expected error rather than the YAML, since some of these inputs are megabytes
      // long.
      ADD_FAILURE() << c.error << " was taken";
    } catch (const InventoryError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << error.what();
    }
  }
  // Without an alias the nodes are the file's own: nothing is said of expanding.
  try {
    // The whole message is compared here, not just its start, so the "once its aliases are
    // expanded" wording must be absent.
    ParseInventory(many);
  } catch (const InventoryError& error) {
    EXPECT_STREQ(error.what(), "more than 500000 nodes");
  }
  // Brackets and quotes in quoted text and comments are text.
  const std::vector<FleetDevice> devices = ParseInventory(
      "# [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\n"
      "devices:\n"
      "  - mac: 02-00-5E-00-01-01   # {{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{\n"
      "    name: \"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\\\"\"\n"
      "  - mac: 02-00-5E-00-01-02\n"
      "    name: 'it''s [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[['\n"
      "  - {mac: 02-00-5E-00-01-03, name: it's}\n");
  // The comment lines and quoted names hold more than 32 brackets, so counting them as nesting
  // would have refused this file.
  ASSERT_EQ(devices.size(), 3u);
  // In C++ the name is written as "...\\\"", which YAML reads as an escaped double quote.
  EXPECT_EQ(devices[0].desired["network"]["name"], "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"");
  // In single-quoted YAML, two apostrophes stand for one.
  EXPECT_EQ(devices[1].desired["network"]["name"], "it's [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[");
  // A plain scalar inside a flow map keeps its apostrophe as text.
  EXPECT_EQ(devices[2].desired["network"]["name"], "it's");
}

}  // namespace
}  // namespace oxlo::cli
