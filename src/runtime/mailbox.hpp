#pragma once
// An unbounded first-in-first-out queue between threads and tasks: any number of senders (any thread, never
// waiting), one receiving task. Senders close it when they are done; the receiver then takes what is left and sees
// the end. Once the receiver has gone, sends fail, so a sender learns that nobody listens any more.
//
// A receiver may also wait until the queue has drained below a size, which lets a producer task keep memory bounded
// without making the senders on other threads wait.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace qm::rt {

template <class T>
class Mailbox {
 public:
  // `size_of` measures an item for `wait_below` (1 per item unless given).
  explicit Mailbox(std::size_t (*size_of)(const T&) = nullptr) : size_of_(size_of) {}
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Queues `item`; false (and the item dropped) when the mailbox is closed or its receiver has gone.
  bool push(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || receiver_gone_) return false;
      size_ += measure(item);
      items_.push_back(std::move(item));
    }
    ring(arrived_);
    return true;
  }

  // No more sends: the receiver takes what is queued, then sees the end.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ring(arrived_);
    ring(drained_);
  }

  // Nobody will receive any more: queued items are dropped and later sends fail.
  void receiver_gone() {
    {
      std::lock_guard lock(mutex_);
      receiver_gone_ = true;
      items_.clear();
      size_ = 0;
    }
    ring(drained_);
  }

  bool open() const {
    std::lock_guard lock(mutex_);
    return !closed_ && !receiver_gone_;
  }

  // The next item; none once the mailbox is closed and empty (or its receiver has gone).
  boost::asio::awaitable<std::optional<T>> pop() {
    for (;;) {
      std::optional<T> item;
      {
        std::lock_guard lock(mutex_);
        if (!items_.empty()) {
          item.emplace(std::move(items_.front()));
          items_.pop_front();
          size_ -= measure(*item);
        } else if (closed_ || receiver_gone_) {
          co_return std::nullopt;
        }
      }
      if (item) {
        ring(drained_);
        co_return item;
      }
      co_await arrived_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
  }

  // Waits until the queued items measure at most `limit`; false when the receiver has gone meanwhile.
  boost::asio::awaitable<bool> wait_below(std::size_t limit) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (receiver_gone_) co_return false;
        if (size_ <= limit || closed_) co_return true;
      }
      co_await drained_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
  }

 private:
  using Doorbell = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  std::size_t measure(const T& item) const { return size_of_ ? size_of_(item) : 1; }
  // A doorbell holds one ring: a ring while one is pending changes nothing, and the waiter re-checks the queue.
  static void ring(Doorbell& bell) { bell.try_send(boost::system::error_code{}); }

  std::size_t (*size_of_)(const T&);
  mutable std::mutex mutex_;
  std::deque<T> items_;
  std::size_t size_ = 0;
  bool closed_ = false;
  bool receiver_gone_ = false;
  // The channels' own executor is only a fallback: a wait completes through the waiting coroutine's executor.
  Doorbell arrived_{boost::asio::system_executor(), 1};
  Doorbell drained_{boost::asio::system_executor(), 1};
};

}  // namespace qm::rt
