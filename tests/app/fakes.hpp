#pragma once
// A window-free stand-in for the shell's side of an invocation: a reply that records its answers and a host whose
// channels are known by their references.
#include <boost/json/parse.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "seam/host.hpp"

namespace qm::app::testing {

struct Recorded {
  std::mutex mutex;
  std::condition_variable changed;
  int answers = 0;
  bool resolved = false;
  std::string json;        // the resolved value or the rejection's JSON string
  std::thread::id thread;  // the thread that answered

  // Waits (bounded, so that a lost answer fails the test instead of hanging it) for the first answer.
  bool wait_answered(std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [this] { return answers > 0; });
  }
};

class RecordingReply : public seam::Reply {
 public:
  explicit RecordingReply(std::shared_ptr<Recorded> record) : record_(std::move(record)) {}
  void resolve(std::string json) override { answer(true, std::move(json)); }
  void reject(std::string json) override { answer(false, std::move(json)); }

 private:
  void answer(bool resolved, std::string json) {
    std::lock_guard lock(record_->mutex);
    ++record_->answers;
    record_->resolved = resolved;
    record_->json = std::move(json);
    record_->thread = std::this_thread::get_id();
    record_->changed.notify_all();
  }
  std::shared_ptr<Recorded> record_;
};

class FakeChannel : public seam::Channel {
 public:
  void send(std::string json) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(json));
  }
  bool closed() const override { return false; }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

class FakeHost : public seam::Host {
 public:
  // "qm-channel:1" resolves; every other text does not.
  std::shared_ptr<seam::Channel> channel(std::string_view reference, seam::PageId) override {
    if (reference == "qm-channel:1") return channel_;
    return nullptr;
  }
  void emit(std::string_view event, std::string json_payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(json_payload));
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void on_page_gone(std::function<void()> gone) override {
    std::lock_guard lock(mutex_);
    page_gone_ = std::move(gone);
  }
  // Tells the observer that the page went, as the shell does once the page's channels are closed.
  void page_goes() {
    std::function<void()> gone;
    {
      std::lock_guard lock(mutex_);
      gone = page_gone_;
    }
    if (gone) gone();
  }

 private:
  std::function<void()> page_gone_;
  std::shared_ptr<FakeChannel> channel_ = std::make_shared<FakeChannel>();
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// An invocation whose answers land in the returned record.
inline std::pair<seam::Invocation, std::shared_ptr<Recorded>> make_invocation(std::string name, std::string payload,
                                                                              bool bytes_payload = false) {
  auto record = std::make_shared<Recorded>();
  seam::Invocation invocation{std::move(name), std::move(payload), std::make_unique<RecordingReply>(record),
                              bytes_payload, 1};
  return {std::move(invocation), record};
}

// The text of a rejection: its JSON string, read back.
inline std::string rejection_text(const Recorded& record) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(record.json, ec);
  if (ec || !value.is_string()) return "not a JSON string: " + record.json;
  return std::string(value.get_string());
}

}  // namespace qm::app::testing
