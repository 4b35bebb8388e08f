#pragma once
// The page's end of a stream's channel, for tests: keeps every message sent to it, parsed, with the thread that sent
// it and when it arrived, also after it was closed (as a reloaded page is), so that a test can tell that nothing more
// was sent; it can fall behind as a slow page does (congested until it catches up). `PageHost` hands one out under a
// single channel reference, `PagesHost` one per reference.
#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "seam/host.hpp"

namespace qm::test {

class RecordingPage final : public seam::Channel {
 public:
  void send(std::string message) override {
    const auto now = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    messages_.push_back(boost::json::parse(message).as_object());
    threads_.push_back(std::this_thread::get_id());
    arrivals_.push_back(now);
  }
  bool closed() const override { return closed_; }
  // Closing also lets every stream that waited for the page go on (and find it gone).
  void close() {
    closed_ = true;
    ready_waiters();
  }

  // A page that is behind: congested until it catches up, which lets the streams that waited for it go on.
  void fall_behind() { behind_ = true; }
  void catch_up() {
    behind_ = false;
    ready_waiters();
  }
  bool congested() const override { return behind_ && !closed_; }
  void when_ready(std::function<void()> ready) override {
    {
      std::lock_guard lock(mutex_);
      if (congested()) {
        waiters_.push_back(std::move(ready));
        return;
      }
    }
    ready();
  }
  // How many streams wait for the page to catch up.
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

  std::vector<boost::json::object> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The messages whose "type" is `type`, in order.
  std::vector<boost::json::object> of_type(std::string_view type) const {
    std::vector<boost::json::object> found;
    for (auto& message : messages())
      if (message.at("type").as_string() == type) found.push_back(std::move(message));
    return found;
  }
  std::size_t count(std::string_view type) const { return of_type(type).size(); }
  // The thread that sent each message.
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  // When each message arrived (the wall clock, as the simulator stamps its writes).
  std::vector<std::chrono::system_clock::time_point> arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<boost::json::object> messages_;
  std::vector<std::thread::id> threads_;
  std::vector<std::chrono::system_clock::time_point> arrivals_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> behind_{false};
  std::vector<std::function<void()>> waiters_;

  void ready_waiters() {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(mutex_);
      ready.swap(waiters_);
    }
    for (auto& waiter : ready) waiter();
  }
};

class PageHost final : public seam::Host {
 public:
  explicit PageHost(std::string reference = "qm-channel:1") : reference_(std::move(reference)) {}

  std::shared_ptr<seam::Channel> channel(std::string_view reference, seam::PageId) override {
    return reference == reference_ ? page : nullptr;
  }
  void emit(std::string_view, std::string) override {}

  std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();

 private:
  std::string reference_;
};

// A recording page for every channel reference, made when the reference is first used.
class PagesHost final : public seam::Host {
 public:
  std::shared_ptr<seam::Channel> channel(std::string_view reference, seam::PageId) override { return page(reference); }
  void emit(std::string_view, std::string) override {}

  std::shared_ptr<RecordingPage> page(std::string_view reference) {
    std::lock_guard lock(mutex_);
    auto& page = pages_[std::string(reference)];
    if (!page) page = std::make_shared<RecordingPage>();
    return page;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<RecordingPage>, std::less<>> pages_;
};

}  // namespace qm::test
