#include "shell/outbox.hpp"

#include <algorithm>
#include <charconv>

namespace qm::shell {

Outbox::Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

void Outbox::push(std::uint64_t generation, std::uint64_t callback, std::string payload) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queued_bytes_ += payload.size();
    peak_bytes_ = std::max(peak_bytes_, queued_bytes_);
    queue_.push_back(Notice{generation, callback, std::move(payload)});
    wake = !scheduled_;
    scheduled_ = true;
  }
  if (wake) wake_();
}

std::string Outbox::take_batch(std::uint64_t generation, std::size_t max_bytes) {
  std::deque<Notice> taken;
  {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 2;
    while (!queue_.empty()) {
      Notice& next = queue_.front();
      if (next.generation != generation) {  // a notice for a page that is gone
        queued_bytes_ -= next.payload.size();
        queue_.pop_front();
        continue;
      }
      std::size_t size = next.payload.size() + 24;
      if (!taken.empty() && bytes + size > max_bytes) break;
      bytes += size;
      queued_bytes_ -= next.payload.size();
      taken.push_back(std::move(next));
      queue_.pop_front();
    }
    if (queue_.empty()) scheduled_ = false;
  }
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

bool Outbox::pending() const {
  std::lock_guard lock(mutex_);
  return scheduled_;
}

Outbox::Load Outbox::take_load() {
  std::lock_guard lock(mutex_);
  Load load{queued_bytes_, peak_bytes_};
  peak_bytes_ = queued_bytes_;
  return load;
}

}  // namespace qm::shell
