/*
 * Exercises the client cache through lookups whose builds the test completes by hand. A lookup
 * started by the fixture runs until it answers or has to wait; ManualBuilds keeps each running
 * build suspended on a timer until finish() supplies its outcome, and settle() then lets the
 * resumed coroutines run. Counting started builds shows whether lookups shared one, and comparing
 * configuration addresses shows whether they got the same client. The last two tests use the real
 * kubeconfig builder, alone and inside the application state.
 */
#include "state/client_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <deque>
#include <optional>

#include "app/app_state.hpp"
#include "state/temp_folder.hpp"
#include "support/app_error_matchers.hpp"
#include "support/scoped_environment.hpp"

namespace {
namespace net = boost::asio;
namespace json = boost::json;

// A real client of a context on a server that is never contacted: the cache only hands clients out.
qm::kube::Client some_client(std::string server = "https://127.0.0.1:1") {
  // The smallest kubeconfig that resolves: context c names cluster k, and k carries the server
  // under test.
  auto config = qm::kube::config_for_context(json::parse(R"({"clusters":[{"name":"k","cluster":{"server":")" + server +
                                                         R"("}}],"contexts":[{"name":"c","context":{"cluster":"k"}}]})")
                                                 .as_object(),
                                             "c", [](std::string_view) { return std::nullopt; });
  return *qm::kube::build_client(std::move(*config));
}

// Builds that the test finishes by hand, one at a time, in the order they started; every build is counted.
struct ManualBuilds {
  // Outcome and timer are shared between the queue entry and the suspended coroutine, so either
  // may go first: finish() pops its entry before the coroutine resumes, and a cancelled build ends
  // while its entry is still queued.
  struct Pending {
    std::string context;
    std::shared_ptr<std::optional<qm::Result<qm::kube::Client>>> outcome;
    std::shared_ptr<net::steady_timer> wake;
  };
  net::io_context& io;
  std::atomic<int> started{0};
  std::deque<Pending> pending;

  qm::ClientBuilder builder() {
    // The returned builder points to this object, which must therefore outlive the builds it
    // starts.
    return [this](std::string context) -> net::awaitable<qm::Result<qm::kube::Client>> {
      // The body of an awaitable runs only once it is awaited, so this counts builds that really
      // began, not calls of the builder.
      ++started;
      // A timer set to the maximum time point does not expire by itself; only a cancel ends the
      // wait.
      Pending p{context, std::make_shared<std::optional<qm::Result<qm::kube::Client>>>(),
                std::make_shared<net::steady_timer>(io, std::chrono::steady_clock::time_point::max())};
      pending.push_back(p);
      // The cancel that wakes the build reports an error, and as_tuple returns it as a value
      // instead of throwing. It is ignored because the outcome tells how the wait ended.
      co_await p.wake->async_wait(net::as_tuple(net::use_awaitable));
      // Still empty when the wait was ended by something other than finish(), such as cancellation
      // of the lookup.
      if (!*p.outcome) co_return qm::AppError::other("build abandoned");
      co_return std::move(**p.outcome);
    };
  }
  // Completes the oldest pending build, so one must be queued. The outcome is stored before the
  // timer is cancelled. The cancel only schedules the coroutine, and the test has to call settle()
  // before it looks at results.
  void finish(qm::Result<qm::kube::Client> outcome) {
    auto p = pending.front();
    pending.pop_front();
    *p.outcome = std::move(outcome);
    p.wake->cancel();
  }
};

// Written by the lookup's coroutine through a reference, so it must live until that has ended or
// is no longer run. An order of 0 means unanswered; the first answer gets 1.
struct Lookup {
  std::optional<qm::Result<qm::kube::Client>> result;
  int order = 0;
};

class ClientCacheTest : public ::testing::Test {
 protected:
  // Starts a lookup on the test's own io_context; `lookup.result` is set when it answers.
  void start(qm::ClientCache& cache, std::string context, Lookup& lookup, net::cancellation_slot slot = {}) {
    // An io_context that ran out of work is stopped, and poll() would return at once without this
    // restart.
    io_.restart();
    net::co_spawn(
        io_,
        [&cache, context, &lookup, this]() -> net::awaitable<void> {
          lookup.result = co_await cache.client_for(context);
          lookup.order = ++answered_;
        },
        net::bind_cancellation_slot(slot, [](std::exception_ptr) {}));
    // Runs what is ready without blocking. On return the lookup has answered, is building or waits
    // in line, so the order of start() calls is the order of the queue.
    io_.poll();
  }
  void settle() {
    io_.restart();
    io_.poll();
  }

  // Declared before builds_, which is initialised with a reference to it and whose timers must be
  // destroyed first.
  net::io_context io_;
  int answered_ = 0;
  ManualBuilds builds_{io_};
};

// Copied handles of one client return the same configuration object, so its address serves as the
// client's identity.
const qm::kube::ClientConfig& config_of(const qm::kube::Client& c) { return c.config(); }

TEST_F(ClientCacheTest, ConcurrentFirstLookupsShareOneBuild) {
  qm::ClientCache cache(builds_.builder());
  Lookup a, b, c;
  start(cache, "ctx", a);
  start(cache, "ctx", b);
  start(cache, "ctx", c);
  EXPECT_EQ(builds_.started, 1);
  auto built = some_client();
  builds_.finish(built);
  settle();
  ASSERT_TRUE(a.result && b.result && c.result);
  ASSERT_TRUE(a.result->has_value() && b.result->has_value() && c.result->has_value());
  // Every handle is the same client: one configuration object behind all of them.
  EXPECT_EQ(&config_of(**a.result), &config_of(built));
  EXPECT_EQ(&config_of(**b.result), &config_of(built));
  EXPECT_EQ(&config_of(**c.result), &config_of(built));
  // A later lookup is answered from the cell without a build.
  Lookup d;
  start(cache, "ctx", d);
  ASSERT_TRUE(d.result && d.result->has_value());
  EXPECT_EQ(builds_.started, 1);
}

TEST_F(ClientCacheTest, AFailedBuildAnswersItsCallerAloneAndTheNextWaiterBuilds) {
  qm::ClientCache cache(builds_.builder());
  Lookup first, second, third;
  start(cache, "ctx", first);
  start(cache, "ctx", second);
  start(cache, "ctx", third);
  // Only the first lookup gets this error. The second takes its place and starts build number 2,
  // whose success then answers the second and third together.
  builds_.finish(qm::AppError::kubeconfig("failed to load current context: ctx"));
  settle();
  ASSERT_TRUE(first.result.has_value());
  EXPECT_APP_ERROR(*first.result, "failed to load current context: ctx");
  EXPECT_FALSE(second.result.has_value());  // waiting, now building
  EXPECT_EQ(builds_.started, 2);
  builds_.finish(some_client());
  settle();
  ASSERT_TRUE(second.result && second.result->has_value());
  ASSERT_TRUE(third.result && third.result->has_value());
  EXPECT_EQ(builds_.started, 2);
}

TEST_F(ClientCacheTest, WaitersAreServedInTheOrderTheyCame) {
  qm::ClientCache cache(builds_.builder());
  Lookup lookups[4];
  for (auto& l : lookups) start(cache, "ctx", l);
  // Each failure hands the permit to the next waiter in line.
  for (int i = 0; i < 3; ++i) {
    builds_.finish(qm::AppError::other("no"));
    settle();
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(lookups[i].result.has_value());
    EXPECT_EQ(lookups[i].order, i + 1);
  }
  // Three failed builds plus the one the fourth lookup is still running.
  EXPECT_EQ(builds_.started, 4);
}

TEST_F(ClientCacheTest, ACancelledBuilderPassesThePermitOn) {
  qm::ClientCache cache(builds_.builder());
  net::cancellation_signal cancel;
  Lookup builder, waiter;
  start(cache, "ctx", builder, cancel.slot());
  start(cache, "ctx", waiter);
  EXPECT_EQ(builds_.started, 1);
  cancel.emit(net::cancellation_type::terminal);  // the building lookup is aborted mid-build
  settle();
  // Accepts both ways an aborted lookup can end: no result at all, or an error.
  EXPECT_FALSE(builder.result && builder.result->has_value());  // the aborted lookup got no client
  EXPECT_EQ(builds_.started, 2);                                // the waiter took the permit and builds
  // Cancellation does not remove the entry from the queue, and finish() would otherwise hand the
  // client to the build that is gone.
  builds_.pending.pop_front();                                  // the abandoned build
  builds_.finish(some_client());
  settle();
  ASSERT_TRUE(waiter.result && waiter.result->has_value());
}

TEST_F(ClientCacheTest, ForgetAndReloadDropCellsButNotHandles) {
  qm::ClientCache cache(builds_.builder());
  Lookup first;
  start(cache, "ctx", first);
  // Port 2 marks this client, so the check after the forget can tell it from the default one on
  // port 1.
  auto old_client = some_client("https://127.0.0.1:2");
  builds_.finish(old_client);
  settle();
  ASSERT_TRUE(first.result && first.result->has_value());

  cache.forget("ctx");
  cache.forget("never-looked-up");  // no error
  Lookup second;
  start(cache, "ctx", second);
  EXPECT_EQ(builds_.started, 2);  // a new cell, a new build
  builds_.finish(some_client());
  settle();
  ASSERT_TRUE(second.result && second.result->has_value());
  // Both handles are still alive, so differing addresses prove two separate clients.
  EXPECT_NE(&config_of(**second.result), &config_of(**first.result));
  // The handle given out before the forget still works on its own client.
  EXPECT_EQ(config_of(**first.result).server.port, 2);

  cache.clear();
  Lookup third;
  start(cache, "ctx", third);
  EXPECT_EQ(builds_.started, 3);
}

TEST_F(ClientCacheTest, ForgetDuringABuildStillAnswersItsWaiters) {
  qm::ClientCache cache(builds_.builder());
  Lookup building, waiting;
  start(cache, "ctx", building);
  start(cache, "ctx", waiting);
  cache.forget("ctx");
  Lookup fresh;
  start(cache, "ctx", fresh);
  EXPECT_EQ(builds_.started, 2);  // the new cell builds on its own
  // Finishes the older build, which belongs to the forgotten cell. Both of its lookups are
  // answered, while the fresh one keeps waiting for the second build.
  builds_.finish(some_client());
  settle();
  ASSERT_TRUE(building.result && building.result->has_value());
  ASSERT_TRUE(waiting.result && waiting.result->has_value());
  EXPECT_FALSE(fresh.result.has_value());
  builds_.finish(some_client());
  settle();
  ASSERT_TRUE(fresh.result && fresh.result->has_value());
}

TEST_F(ClientCacheTest, NamesMatchByteForByte) {
  qm::ClientCache cache(builds_.builder());
  Lookup a, b, c;
  start(cache, "Ctx", a);
  start(cache, "ctx", b);
  start(cache, "ctx ", c);
  // Three builds for three spellings: neither letter case nor a trailing space is folded.
  EXPECT_EQ(builds_.started, 3);
}

TEST(ClientCacheKubeconfig, AnUnknownContextFailsEveryTime) {
  std::atomic<int> copies{0};
  qm::ClientCache cache(qm::kubeconfig_client_builder([&] {
    ++copies;
    return json::parse(R"({"clusters":[],"contexts":[]})").as_object();
  }));
  net::io_context io;
  for (int i = 0; i < 2; ++i) {
    std::optional<qm::Result<qm::kube::Client>> result;
    net::co_spawn(
        io, [&]() -> net::awaitable<void> { result = co_await cache.client_for("gone"); }, net::detached);
    io.restart();
    io.run();
    ASSERT_TRUE(result.has_value());
    EXPECT_APP_ERROR(*result, "failed to load current context: gone");
  }
  EXPECT_EQ(copies, 2);  // no failure is remembered: each lookup reads the kubeconfig again
}

// The application's cache: built from the merged kubeconfig of the state, emptied by a reload.
TEST(AppStateClients, AReloadEmptiesTheCacheWhileHandlesKeepWorking) {
  qm::test::TempFolder home;
  qm::test::ScopedEnvironment environment;
  environment.set("HOME", home.path().string());
  // With KUBECONFIG unset, the configuration is found at .kube/config under the temporary HOME.
  environment.unset("KUBECONFIG");
  auto write_config = [&](std::string_view server) {
    home.write(".kube/config", "clusters:\n- name: k\n  cluster: {server: \"" + std::string(server) +
                                   "\"}\ncontexts:\n- name: c\n  context: {cluster: k}\n");
  };
  write_config("https://old.example:6443");
  auto state = qm::load_app_state(home / "settings.json");
  net::io_context io;
  auto lookup = [&](std::string context) {
    std::optional<qm::Result<qm::kube::Client>> result;
    net::co_spawn(
        io, [&]() -> net::awaitable<void> { result = co_await state->clients.client_for(context); }, net::detached);
    io.restart();
    // Returns only when the lookup has finished, so the coroutine's reference to the local result
    // stays valid.
    io.run();
    return std::move(*result);
  };
  auto before = lookup("c");
  ASSERT_TRUE(before.has_value()) << qm::display_app_error(before.error());
  EXPECT_EQ(before->config().server.host, "old.example");
  EXPECT_EQ(&lookup("c")->config(), &before->config());  // cached

  write_config("https://new.example:6443");
  EXPECT_EQ(&lookup("c")->config(), &before->config());  // the files alone change nothing until a reload
  qm::reload_kubeconfigs(*state);
  auto after = lookup("c");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->config().server.host, "new.example");
  EXPECT_EQ(before->config().server.host, "old.example");  // the old handle still has its own client

  state->clients.forget("c");
  // The kubeconfig is unchanged, so only the forget can explain a different client; the handle in
  // after keeps the old address from being reused.
  EXPECT_NE(&lookup("c")->config(), &after->config());
}

}  // namespace
