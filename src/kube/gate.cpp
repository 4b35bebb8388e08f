#include "kube/gate.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm::kube {
namespace net = boost::asio;

// The permit is the channel's one buffer slot: a waiter "sends" to fill it and waits while it is full; giving the
// permit back empties the slot, which completes the oldest waiting send.
struct Gate::Impl {
  explicit Impl(net::any_io_executor ex) : channel(std::move(ex), 1) {}
  net::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

// The channel's own executor is only a fallback: every wait completes through the waiting coroutine's executor.
Gate::Gate() : impl_(std::make_unique<Impl>(net::system_executor())) {}
Gate::~Gate() = default;

Gate::Permit& Gate::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

void Gate::Permit::release() {
  if (gate_) std::exchange(gate_, nullptr)->give_back();
}

net::awaitable<Gate::Permit> Gate::acquire() {
  auto [ec] = co_await impl_->channel.async_send(boost::system::error_code{}, net::as_tuple(net::use_awaitable));
  if (ec) co_return Permit();
  co_return Permit(this);
}

void Gate::give_back() {
  impl_->channel.try_receive([](boost::system::error_code) {});
}

}  // namespace qm::kube
