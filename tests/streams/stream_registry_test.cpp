#include "streams/stream_registry.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "app/app_state.hpp"
#include "app/core.hpp"
#include "app/dispatch.hpp"
#include "app/fakes.hpp"
#include "streams/stream_control.hpp"
#include "support/recording_page.hpp"

namespace qm {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;

// A stream body that runs until it is aborted.
net::awaitable<void> run_until_aborted() {
  net::steady_timer timer(co_await net::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(net::use_awaitable);
}

ForwardRecord forward(std::uint64_t id) {
  return {id, "sim-1", "web", "pod/web-0", 80, static_cast<std::uint16_t>(40000 + id)};
}

class StreamRegistryTest : public ::testing::Test {
 protected:
  StreamRegistryTest() {
    state_->streams.attach_host(host_);
    core_.attach_host(host_);
    core_.manage(state_);
  }

  // Starts a stream that runs until stopped and returns its abort handle.
  rt::TaskHandle start(std::uint64_t id, std::optional<ForwardRecord> record = std::nullopt) {
    return register_stream(state_->streams, id, StreamEntry{std::move(record), {}, nullptr, nullptr, nullptr},
                           run_until_aborted());
  }

  std::size_t forwards_events() {
    std::size_t count = 0;
    for (const auto& [event, payload] : host_.events()) {
      EXPECT_EQ(event, "forwards");
      EXPECT_EQ(payload, "null");
      ++count;
    }
    return count;
  }

  // The registry, kept alive by the state that holds it.
  std::shared_ptr<StreamRegistry> registry() { return {state_, &state_->streams}; }

  app::testing::FakeHost host_;
  std::shared_ptr<AppState> state_ =
      std::make_shared<AppState>("/nonexistent/settings.json", Settings{}, KubeconfigLoad{});
  app::Core core_;
};

TEST_F(StreamRegistryTest, IdsStartAtOneAndAreNeverGivenTwice) {
  EXPECT_EQ(state_->streams.take_id(), 1u);
  EXPECT_EQ(state_->streams.take_id(), 2u);
  EXPECT_EQ(state_->streams.take_id(), 3u);
}

TEST_F(StreamRegistryTest, StopOfAnUnknownIdAnswersNullAndEmitsNothing) {
  EXPECT_EQ(stop_stream(state_->streams, 42), "null");
  EXPECT_EQ(forwards_events(), 0u);
}

TEST_F(StreamRegistryTest, StoppingAForwardTwiceEmitsOnce) {
  rt::TaskHandle task = start(1, forward(1));
  EXPECT_EQ(forwards_events(), 1u) << "registration of a forward";
  EXPECT_EQ(stop_stream(state_->streams, 1), "null");
  EXPECT_TRUE(task.wait_for(10s)) << "the task is aborted";
  EXPECT_EQ(forwards_events(), 2u);
  EXPECT_EQ(stop_stream(state_->streams, 1), "null");
  EXPECT_EQ(forwards_events(), 2u);
  EXPECT_EQ(forward_list_json(state_->streams), "[]");
}

TEST_F(StreamRegistryTest, StoppingOtherStreamsEmitsNothing) {
  rt::TaskHandle task = start(1);
  EXPECT_EQ(stop_stream(state_->streams, 1), "null");
  EXPECT_TRUE(task.wait_for(10s));
  EXPECT_EQ(forwards_events(), 0u);
  EXPECT_FALSE(state_->streams.stop(1).found);
}

TEST_F(StreamRegistryTest, ForwardsAreListedByIdAndOtherStreamsNever) {
  EXPECT_EQ(forward_list_json(state_->streams), "[]");
  std::vector<rt::TaskHandle> tasks{start(7, forward(7)), start(2), start(3, forward(3)), start(5, forward(5))};
  EXPECT_EQ(forward_list_json(state_->streams),
            R"([{"id":3,"context":"sim-1","namespace":"web","target":"pod/web-0","remotePort":80,"localPort":40003},)"
            R"({"id":5,"context":"sim-1","namespace":"web","target":"pod/web-0","remotePort":80,"localPort":40005},)"
            R"({"id":7,"context":"sim-1","namespace":"web","target":"pod/web-0","remotePort":80,"localPort":40007}])");
  for (std::uint64_t id : {2, 3, 5, 7}) stop_stream(state_->streams, id);
  for (const auto& task : tasks) EXPECT_TRUE(task.wait_for(10s));
}

TEST_F(StreamRegistryTest, ATaskThatEndsByItselfRemovesItsEntry) {
  struct Case {
    std::string description;
    std::optional<ForwardRecord> record;
    std::size_t events;  // registration and end
  };
  const Case cases[] = {
      {"a watch stream", std::nullopt, 0},
      {"a port forward", forward(9), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::size_t before = forwards_events();
    auto task = [](StreamRegistry& registry) -> net::awaitable<void> {
      unregister_stream(registry, 9);
      co_return;
    };
    rt::TaskHandle handle = register_stream(state_->streams, 9, StreamEntry{c.record, {}, nullptr, nullptr, nullptr},
                                            task(state_->streams));
    ASSERT_TRUE(handle.wait_for(10s));
    EXPECT_FALSE(state_->streams.remove(9).has_value());
    EXPECT_EQ(stop_stream(state_->streams, 9), "null");
    EXPECT_EQ(forwards_events() - before, c.events);
  }
}

// A spawn that runs the task inline until its end, as an executor that runs work at once may: the task removes its own
// entry inside the spawn. The entry is in before the spawn and the lock is not held across it, so the task finds
// its entry, and nothing is left behind or waits for ever.
TEST_F(StreamRegistryTest, ATaskEndingInsideItsSpawnFindsItsEntryAndLeavesNone) {
  auto registered = std::make_shared<std::promise<rt::TaskHandle>>();
  std::thread([state = state_, registered] {
    registered->set_value(state->streams.start(4, StreamEntry{forward(4), {}, nullptr, nullptr, nullptr}, [&] {
      // The task's body, run inline to its end.
      EXPECT_EQ(state->streams.forwards().size(), 1u) << "the entry is in before the task runs";
      unregister_stream(state->streams, 4);
      return rt::TaskHandle{};
    }));
  }).detach();
  auto handle = registered->get_future();
  ASSERT_EQ(handle.wait_for(10s), std::future_status::ready) << "the spawn waited for the registry's lock";
  EXPECT_EQ(forward_list_json(state_->streams), "[]");
  EXPECT_EQ(forwards_events(), 1u) << "the end of the forward (start itself announces nothing)";
}

// A stream stopped between its registration and its spawn (by stream_stop) has no handle in its entry to abort
// yet: the task gets the abort once it exists.
TEST_F(StreamRegistryTest, AStreamStoppedBeforeItsTaskExistsHasTheTaskAborted) {
  rt::TaskHandle handle = state_->streams.start(6, StreamEntry{}, [&] {
    EXPECT_TRUE(state_->streams.stop(6).found);
    return rt::spawn(run_until_aborted());
  });
  EXPECT_TRUE(handle.wait_for(10s)) << "the task was aborted";
  EXPECT_FALSE(state_->streams.stop(6).found);
}

// A page that goes takes the streams that reported to it at once, however quiet they are (these never send); a
// stream of the new page and the port forwards, which belong to no page, stay, and no "forwards" event is raised.
TEST_F(StreamRegistryTest, APageThatGoesStopsItsStreamsAtOnceAndLeavesForwardsAndTheNewPage) {
  stop_streams_when_their_page_goes(host_, registry());
  auto old_page = std::make_shared<test::RecordingPage>();
  auto start_for = [&](std::uint64_t id, std::shared_ptr<seam::Channel> page) {
    StreamEntry entry;
    entry.page = std::move(page);
    return register_stream(state_->streams, id, std::move(entry), run_until_aborted());
  };
  rt::TaskHandle log = start_for(1, old_page);
  rt::TaskHandle shell = start_for(2, old_page);
  rt::TaskHandle forwarded = start(3, forward(3));

  old_page->close();  // the shell closes the old page's channels first
  auto new_page = std::make_shared<test::RecordingPage>();
  rt::TaskHandle table = start_for(4, new_page);
  host_.page_goes();

  EXPECT_TRUE(log.wait_for(10s)) << "aborted at once";
  EXPECT_TRUE(shell.wait_for(10s)) << "aborted at once";
  for (std::uint64_t id : {1, 2}) EXPECT_FALSE(state_->streams.stop(id).found) << "entry " << id << " removed";
  EXPECT_EQ(forward_list_json(state_->streams), "[" + serialize_forward_record(forward(3)) + "]");
  EXPECT_EQ(forwards_events(), 1u) << "only the forward's registration";
  EXPECT_FALSE(forwarded.wait_for(0ms));
  EXPECT_FALSE(table.wait_for(0ms));
  EXPECT_TRUE(state_->streams.stop(4).found) << "the new page's stream is still registered";
  stop_stream(state_->streams, 3);
  EXPECT_TRUE(table.wait_for(10s));
  EXPECT_TRUE(forwarded.wait_for(10s));
}

// A call of the old page that registers its stream after the page went (its answer is dropped) leaves no stream
// behind: the page-gone pass had nothing to find yet, so the registration stops it itself.
TEST_F(StreamRegistryTest, AStreamRegisteredForAPageThatHasGoneIsStoppedAtOnce) {
  stop_streams_when_their_page_goes(host_, registry());
  auto old_page = std::make_shared<test::RecordingPage>();
  old_page->close();
  host_.page_goes();
  StreamEntry entry;
  entry.page = old_page;
  rt::TaskHandle late = register_stream(state_->streams, 7, std::move(entry), run_until_aborted());
  EXPECT_TRUE(late.wait_for(10s)) << "aborted at once";
  EXPECT_FALSE(state_->streams.stop(7).found);
}

// The two commands as the page calls them, on the main thread.
TEST_F(StreamRegistryTest, CommandsAnswerThePage) {
  rt::TaskHandle task = start(5, forward(5));
  auto call = [&](std::string name, std::string payload) {
    auto [invocation, record] = app::testing::make_invocation(std::move(name), std::move(payload));
    EXPECT_TRUE(app::dispatch_command(core_, invocation));
    EXPECT_EQ(record->answers, 1) << "answered before the dispatch returned";
    return record;
  };
  auto listed = call("portforward_list", "{}");
  EXPECT_TRUE(listed->resolved);
  EXPECT_EQ(listed->json, "[" + serialize_forward_record(forward(5)) + "]");
  auto stopped = call("stream_stop", R"({"id":5})");
  EXPECT_TRUE(stopped->resolved);
  EXPECT_EQ(stopped->json, "null");
  EXPECT_TRUE(task.wait_for(10s));
  EXPECT_EQ(forwards_events(), 2u);
  EXPECT_EQ(call("portforward_list", "{}")->json, "[]");
  auto refused = call("stream_stop", R"({"id":"5"})");
  EXPECT_FALSE(refused->resolved);
}

TEST(ForwardRecord, SerializesItsMembersInOrder) {
  EXPECT_EQ(serialize_forward_record({18446744073709551615u, "c \"x\"", "", "service/api", 65535, 1}),
            R"({"id":18446744073709551615,"context":"c \"x\"","namespace":"","target":"service/api",)"
            R"("remotePort":65535,"localPort":1})");
}

}  // namespace
}  // namespace qm
