#pragma once
// A gate with one permit: waiters are served in the order they began to wait. Cancelling a waiting coroutine
// removes it from the queue.
#include <boost/asio/awaitable.hpp>
#include <memory>

namespace qm::kube {

class Gate {
 public:
  Gate();
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // The permit as a value: it goes back when the value is dropped (also when its coroutine is destroyed).
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    ~Permit() { release(); }
    explicit operator bool() const { return gate_ != nullptr; }
    void release();

   private:
    friend class Gate;
    explicit Permit(Gate* gate) : gate_(gate) {}
    Gate* gate_ = nullptr;
  };

  // Waits for the permit; an empty permit when the wait was cancelled.
  [[nodiscard]] boost::asio::awaitable<Permit> acquire();

 private:
  void give_back();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::kube
