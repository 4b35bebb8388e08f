/*
 * Hands out numbered update offers and guards the single download slot under one mutex; after
 * begin_download returns true, end_download must follow, or every later claim fails.
 */
#include "update/offers.hpp"

namespace qm::update {

std::uint64_t Offers::add(Update update) {
  std::lock_guard lock(mutex_);
  std::uint64_t handle = next_handle_++;
  offers_.emplace(handle, std::move(update));
  // Handles only grow, so the first entry is the oldest: the 17th add drops handle 1.
  if (offers_.size() > kept) offers_.erase(offers_.begin());
  return handle;
}

std::optional<Update> Offers::find(std::uint64_t handle) const {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(handle);
  if (it == offers_.end()) return std::nullopt;
  return it->second;
}

bool Offers::begin_download() {
  std::lock_guard lock(mutex_);
  if (downloading_) return false;
  downloading_ = true;
  return true;
}

void Offers::end_download() {
  std::lock_guard lock(mutex_);
  downloading_ = false;
}

}  // namespace qm::update
