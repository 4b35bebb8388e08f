#pragma once
// Runs a coroutine on the program's runtime and waits for its result: the bridge from a test body to async code.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "runtime/runtime.hpp"

namespace qm::test {

template <class T>
T run(boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(qm::rt::io(), std::move(task), boost::asio::use_future).get();
}

}  // namespace qm::test
