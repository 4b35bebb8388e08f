#pragma once
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace qm {

// A value behind a reader-writer lock. Every access goes through one of these calls, each holding the lock only
// for its own duration, so no caller can keep it across a wait or take two at once by accident.
template <class T>
class SharedLocked {
 public:
  SharedLocked() = default;
  explicit SharedLocked(T value) : value_(std::move(value)) {}
  SharedLocked(const SharedLocked&) = delete;
  SharedLocked& operator=(const SharedLocked&) = delete;

  // Runs `f` with the value under the read lock and returns what it returns.
  template <class F>
  auto read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }

  T copy() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

  // Runs `f` with the value under the write lock.
  template <class F>
  auto write(F&& f) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  // Swaps in the new value; the old one is destroyed after the lock is released.
  void replace(T value) {
    {
      std::unique_lock lock(mutex_);
      std::swap(value_, value);
    }
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace qm
