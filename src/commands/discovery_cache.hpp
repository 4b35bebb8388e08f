#pragma once
// The kinds each context's cluster serves, as its last successful discovery found them.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/hash.hpp"
#include "rows/kind_ref.hpp"

namespace qm {

// A discovered list: shared and never changed, so that a holder keeps it when the cache moves on.
using KindList = std::shared_ptr<const std::vector<KindRef>>;

class DiscoveryCache {
 public:
  // The list of `context` (matched byte for byte), or null.
  KindList find(std::string_view context) const;
  // Puts `kinds` under `context`, replacing what was there.
  void store(std::string context, KindList kinds);
  // Drops the entry of one context (its client was forgotten).
  void forget(std::string_view context);
  // Drops every entry (a reload of the contexts).
  void clear();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, KindList, SeededHash, std::equal_to<>> lists_;
};

}  // namespace qm
