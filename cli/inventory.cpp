/*
 * Checks a YAML inventory of devices and reads it into FleetDevice records, each with the settings
 * it should end up with. CheckInventoryShape runs first and refuses the file cheaply: by size, by
 * UTF-8, by flow-bracket nesting on the raw text, and then in one streaming pass where
 * ShapeCounter bounds node count and depth, with aliases counted as what they expand to. Only
 * after that does ParseCheckedInventory load the tree. It then builds each device's desired
 * Document from the defaults, the device's own settings and its name and addresses. Every refusal
 * leaves as InventoryError, and YAML exceptions are converted to it.
 */
#include "cli/inventory.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "cli/arguments.h"
#include "protocol/wire/fields.h"

namespace oxlo::cli {
namespace {

std::string LineOf(const YAML::Mark& mark) {
  return mark.line >= 0 ? "line " + std::to_string(mark.line + 1) + ": " : "";
}

// Counts the events of one document as the nodes they stand for, an alias
// as the whole node it names, and refuses as soon as a bound is passed:
// nothing is expanded or kept but a size per anchor and the keys of the open
// maps.
class ShapeCounter : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  // A null is one leaf node of depth 0, and Key refuses it where a map expects a key.
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Key(mark, nullptr);
    Done({1, 0}, anchor);
  }
  // An alias adds the size recorded when its anchor's node completed, so a ten-node anchored map
  // aliased three times adds thirty nodes without one event of its own; it registers no anchor of
  // its own.
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const auto it = anchors_.find(anchor);
    if (it == anchors_.end()) throw InventoryError(LineOf(mark) + "an alias to no anchor");
    aliased_ = true;
    Key(mark, nullptr);
    Done(it->second, 0);
  }
  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                const std::string& value) override {
    Key(mark, &value);
    Done({1, 0}, anchor);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Open(mark, anchor, false);
  }
  void OnSequenceEnd() override { Close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Open(mark, anchor, true);
  }
  void OnMapEnd() override { Close(); }

 private:
  // A scalar has depth 0, and a collection has one more than its deepest child.
  struct Size {
    std::uint64_t nodes = 0;
    int depth = 0;  // levels below the node
  };
  // `children` counts the completed children, so its parity tells whether the next node of a map
  // is a key or a value.
  struct Open_ {
    YAML::anchor_t anchor;
    bool map;
    Size size{1, 0};
    std::size_t children = 0;
    std::map<std::string, int> keys{};  // key: its line
  };

  // A map's even children are keys: text, once per map.
  void Key(const YAML::Mark& mark, const std::string* text) {
    // Keys are checked only when the innermost open node is a map and an even number of its
    // children are done; sequence items and map values pass.
    if (open_.empty() || !open_.back().map || open_.back().children % 2 != 0) return;
    if (text == nullptr) throw InventoryError(LineOf(mark) + "a key must be text");
    const auto [it, added] = open_.back().keys.emplace(*text, mark.line + 1);
    if (!added) {
      throw InventoryError(LineOf(mark) + "duplicate key " + *text + " (first on line " +
                           std::to_string(it->second) + ")");
    }
  }

  void Open(const YAML::Mark& mark, YAML::anchor_t anchor, bool map) {
    // A sequence or map in key position is refused like a null or an alias key.
    if (!open_.empty() && open_.back().map && open_.back().children % 2 == 0) {
      throw InventoryError(LineOf(mark) + "a key must be text");
    }
    // With kDeepestInventory collections already open, this one would be one level too many.
    if (static_cast<int>(open_.size()) >= kDeepestInventory) {
      throw InventoryError(LineOf(mark) + "nested deeper than " +
                           std::to_string(kDeepestInventory) + " levels");
    }
    open_.push_back({anchor, map});
  }

  void Close() {
    // The entry is moved out before pop_back destroys it.
    const Open_ closed = std::move(open_.back());
    open_.pop_back();
    Done(closed.size, closed.anchor);
  }

  // A whole node of `size` under the open ones.
  void Done(Size size, YAML::anchor_t anchor) {
    // The size is registered under the anchor so that later aliases can add it.
    if (anchor != YAML::NullAnchor) anchors_[anchor] = size;
    // Alias events bring depth that no open or close event shows, so the open levels plus the
    // node's own depth are checked here.
    if (static_cast<int>(open_.size()) + size.depth > kDeepestInventory) {
      throw InventoryError("nested deeper than " + std::to_string(kDeepestInventory) +
                           " levels once its aliases are expanded");
    }
    // Each completed node adds its whole size, an alias the size of its anchor.
    total_ += size.nodes;
    if (total_ > kMostInventoryNodes) {
      // Aliases named: the file itself may be small.
      throw InventoryError("more than " + std::to_string(kMostInventoryNodes) + " nodes" +
                           (aliased_ ? " once its aliases are expanded" : ""));
    }
    // The root node has no parent to report to.
    if (open_.empty()) return;
    Open_& parent = open_.back();
    // Counting this child flips the parent's key and value parity for the next node.
    ++parent.children;
    parent.size.nodes += size.nodes;
    // A scalar child, of depth 0, makes its parent's depth at least 1.
    parent.size.depth = std::max(parent.size.depth, size.depth + 1);
  }

  std::vector<Open_> open_;
  std::unordered_map<YAML::anchor_t, Size> anchors_;
  std::uint64_t total_ = 0;
  bool aliased_ = false;
};

// The YAML reader holds every token of an open flow collection ([ or {)
// until it closes, a few hundred bytes each: so their nesting is checked on
// the text first. Brackets in quoted text and comments do not count; a
// quote that seems to run on and on is refused, so a misread quote cannot
// hide much.
void CheckFlowNesting(std::string_view yaml) {
  // 64 KiB for a single quoted run.
  constexpr std::size_t kLongestQuoted = 64 << 10;
  int depth = 0;
  int line = 1;
  char quote = 0;
  std::size_t quoteStart = 0;
  for (std::size_t i = 0; i < yaml.size(); ++i) {
    const char c = yaml[i];
    // The first byte is treated as following a newline, so a quote or a comment may start the
    // file.
    const char before = i == 0 ? '\n' : yaml[i - 1];
    if (c == '\n') ++line;
    if (quote != 0) {
      if (i - quoteStart > kLongestQuoted) {
        throw InventoryError("line " + std::to_string(line) + ": a quoted text longer than " +
                             std::to_string(kLongestQuoted) + " bytes");
      }
      // In double quotes a backslash skips the next byte, so \" does not close the quote, and an
      // escaped newline still counts as a line.
      if (quote == '"' && c == '\\') {
        if (i + 1 < yaml.size() && yaml[i + 1] == '\n') ++line;
        ++i;
      } else if (c == quote && quote == '\'' && i + 1 < yaml.size() && yaml[i + 1] == '\'') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    // A quote opens quoted text only after blank space or a YAML indicator, so the apostrophe in
    // plain text such as don't starts nothing.
    const bool atStart = std::string_view(" \t\n\r[{,:-?").find(before) != std::string_view::npos;
    if ((c == '\'' || c == '"') && atStart) {
      quote = c;
      quoteStart = i;
    } else if (c == '#' && (before == ' ' || before == '\t' || before == '\n' || i == 0)) {
      // Jumps to the byte before the newline so that the loop's ++i lands on it and the line is
      // counted. Without a newline, npos is clamped to the size and the scan ends.
      i = std::min(yaml.find('\n', i), yaml.size()) - 1;
    } else if (c == '[' || c == '{') {
      // Square and curly brackets share one depth.
      if (++depth > kDeepestInventory) {
        throw InventoryError("line " + std::to_string(line) + ": nested deeper than " +
                             std::to_string(kDeepestInventory) + " levels");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closing bracket without an opening one is ignored, so the depth never goes below zero.
      --depth;
    }
  }
}

[[noreturn]] void Refuse(const YAML::Node& node, const std::string& problem) {
  throw InventoryError(LineOf(node.Mark()) + problem);
}

// YAML as JSON: a plain scalar reads as a number or true/false where it is
// one, a quoted one as text.
Document ToDocument(const YAML::Node& node) {
  // Only a plain scalar is tagged "?" here, so a quoted "12" stays text. A plain scalar becomes a
  // number only when from_chars takes all of it as an int64: "-5" is a number, while "+5", "12abc"
  // and values beyond int64 stay text. Only lowercase true and false become booleans.
  switch (node.Type()) {
    case YAML::NodeType::Map: {
      Document object = Document::object();
      for (const auto& entry : node) {
        object[entry.first.as<std::string>()] = ToDocument(entry.second);
      }
      return object;
    }
    case YAML::NodeType::Sequence: {
      Document list = Document::array();
      for (const auto& item : node) list.push_back(ToDocument(item));
      return list;
    }
    case YAML::NodeType::Scalar: {
      const std::string text = node.Scalar();
      if (node.Tag() == "?") {
        if (text == "true") return true;
        if (text == "false") return false;
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size()) return number;
      }
      return text;
    }
    // Null and undefined nodes become JSON null.
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      break;
  }
  return nullptr;
}

// Values and lists of a document, itself included.
std::size_t CountValues(const Document& document) {
  // Each value counts one, plus every value nested in it: {"a": [1, 2]} counts 4.
  std::size_t count = 1;
  if (document.is_structured()) {
    for (const Document& item : document) count += CountValues(item);
  }
  return count;
}

// `over` laid on `base`: objects merged key by key, filter lists joined so
// the later entries win.
void Merge(Document& base, const Document& over) {
  // Where either side is not an object, `over` replaces `base` whole, lists included.
  if (!base.is_object() || !over.is_object()) {
    base = over;
    return;
  }
  for (const auto& [key, value] : over.items()) {
    // Only lists under "filters" are joined, base entries first; any other list is replaced
    // through the recursive Merge.
    if (key == "filters" && base.contains(key) && base[key].is_array() && value.is_array()) {
      for (const Document& entry : value) base[key].push_back(entry);
    } else if (base.contains(key)) {
      Merge(base[key], value);
    } else {
      base[key] = value;
    }
  }
}

// A map or a list where text is expected is refused with its line.
std::string Text(const YAML::Node& node, const std::string& what) {
  if (!node.IsScalar()) Refuse(node, what + " must be text");
  return node.Scalar();
}

// ParseInventory after the shape check.
std::vector<FleetDevice> ParseCheckedInventory(const std::string& yaml) {
  // By now the shape check has bounded size, depth and node count, aliases included.
  const YAML::Node root = YAML::Load(yaml);
  if (!root.IsMap()) throw InventoryError("an inventory is a map with defaults and devices");
  Document defaults = Document::object();
  for (const auto& entry : root) {
    const std::string key = entry.first.as<std::string>();
    // Only defaults and devices may stand at the top level.
    if (key != "defaults" && key != "devices") Refuse(entry.first, "unknown key " + key);
  }
  if (const YAML::Node node = root["defaults"]) {
    // An empty "defaults:" reads as null, is accepted, and leaves the defaults an empty object.
    if (!node.IsMap() && !node.IsNull()) Refuse(node, "defaults must be a settings map");
    if (node.IsMap()) defaults = ToDocument(node);
  }
  const YAML::Node list = root["devices"];
  // A missing devices key, or one that is not a list, is refused.
  if (!list || !list.IsSequence()) throw InventoryError("devices must be a list");
  // Each device gets its own copy of the defaults.
  if (CountValues(defaults) * list.size() > kMostInventoryValues) {
    throw InventoryError("the defaults, given to each of " + std::to_string(list.size()) +
                         " devices, come to more than " + std::to_string(kMostInventoryValues) +
                         " values");
  }

  std::vector<FleetDevice> devices;
  // Holds each device's mac.text, so that a MAC listed a second time is refused.
  std::set<std::string> seen;
  for (const YAML::Node& item : list) {
    if (!item.IsMap()) Refuse(item, "each device is a map with its mac");
    const YAML::Node macNode = item["mac"];
    if (!macNode) Refuse(item, "a device without its mac");
    FleetDevice device;
    try {
      const MacArgument mac = ParseMacArgument(Text(macNode, "mac"));
      device.mac = mac.text;
      device.macBytes = mac.bytes;
    } catch (const UsageError& error) {
      // A MAC the argument parser refuses is reported with the mac node's line.
      Refuse(macNode, error.what());
    }
    if (!seen.insert(device.mac).second) Refuse(macNode, device.mac + " is listed twice");
    // The device starts from a copy of the defaults, and its settings are merged over that copy.
    device.desired = defaults;
    Document own = Document::object();
    // Name, ip, mask and gateway are gathered in `own` and written only after every merge, so they
    // win over the same keys under settings, whatever order the keys come in.
    for (const auto& entry : item) {
      const std::string key = entry.first.as<std::string>();
      if (key == "mac") continue;
      if (key == "settings") {
        if (!entry.second.IsMap()) Refuse(entry.second, "settings must be a map");
        Merge(device.desired, ToDocument(entry.second));
      } else if (key == "name" || key == "ip" || key == "mask" || key == "gateway") {
        own[key] = Text(entry.second, key);
      } else {
        Refuse(entry.first, "unknown key " + key + " for " + device.mac);
      }
    }
    // The own values can only go into a network map. A network setting of another kind is refused,
    // but only when there are own values to add.
    if (!own.empty() && device.desired.contains("network") &&
        !device.desired["network"].is_object()) {
      Refuse(item, "network settings must be a map");
    }
    for (const auto& [key, value] : own.items()) device.desired["network"][key] = value;
    devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace

// The checks run from cheapest to costliest: size, UTF-8, a bracket scan of the text, then the
// event pass.
void CheckInventoryShape(const std::string& yaml) {
  if (yaml.size() > kLargestInventory) {
    throw InventoryError("larger than " + std::to_string(kLargestInventory) + " bytes");
  }
  if (!IsValidUtf8(ByteView(reinterpret_cast<const std::uint8_t*>(yaml.data()), yaml.size()))) {
    throw InventoryError("not UTF-8 text");
  }
  CheckFlowNesting(yaml);
  std::istringstream in(yaml);
  try {
    YAML::Parser parser(in);
    ShapeCounter counter;
    // An input with no document passes here, and ParseCheckedInventory refuses it as not a map.
    if (!parser.HandleNextDocument(counter)) return;
    // A second document is parsed under a fresh counter's bounds before it is refused.
    ShapeCounter next;
    if (parser.HandleNextDocument(next)) throw InventoryError("more than one YAML document");
  } catch (const YAML::Exception& error) {
    throw InventoryError(error.what());
  }
}

std::vector<FleetDevice> ParseInventory(const std::string& yaml) {
  // The shape check runs first, so YAML::Load never sees a file that has not passed it.
  CheckInventoryShape(yaml);
  try {
    return ParseCheckedInventory(yaml);
  } catch (const YAML::Exception& error) {
    throw InventoryError(error.what());
  }
}

}  // namespace oxlo::cli
