// Which address a device's replies may come from: the one a search heard it
// from (or else the first reply's) and any the tool has just given it. A
// reply with the device's MAC from any other is a second sender, a twin or
// an impostor, whose replies never count.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oxlo::transport {

// Any thread: the receiving one takes, the conversation's owner asks.
class SenderBinding {
 public:
  // Others kept at most for the conflict's text.
  static constexpr std::size_t kMaxOthers = 8;

  // Starts anew with the addresses a search heard the device from; none:
  // the first reply's.
  void Expect(std::vector<std::string> addresses);
  // An address the tool has just given the device (never taken for the
  // first reply's).
  void Accept(const std::string& address);
  // Whether a reply from `sender` is the device's; notes another. Where the
  // system does not say (empty), nothing can be told apart: it counts.
  bool Take(const std::string& sender);
  // "one MAC answers from two addresses: ..." once another sender was
  // noted; nothing before.
  std::optional<std::string> Conflict() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> senders_;
  std::vector<std::string> given_;
  std::vector<std::string> others_;
};

}  // namespace oxlo::transport
