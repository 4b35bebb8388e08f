// The command `logs_start` as the page calls it, against the simulator: the request it sends, its answer, its
// refusals, and `stream_stop`.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <mutex>
#include <thread>

#include "app/fakes.hpp"
#include "support/core_on_sim.hpp"
#include "support/recording_page.hpp"
#include "support/sim_suite.hpp"
#include "table/loop_harness.hpp"
#include "table/sim_client.hpp"

namespace qm {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Every line of the "lines" messages so far, in order.
std::vector<std::string> lines_of(const test::RecordingPage& page) {
  // Messages of other types are left out, so this also works on a page that already has its "end".
  std::vector<std::string> out;
  for (const auto& m : page.of_type("lines"))
    for (const auto& line : m.at("lines").as_array()) out.emplace_back(line.as_string());
  return out;
}

// The pods and logs are set once for the suite, and nothing here puts a log back between tests.
// Lines that a test appends to api-0 can therefore be seen by a later one, which matters to a test
// that expects exactly "one", "two", "three".
class LogsStartAgainstSim : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    auto pod = [](std::string name, json::array containers) {
      json::object object{{"metadata", {{"name", name}, {"namespace", "web"}}},
                          {"spec", {{"nodeName", "node-1"}, {"containers", std::move(containers)}}}};
      put("pods", object);
    };
    pod("api-0", json::array{{{"name", "api"}, {"image", "api:1"}}});
    // Two containers, so that a request which names none has to be refused.
    pod("duo", json::array{{{"name", "main"}, {"image", "main:1"}}, {{"name", "helper"}, {"image", "helper:1"}}});
    sim().control("PUT", "/clusters/" + cluster() + "/logs",
                  json::object{{"namespace", "web"}, {"pod", "api-0"}, {"lines", json::array{"one", "two", "three"}}});
    sim().control("PUT", "/clusters/" + cluster() + "/logs/previous",
                  json::object{{"namespace", "web"}, {"pod", "api-0"}, {"lines", json::array{"earlier"}}});
  }
  // Without this, log_query() could return the request of an earlier test.
  void SetUp() override { sim().clear_request_log(cluster()); }
  void TearDown() override {
    sim().control("POST", "/clusters/" + cluster() + "/logs/end", json::object{{"how", "cut"}});
  }

  // `more` is pasted in as raw JSON members, without a comma at either end. It must not be empty,
  // or two commas would follow each other.
  std::shared_ptr<app::testing::Recorded> logs_start(std::string more) {
    return app_.call("logs_start", R"({"context":")" + cluster() + R"(","namespace":"web",)" + more +
                                       R"(,"onEvent":"qm-channel:1"})");
  }
  // With several log requests the last one wins; with none the result is empty, which the test of
  // the unknown context relies on.
  std::string log_query() {
    std::string query;
    for (const auto& entry : sim().request_log(cluster()))
      if (entry.at("path").as_string().ends_with("/log")) query = entry.at("query").as_string();
    return query;
  }

  // Declared before `app_`, which is built with it and must be destroyed first.
  test::PageHost host_;
  test::CoreOnSim app_{sim(), host_};
};

TEST_F(LogsStartAgainstSim, AnswersTheStreamIdFollowsTheLogAndStops) {
  auto started = logs_start(R"("pod":"api-0")");
  ASSERT_TRUE(started->resolved) << started->json;
  auto id = json::parse(started->json);
  // The parser chooses the integer kind from the value, so both kinds are accepted.
  ASSERT_TRUE(id.is_uint64() || id.is_int64()) << "the id alone, as a number: " << started->json;
  // The request gave neither value: following the log and a tail of 1000 lines are what the
  // command fills in.
  EXPECT_EQ(log_query(), "follow=true&tailLines=1000");
  ASSERT_TRUE(test::eventually([&] { return lines_of(*host_.page).size() == 3; }));
  EXPECT_EQ(lines_of(*host_.page), (std::vector<std::string>{"one", "two", "three"}));

  sim().control("POST", "/clusters/" + cluster() + "/logs",
                json::object{{"namespace", "web"}, {"pod", "api-0"}, {"lines", json::array{"four"}}});
  ASSERT_TRUE(test::eventually([&] { return lines_of(*host_.page).size() == 4; })) << "followed";

  for (const auto& thread : host_.page->threads())
    EXPECT_EQ(thread, started->thread) << "the stream reads its connection on the loop that opened it";

  // The answer is a bare number, so its text can be pasted in as the id.
  auto stopped = app_.call("stream_stop", R"({"id":)" + started->json + "}");
  EXPECT_TRUE(stopped->resolved);
  const auto before = host_.page->messages().size();
  sim().control("POST", "/clusters/" + cluster() + "/logs",
                json::object{{"namespace", "web"}, {"pod", "api-0"}, {"lines", json::array{"five"}}});
  // Time enough for "five" to arrive if the stream were still reading; the count was taken before
  // the line was appended.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(host_.page->messages().size(), before) << "a stopped stream sends nothing more";
}

// A process the program starts while a log is followed (the window's web process after a crash, a credential plugin)
// does not inherit the log's connection: the server sees it close when the stream stops, while that process runs on.
TEST_F(LogsStartAgainstSim, AStoppedLogClosesItsConnectionThoughAProcessStartedMeanwhileRunsOn) {
  // Appending no lines leaves the log as it is, but the answer still tells how many connections
  // follow it, so this serves as a probe.
  auto followers = [&] {
    return sim()
        .control("POST", "/clusters/" + cluster() + "/logs",
                 json::object{{"namespace", "web"}, {"pod", "api-0"}, {"lines", json::array{}}})
        .at("followers")
        .to_number<int>();
  };
  auto started = logs_start(R"("pod":"api-0")");
  ASSERT_TRUE(started->resolved) << started->json;
  ASSERT_TRUE(test::eventually([&] { return followers() == 1; }));

  const char* argv[] = {"sleep", "60", nullptr};
  pid_t child = -1;
  // posix_spawnp returns the error number itself, so 0 is success. With no file actions the child
  // gets every descriptor that is not marked close-on-exec; a log socket among them would stay
  // open after the stream closed its own.
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  EXPECT_TRUE(app_.call("stream_stop", R"({"id":)" + started->json + "}")->resolved);
  // Kept in a variable and checked at the end, so that the child is killed and reaped whatever the
  // result.
  const bool closed = test::eventually([&] { return followers() == 0; });
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(closed) << "the connection stayed open in the process started meanwhile";
}

TEST_F(LogsStartAgainstSim, APreviousLogIsReadOnceAndEnds) {
  auto started = logs_start(R"("pod":"api-0","container":"api","tailLines":10,"previous":true,"timestamps":false)");
  ASSERT_TRUE(started->resolved) << started->json;
  // A previous log is not followed, so "follow" is absent, and a `timestamps` of false is left out
  // rather than sent.
  EXPECT_EQ(log_query(), "container=api&previous=true&tailLines=10");
  // "end" is the last message of a log, so once it is there all the lines are too.
  ASSERT_TRUE(test::eventually([&] {
    auto messages = host_.page->messages();
    return !messages.empty() && messages.back().at("type").as_string() == "end";
  }));
  EXPECT_EQ(lines_of(*host_.page), std::vector<std::string>{"earlier"});
}

TEST_F(LogsStartAgainstSim, TheServersRefusalIsTheAnswerAndTakesNoStreamId) {
  struct Case {
    const char* description;
    std::string arguments;
    std::string contains;  // in the rejection text
  } cases[] = {
      {"a missing pod", R"("pod":"ghost")", R"(pods "ghost" not found)"},
      {"a container the pod does not have", R"("pod":"api-0","container":"nope")",
       "container nope is not valid for pod api-0"},
      {"several containers and none named", R"("pod":"duo")",
       "a container name must be specified for pod duo, choose one of: [main helper]"},
      {"no previous instance", R"("pod":"duo","container":"main","previous":true)",
       R"(previous terminated container "main" in pod "duo" not found)"},
      {"a name that would change the path", R"("pod":"api-0/exec")", "invalid path segment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Read before the call and compared after it: a refused start must leave the counter where it
    // was, so an id is taken only after the server has accepted.
    const auto next_id = app_.state().streams.next_id();
    auto started = logs_start(c.arguments);
    ASSERT_FALSE(started->resolved) << started->json;
    // The expected text may stand anywhere in the rejection, so wording around it does not matter
    // here.
    EXPECT_NE(app::testing::rejection_text(*started).find(c.contains), std::string::npos)
        << app::testing::rejection_text(*started);
    EXPECT_EQ(app_.state().streams.next_id(), next_id) << "no stream id is used";
  }
  EXPECT_TRUE(host_.page->messages().empty()) << "no stream exists";
}

TEST_F(LogsStartAgainstSim, AnUnknownContextIsRejectedWithoutARequest) {
  auto started = app_.call("logs_start", R"({"context":"no-such-context","namespace":"web","pod":"api-0",)"
                                         R"("onEvent":"qm-channel:1"})");
  EXPECT_FALSE(started->resolved);
  // SetUp cleared the request log, so an empty query means that no log request reached this
  // cluster.
  EXPECT_TRUE(log_query().empty());
}

}  // namespace
}  // namespace qm
