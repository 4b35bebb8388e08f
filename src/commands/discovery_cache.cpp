/*
 * Each call takes the one mutex for a single map operation; a lookup copies the shared pointer,
 * not the vector, and removals destroy their lists outside the lock.
 */
#include "commands/discovery_cache.hpp"

#include <utility>

namespace qm {

KindList DiscoveryCache::find(std::string_view context) const {
  std::lock_guard lock(mutex_);
  auto found = lists_.find(context);
  return found == lists_.end() ? nullptr : found->second;
}

void DiscoveryCache::store(std::string context, KindList kinds) {
  std::lock_guard lock(mutex_);
  lists_.insert_or_assign(std::move(context), std::move(kinds));
}

void DiscoveryCache::forget(std::string_view context) {
  KindList dropped;  // released after the lock
  std::lock_guard lock(mutex_);
  auto found = lists_.find(context);
  if (found == lists_.end()) return;
  dropped = std::move(found->second);
  lists_.erase(found);
}

void DiscoveryCache::clear() {
  // Declared outside the inner block, so the lists die after the unlock.
  std::unordered_map<std::string, KindList, SeededHash, std::equal_to<>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(lists_);
  }
}

}  // namespace qm
