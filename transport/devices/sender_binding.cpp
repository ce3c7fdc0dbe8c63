/*
 * Keeps, under one mutex, the addresses a device's replies may come from. Expect starts a new list
 * from a search, Accept adds addresses the tool gave, Take judges each reply's sender and notes up
 * to kMaxOthers strangers, and Conflict turns the list plus those strangers into the reason text.
 */
#include "transport/devices/sender_binding.h"

#include <algorithm>

#include "protocol/network/diagnosis.h"

namespace oxlo::transport {
namespace {

bool Holds(const std::vector<std::string>& list, const std::string& address) {
  return std::find(list.begin(), list.end(), address) != list.end();
}

}  // namespace

void SenderBinding::Expect(std::vector<std::string> addresses) {
  std::lock_guard lock(mutex_);
  std::erase(addresses, std::string());
  senders_ = std::move(addresses);
  given_.clear();
  others_.clear();
}

void SenderBinding::Accept(const std::string& address) {
  std::lock_guard lock(mutex_);
  if (!address.empty() && !Holds(given_, address)) given_.push_back(address);
}

bool SenderBinding::Take(const std::string& sender) {
  if (sender.empty()) return true;
  std::lock_guard lock(mutex_);
  if (Holds(given_, sender)) return true;
  // With nothing expected, the first sender not in given_ becomes the device's, so a later
  // distinct sender is noted as another; given_ is checked first, so a given address is never
  // bound this way.
  if (senders_.empty()) senders_.push_back(sender);
  if (Holds(senders_, sender)) return true;
  if (others_.size() < kMaxOthers && !Holds(others_, sender)) others_.push_back(sender);
  return false;
}

std::optional<std::string> SenderBinding::Conflict() const {
  std::lock_guard lock(mutex_);
  if (others_.empty()) return std::nullopt;
  std::vector<std::string> all = senders_;
  all.insert(all.end(), others_.begin(), others_.end());
  return TwoSendersReason(all);
}

}  // namespace oxlo::transport
