#pragma once
// A gate with one permit: waiters are served in the order they began to wait; closing the gate wakes every
// waiter and makes every later wait return at once. Cancelling a waiting coroutine removes it from the queue.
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

  // Waits for the permit; an empty permit when the gate is (or becomes) closed. Cancellation ends the wait
  // with an empty permit as well.
  [[nodiscard]] boost::asio::awaitable<Permit> acquire();
  void close();

 private:
  void give_back();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::kube
