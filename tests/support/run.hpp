#pragma once
// Runs a coroutine on the program's runtime and waits for its result: the bridge from a test body to async code.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>

#include "runtime/runtime.hpp"

namespace qm::test {

namespace detail {
// co_spawn's future needs a default-constructible result; the optional makes any result one.
template <class T>
boost::asio::awaitable<std::optional<T>> optional_of(boost::asio::awaitable<T> task) {
  co_return co_await std::move(task);
}
}  // namespace detail

template <class T>
T run(boost::asio::awaitable<T> task) {
  return std::move(
      *boost::asio::co_spawn(qm::rt::io(), detail::optional_of(std::move(task)), boost::asio::use_future).get());
}

inline void run(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(qm::rt::io(), std::move(task), boost::asio::use_future).get();
}

}  // namespace qm::test
