/*
 * Holds notices for the page between the threads that push them and the loop that takes them out
 * in batches. A push counts the payload against its channel's Backlog, queues it and calls the
 * wake function if no drain is due; take_batch and drop_other_pages uncount what they remove. The
 * outbox and its backlogs have separate locks, and callbacks run with neither held, so a waiter or
 * the wake function may push again without deadlock.
 */
#include "shell/outbox.hpp"

#include <algorithm>
#include <charconv>

namespace qm::shell {

void Backlog::add(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  bytes_ += bytes;
}

void Backlog::remove(std::size_t bytes) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    bytes_ -= std::min(bytes, bytes_);
    // Swapped out under the lock, so each waiter runs once and may queue itself again without
    // disturbing the list being walked.
    if (bytes_ <= limit_) ready.swap(waiters_);
  }
  for (auto& waiter : ready) waiter();
}

bool Backlog::over_limit() const {
  std::lock_guard lock(mutex_);
  return bytes_ > limit_;
}

void Backlog::when_within(std::function<void()> ready) {
  {
    // Checked and queued under the lock that `remove` takes after it counts: no removal can slip in between.
    std::lock_guard lock(mutex_);
    if (bytes_ > limit_) {
      waiters_.push_back(std::move(ready));
      return;
    }
  }
  ready();
}

Outbox::Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

void Outbox::push(std::uint64_t generation, std::uint64_t callback, std::string payload,
                  std::shared_ptr<Backlog> backlog) {
  // Counted before it can be taken, so that a take never removes what was not added yet.
  if (backlog) backlog->add(payload.size());
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queued_bytes_ += payload.size();
    peak_bytes_ = std::max(peak_bytes_, queued_bytes_);
    queue_.push_back(Notice{generation, callback, std::move(payload), std::move(backlog)});
    // Later pushes find the flag set and stay quiet, so a burst causes one wake until a take
    // empties the queue.
    wake = !scheduled_;
    scheduled_ = true;
  }
  if (wake) wake_();
}

Outbox::Notice Outbox::pop_front_locked(Released& released) {
  Notice notice = std::move(queue_.front());
  queue_.pop_front();
  queued_bytes_ -= notice.payload.size();
  if (notice.backlog) {
    // Runs of one channel's notices are taken off in one step.
    if (!released.empty() && released.back().first == notice.backlog) {
      released.back().second += notice.payload.size();
    } else {
      released.emplace_back(notice.backlog, notice.payload.size());
    }
  }
  return notice;
}

void Outbox::release(Released& released) {
  for (auto& [backlog, bytes] : released) backlog->remove(bytes);
}

std::string Outbox::take_batch(std::uint64_t generation, std::size_t max_bytes) {
  std::vector<Notice> taken;
  Released released;
  {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 2;
    while (!queue_.empty()) {
      Notice& next = queue_.front();
      if (next.generation != generation) {  // a notice for a page that is gone
        pop_front_locked(released);
        continue;
      }
      // 24 covers the framing at its longest: two brackets, two commas and the 20 digits of the
      // largest 64-bit id. A 100-byte payload counts as 124.
      std::size_t size = next.payload.size() + 24;
      if (!taken.empty() && bytes + size > max_bytes) break;
      bytes += size;
      taken.push_back(pop_front_locked(released));
    }
    // With notices left over the flag stays set and no push will wake the loop, so the caller has
    // to take again.
    if (queue_.empty()) scheduled_ = false;
  }
  release(released);
  if (taken.empty()) return {};
  std::string text;
  std::size_t size = 2;
  for (const Notice& notice : taken) size += notice.payload.size() + 24;
  text.reserve(size);
  text += '[';
  char digits[24];
  for (const Notice& notice : taken) {
    if (text.size() > 1) text += ',';
    text += '[';
    auto end = std::to_chars(digits, digits + sizeof digits, notice.callback).ptr;
    text.append(digits, end);
    text += ',';
    text += notice.payload;
    text += ']';
  }
  text += ']';
  return text;
}

// The scheduled flag is left alone even if nothing remains; the next take_batch clears it.
void Outbox::drop_other_pages(std::uint64_t generation) {
  std::deque<Notice> kept;
  Released released;
  {
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) {
      if (queue_.front().generation == generation) {
        kept.push_back(std::move(queue_.front()));
        queue_.pop_front();
      } else {
        pop_front_locked(released);
      }
    }
    queue_.swap(kept);
  }
  release(released);
}

bool Outbox::pending() const {
  std::lock_guard lock(mutex_);
  return scheduled_;
}

Outbox::Load Outbox::take_load() {
  std::lock_guard lock(mutex_);
  Load load{queued_bytes_, peak_bytes_};
  // With 300 bytes waiting after a peak of 900, this call reports both and the next peak starts
  // from 300.
  peak_bytes_ = queued_bytes_;
  return load;
}

}  // namespace qm::shell
