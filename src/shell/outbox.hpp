#pragma once
// Page-bound traffic: workers queue JSON notices for the page's callbacks here; the main loop takes them out in
// batches, each one JSON array text that the page parses at once. A channel's notices count against its backlog,
// which tells the channel's stream when the page is behind.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qm::shell {

// The bytes of one channel's notices that wait in the outbox, and who waits for them to shrink to the limit.
class Backlog {
 public:
  explicit Backlog(std::size_t limit) : limit_(limit) {}

  void add(std::size_t bytes);
  // The page took `bytes` (or they were dropped with their page); the waiters run once the rest is within the
  // limit, on the calling thread, after the lock is let go.
  void remove(std::size_t bytes);
  bool over_limit() const;
  // Calls `ready` once, as soon as the backlog is within the limit: at once when it is.
  void when_within(std::function<void()> ready);

 private:
  std::size_t limit_;
  mutable std::mutex mutex_;
  std::size_t bytes_ = 0;
  std::vector<std::function<void()>> waiters_;
};

class Outbox {
 public:
  // `wake` is called, from the pushing thread, when the box goes from idle to holding work; it must arrange one
  // drain on the main loop.
  explicit Outbox(std::function<void()> wake);

  // Queues `payload` (a complete JSON value) for callback `callback` of the page of `generation`, counted against
  // `backlog` (a channel's) until it is taken or dropped. Any thread.
  void push(std::uint64_t generation, std::uint64_t callback, std::string payload,
            std::shared_ptr<Backlog> backlog = nullptr);

  // Takes queued notices for the page of `generation` as the text "[[callback,payload],...]", at least one notice
  // and then more while the text stays within `max_bytes`; notices of older pages are dropped. Empty when nothing is
  // queued. The box counts as idle again once a take leaves it empty.
  std::string take_batch(std::uint64_t generation, std::size_t max_bytes);

  // Drops every notice that is not for the page of `generation` (the pages that have gone), so that their memory
  // goes and the streams waiting on their backlogs learn it at once.
  void drop_other_pages(std::uint64_t generation);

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
    std::shared_ptr<Backlog> backlog;
  };
  // What left the queue, per backlog, to be taken off once the outbox's lock is let go.
  using Released = std::vector<std::pair<std::shared_ptr<Backlog>, std::size_t>>;

  // Takes the front notice out of the queue. Called with the lock held.
  Notice pop_front_locked(Released& released);
  static void release(Released& released);

  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::deque<Notice> queue_;
  bool scheduled_ = false;
  std::size_t queued_bytes_ = 0;
  std::size_t peak_bytes_ = 0;
};

}  // namespace qm::shell
