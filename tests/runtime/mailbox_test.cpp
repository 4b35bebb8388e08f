// The mailbox between threads and tasks: order, the end after closing, refusals once nobody listens, and waking a
// waiting receiver from another thread.
#include "runtime/mailbox.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <string>
#include <thread>
#include <vector>

#include "support/run.hpp"

namespace qm::rt {
namespace {

namespace net = boost::asio;

// Given to a Mailbox as its measure of an item, so that the limit passed to wait_below counts
// bytes; "queued" weighs 6.
std::size_t length(const std::string& s) { return s.size(); }

// Takes items until pop yields an empty optional, which marks the end of the mailbox; on one that
// stays open it would go on waiting.
net::awaitable<std::vector<std::string>> drain(Mailbox<std::string>& box) {
  std::vector<std::string> out;
  while (auto item = co_await box.pop()) out.push_back(std::move(*item));
  co_return out;
}

TEST(Mailbox, DeliversInOrderThenEndsAfterClose) {
  Mailbox<std::string> box;
  EXPECT_TRUE(box.push("a"));
  EXPECT_TRUE(box.push("b"));
  box.close();
  EXPECT_FALSE(box.push("c")) << "closed: no more sends";
  EXPECT_EQ(test::run(drain(box)), (std::vector<std::string>{"a", "b"}));
}

TEST(Mailbox, SendsFailOnceTheReceiverHasGone) {
  Mailbox<std::string> box(&length);
  EXPECT_TRUE(box.push("queued"));
  box.receiver_gone();
  EXPECT_FALSE(box.open());
  EXPECT_FALSE(box.push("late"));
  EXPECT_TRUE(test::run(drain(box)).empty()) << "what was queued is dropped";
  // With the receiver gone no space can be awaited any more, so the wait ends with false.
  EXPECT_FALSE(test::run(box.wait_below(0)));
}

TEST(Mailbox, AWaitingReceiverWakesForASendFromAnotherThread) {
  Mailbox<std::string> box;
  std::thread sender([&] {
    for (int i = 0; i < 1000; ++i) box.push(std::to_string(i));
    // Without the close, drain would wait for a further item after the last one and the join would
    // not be reached.
    box.close();
  });
  auto received = test::run(drain(box));
  sender.join();
  ASSERT_EQ(received.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(received[i], std::to_string(i));
}

TEST(Mailbox, WaitBelowReturnsOnceTheReceiverHasTakenEnough) {
  Mailbox<std::string> box(&length);
  box.push(std::string(10, 'x'));
  box.push(std::string(10, 'y'));
  // The mailbox holds 20 bytes and one pop leaves 10. The wait for 10 then succeeds, so the limit
  // is inclusive, and it makes no difference whether the pop comes before or after the wait
  // begins.
  std::thread receiver([&] { test::run(box.pop()); });
  EXPECT_TRUE(test::run(box.wait_below(10))) << "one item of 10 bytes is left";
  receiver.join();
}

}  // namespace
}  // namespace qm::rt
