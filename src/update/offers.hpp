#pragma once
// The updates that checks found, each under the resource handle the page names it by, and the one download that
// may run at a time. A later check adds a new offer and leaves a running download alone.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "update/updater.hpp"

namespace qm::update {

class Offers {
 public:
  // Keeps `update`; its resource handle.
  std::uint64_t add(Update update);
  std::optional<Update> find(std::uint64_t handle) const;
  // Claims the one download; false when another runs.
  bool begin_download();
  void end_download();

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_handle_ = 1;
  // The latest offers: the page may still hold an earlier handle (a check came while it downloaded, and it retries
  // after a failure). Checks come every few hours, so a few suffice.
  static constexpr std::size_t kept = 16;
  std::map<std::uint64_t, Update> offers_;
  bool downloading_ = false;
};

}  // namespace qm::update
