#pragma once
// Page-bound traffic: workers queue JSON notices for the page's callbacks here; the main loop takes them out in
// batches, each one JSON array text that the page parses at once.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace qm::shell {

class Outbox {
 public:
  // `wake` is called, from the pushing thread, when the box goes from idle to holding work; it must arrange one
  // drain on the main loop.
  explicit Outbox(std::function<void()> wake);

  // Queues `payload` (a complete JSON value) for callback `callback` of the page of `generation`. Any thread.
  void push(std::uint64_t generation, std::uint64_t callback, std::string payload);

  // Takes queued notices for the page of `generation` as the text "[[callback,payload],...]", at least one notice
  // and then more while the text stays within `max_bytes`; notices of older pages are dropped. Empty when nothing is
  // queued. The box counts as idle again once a take leaves it empty.
  std::string take_batch(std::uint64_t generation, std::size_t max_bytes);

  // True while notices wait that no wake has been issued for since the last take.
  bool pending() const;

  // The payload bytes waiting now, and the most that waited at once since the previous call (which starts the
  // count again from what waits now). For the bridge benchmark.
  struct Load {
    std::size_t bytes = 0;
    std::size_t peak_bytes = 0;
  };
  Load take_load();

 private:
  struct Notice {
    std::uint64_t generation;
    std::uint64_t callback;
    std::string payload;
  };
  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::deque<Notice> queue_;
  bool scheduled_ = false;
  std::size_t queued_bytes_ = 0;
  std::size_t peak_bytes_ = 0;
};

}  // namespace qm::shell
