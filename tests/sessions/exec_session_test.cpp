// Exec sessions as the page runs them, against the simulator's exec subresource: `exec_start`, `exec_input`,
// `exec_resize` and `stream_stop` through the dispatcher, the events on the page's channel, and what the remote
// command received.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/fakes.hpp"
#include "support/core_on_sim.hpp"
#include "support/recording_page.hpp"
#include "support/sim_suite.hpp"
#include "table/loop_harness.hpp"

namespace qm {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// The bytes of every "data" event, in order.
std::string output_of(const test::RecordingPage& page) {
  std::string out;
  for (const auto& e : page.of_type("data"))
    for (const auto& b : e.at("data").as_array()) out += static_cast<char>(b.to_number<int>());
  return out;
}

// Runs each test with a page and a core of its own against one simulator shared by the suite. The
// helpers send commands through the dispatcher as the page would; results are then read from two
// sides, the events recorded by the page and the simulator's record of the session. Sessions go on
// in the background, so a test waits with eventually or output_has before it relies on an effect.
class ExecAgainstSim : public test::SimSuite {
 protected:
  // The pods are stored once and the tests leave them unchanged. "web" has one container, so none
  // needs to be named; "duo" has two, which makes a start without a container name ambiguous.
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    auto pod = [](std::string name, json::array containers) {
      return json::object{{"apiVersion", "v1"},
                          {"kind", "Pod"},
                          {"metadata", {{"name", name}, {"namespace", "demo"}}},
                          {"spec", {{"containers", containers}}}};
    };
    put("pods", pod("web", {json::object{{"name", "app"}}}));
    put("pods", pod("duo", {json::object{{"name", "app"}}, json::object{{"name", "sidecar"}}}));
  }
  // The log outlives a test along with the simulator; clearing it keeps requests of earlier tests
  // out of what this one reads.
  void SetUp() override { sim().clear_request_log(cluster()); }
  void TearDown() override {
    // Sessions a test leaves open end with their connections; the server speaks every subprotocol again.
    sim().control("POST", "/clusters/" + cluster() + "/exec/cut");
    // This setting lives in the simulator, so the v4 test's restriction would otherwise carry over
    // to the tests after it.
    sim().control("PUT", "/clusters/" + cluster() + "/exec/protocols",
                  json::object{{"protocols", json::array{"v5.channel.k8s.io", "v4.channel.k8s.io"}}});
  }
  // Looked up anew at each call, so a test may put another page into the host and the helpers
  // follow.
  test::RecordingPage& page() { return *host_.page; }

  // Starts a session; its id, or 0 with the rejection in `rejection`.
  std::uint64_t start(std::string_view extra, std::string* rejection = nullptr, std::string_view pod = "web") {
    // The extra text is spliced in just before the closing brace, so it must be empty or begin
    // with a comma, as in ,"container":"sidecar".
    auto started =
        app_.call("exec_start", R"({"context":")" + cluster() + R"(","namespace":"demo","pod":")" + std::string(pod) +
                                    R"(","cols":80,"rows":24,"onEvent":"qm-channel:1")" + std::string(extra) + "}");
    if (!started->resolved) {
      if (rejection) *rejection = app::testing::rejection_text(*started);
      return 0;
    }
    return json::parse(started->json).to_number<std::uint64_t>();
  }
  std::shared_ptr<app::testing::Recorded> input(std::uint64_t id, std::string_view data) {
    return app_.call("exec_input", json::serialize(json::object{{"id", id}, {"data", data}}));
  }
  std::shared_ptr<app::testing::Recorded> resize(std::uint64_t id, int cols, int rows) {
    return app_.call("exec_resize", json::serialize(json::object{{"id", id}, {"cols", cols}, {"rows", rows}}));
  }
  // Searches everything received since the start, not just what is new. Text that has already
  // appeared matches at once, so a test has to wait for something not printed before.
  bool output_has(std::string_view text) {
    return test::eventually([&] { return output_of(page()).find(text) != std::string::npos; });
  }
  // The simulator's record of the latest exec session.
  static json::object last_session() {
    // The newest session is the last in the list. Without any session the result is an empty
    // object, on which at() throws, so callers start one first.
    auto sessions = sim().control("GET", "/clusters/" + cluster() + "/exec").at("sessions").as_array();
    return sessions.empty() ? json::object{} : sessions.back().as_object();
  }
  static std::string received_input(const json::object& session) {
    std::string out;
    for (const auto& b : session.at("input").as_array()) out += static_cast<char>(b.to_number<int>());
    return out;
  }

  // Must stay declared before the core, which is constructed from it and destroyed first.
  test::PageHost host_;
  test::CoreOnSim app_{sim(), host_};
};

TEST_F(ExecAgainstSim, AShellTakesKeystrokesAndSizesAndEndsWithSuccess) {
  const auto id = start("");
  ASSERT_NE(id, 0u);
  auto log = sim().request_log(cluster());
  ASSERT_FALSE(log.empty());
  // The start has resolved by now, so the handshake has been made and is the latest request in the
  // log.
  const auto& handshake = log.back().as_object();
  EXPECT_EQ(handshake.at("path").as_string(), "/api/v1/namespaces/demo/pods/web/exec");
  EXPECT_EQ(handshake.at("query").as_string(),
            "stdin=true&stdout=true&tty=true&command=%2Fbin%2Fsh&command=-c&command=export+TERM%3Dxterm-256color%3B+"
            "if+command+-v+bash+%3E%2Fdev%2Fnull+2%3E%261%3B+then+exec+bash%3B+else+exec+sh%3B+fi");
  EXPECT_EQ(handshake.at("headers").at("sec-websocket-protocol").as_string(), "v5.channel.k8s.io, v4.channel.k8s.io");

  // Waiting for the prompt shows that output flows from the remote shell to the page before any
  // key is sent.
  ASSERT_TRUE(output_has("root@web:/# "));
  EXPECT_EQ(input(id, "stty size\r")->json, "null");
  ASSERT_TRUE(output_has("24 80\r\n")) << "the size given to exec_start is the first the terminal gets";
  EXPECT_EQ(resize(id, 132, 43)->json, "null");
  // Empty input is accepted too and adds nothing to what the command receives. Later tests use it
  // to ask whether a session is still registered.
  EXPECT_EQ(input(id, "")->json, "null");
  input(id, "echo hi\r");
  ASSERT_TRUE(output_has("hi\r\n"));
  input(id, "stty size\r");
  // The shell prints rows before columns, so the resize to 132 columns and 43 rows reads "43 132"
  // here, while the size messages checked below put the width first.
  ASSERT_TRUE(output_has("43 132\r\n"));
  for (const auto& e : page().messages()) {
    if (e.at("type").as_string() == "data") EXPECT_FALSE(e.at("data").as_array().empty()) << "no empty data event";
  }

  input(id, "exit\r");
  ASSERT_TRUE(test::eventually([&] { return !page().of_type("exit").empty(); }));
  EXPECT_EQ(json::serialize(page().of_type("exit").front()), R"({"type":"exit","message":null})");
  EXPECT_EQ(json::serialize(page().messages().back()), R"({"type":"exit","message":null})") << "exit is the last event";

  // Copied before the probing further down, whose "x" could still reach the session and alter the
  // recorded input.
  const auto session = last_session();
  EXPECT_EQ(received_input(session), "stty size\recho hi\rstty size\rexit\r") << "keystrokes in order, nothing added";
  EXPECT_EQ(json::serialize(session.at("sizes")), R"([{"Width":80,"Height":24},{"Width":132,"Height":43}])");
  EXPECT_EQ(session.at("protocol").as_string(), "v5.channel.k8s.io");

  // The exit event may arrive before the session's entry is removed, so the refusal is awaited
  // rather than expected at once.
  ASSERT_TRUE(test::eventually([&] { return !input(id, "x")->resolved; })) << "the entry is gone after the exit";
  auto late = input(id, "echo late\r");
  EXPECT_EQ(app::testing::rejection_text(*late), "session closed");
  auto late_resize = resize(id, 100, 30);
  // A resize for a session that has ended resolves quietly, whereas input is rejected: lost
  // keystrokes are reported, a late size is not.
  EXPECT_TRUE(late_resize->resolved);
  EXPECT_EQ(late_resize->json, "null");
}

TEST_F(ExecAgainstSim, OutputLargerThanOneReadArrivesInOrderInSeveralEvents) {
  const auto id = start(R"(,"command":["sh","-c","bulk 40000"])");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(test::eventually([&] { return !page().of_type("exit").empty(); }));
  std::size_t data_events = 0;
  for (const auto& e : page().messages()) {
    if (e.at("type").as_string() != "data") continue;
    ++data_events;
    EXPECT_LE(e.at("data").as_array().size(), 16384u);
  }
  // With at most 16384 bytes in an event, 40000 bytes need at least three: 16384 + 16384 + 7232.
  EXPECT_GE(data_events, 3u);
  const std::string out = output_of(page());
  ASSERT_EQ(out.size(), 40000u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Each byte gives its position modulo 251. The event limit is no multiple of 251, so a lost or
    // swapped full chunk shows: byte 16384 is 69, and with the first chunk missing 69 would stand
    // at position 0 instead of 0.
    ASSERT_EQ(static_cast<unsigned char>(out[i]), i % 251) << "byte " << i;
  }
  EXPECT_TRUE(page().of_type("exit").front().at("message").is_null());
}

// While the page is behind the session takes no output (the command's writes wait in the connection); once the page
// has caught up every byte arrives, in order, and then the exit.
TEST_F(ExecAgainstSim, APageThatIsBehindHoldsTheOutputBackAndLosesNothing) {
  page().fall_behind();
  const auto id = start(R"(,"command":["sh","-c","bulk 100000"])");
  ASSERT_NE(id, 0u);
  // One waiting send means that the session has reached the page and is held there, so the silence
  // checked below is not just a command that has yet to start.
  ASSERT_TRUE(test::eventually([&] { return page().waiting() == 1; })) << "the output waits for the page";
  std::this_thread::sleep_for(100ms);  // time enough for the command's output to arrive
  EXPECT_TRUE(page().messages().empty()) << "nothing goes to a page that is behind";

  page().catch_up();
  ASSERT_TRUE(test::eventually([&] { return !page().of_type("exit").empty(); }));
  const std::string out = output_of(page());
  ASSERT_EQ(out.size(), 100000u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The same position pattern as above; together with the exact size it rules out gaps, repeats
    // and reordering across the pause.
    ASSERT_EQ(static_cast<unsigned char>(out[i]), i % 251) << "byte " << i;
  }
  EXPECT_EQ(page().messages().back().at("type").as_string(), "exit");
}

TEST_F(ExecAgainstSim, AStopReachesASessionThatWaitsForThePage) {
  page().fall_behind();
  const auto id = start("");
  ASSERT_NE(id, 0u);
  // Makes sure the session is already held by the page when the stop arrives; an earlier stop
  // would exercise a different wait.
  ASSERT_TRUE(test::eventually([&] { return page().waiting() == 1; }));
  EXPECT_EQ(app_.call("stream_stop", R"({"id":)" + std::to_string(id) + "}")->json, "null");
  // The page stays behind and receives nothing, so the end of the session has to be observed from
  // the simulator's side.
  ASSERT_TRUE(test::eventually([] { return !last_session().at("open").as_bool(); }));
  EXPECT_TRUE(last_session().at("inputEnded").as_bool()) << "the session ended as a stopped one does";
  EXPECT_TRUE(page().messages().empty());
}

TEST_F(ExecAgainstSim, TheExitMessageComesFromTheStatus) {
  struct Case {
    const char* description;
    const char* command;
    const char* message;  // null: the exit message is null
  };
  const Case cases[] = {
      {"a non-zero exit", R"(["sh","-c","exit 3"])",
       "command terminated with non-zero exit code: error executing command [sh -c exit 3], exit code 3"},
      {"a program that does not exist", R"(["nosuch"])",
       "Internal error occurred: error executing command in container: failed to exec in container: failed to start "
       "exec: OCI runtime exec failed: exec failed: unable to start container process: exec: \"nosuch\": executable "
       "file not found in $PATH: unknown"},
      {"a command that succeeds", R"(["echo","hi"])", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Each case gets a new page. On a shared one the exit of the previous case would satisfy the
    // wait below at once, and the count of exits would grow with every case.
    host_.page = std::make_shared<test::RecordingPage>();
    const auto id = start(std::string(R"(,"command":)") + c.command);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(test::eventually([&] { return !page().of_type("exit").empty(); }));
    const json::value message = page().of_type("exit").front().at("message");
    if (c.message) {
      EXPECT_EQ(message, json::value(c.message));
    } else {
      EXPECT_TRUE(message.is_null());
    }
    // Counted as well as awaited, because the wait is already satisfied by the first exit and
    // would not notice a second.
    EXPECT_EQ(page().of_type("exit").size(), 1u);
    EXPECT_TRUE(test::eventually([&] { return !input(id, "")->resolved; })) << "no entry stays behind";
  }
}

TEST_F(ExecAgainstSim, AConnectionDroppedWithoutAStatusExitsWithNull) {
  const auto id = start("");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(output_has("# "));
  // The answer counts the connections cut. Exactly one is expected, since the teardown cuts
  // whatever earlier tests left open.
  EXPECT_EQ(sim().control("POST", "/clusters/" + cluster() + "/exec/cut").at("cut").to_number<int>(), 1);
  ASSERT_TRUE(test::eventually([&] { return !page().of_type("exit").empty(); }));
  // With no Status received there is no message to pass on, so this exit looks to the page like
  // that of a successful command.
  EXPECT_TRUE(page().of_type("exit").front().at("message").is_null());
  EXPECT_TRUE(test::eventually([&] { return !input(id, "")->resolved; }));
}

TEST_F(ExecAgainstSim, StreamStopEndsTheSessionWithoutAnExit) {
  const auto id = start("");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(output_has("# "));
  EXPECT_EQ(app_.call("stream_stop", R"({"id":)" + std::to_string(id) + "}")->json, "null");
  // The remote side sees the input end and the close: a point after which nothing more can come.
  ASSERT_TRUE(test::eventually([] { return !last_session().at("open").as_bool(); }));
  EXPECT_TRUE(last_session().at("inputEnded").as_bool()) << "releasing the input ends it on v5";
  // The list holds the channels that the client declared ended; 0 is the input channel, and it
  // appears once.
  EXPECT_EQ(json::serialize(last_session().at("closeMessages")), "[0]");
  EXPECT_TRUE(page().of_type("exit").empty());
  auto after = input(id, "echo x\r");
  EXPECT_FALSE(after->resolved);
  EXPECT_EQ(app::testing::rejection_text(*after), "session closed");
  EXPECT_EQ(resize(id, 90, 20)->json, "null");
}

TEST_F(ExecAgainstSim, AServerWithoutV5GetsTheSameSessionButNoInputEnd) {
  // The protocol is agreed in the handshake, so the restriction has to be in place before the
  // session starts.
  sim().control("PUT", "/clusters/" + cluster() + "/exec/protocols",
                json::object{{"protocols", json::array{"v4.channel.k8s.io"}}});
  const auto id = start("");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(output_has("# "));
  input(id, "stty size\r");
  ASSERT_TRUE(output_has("24 80\r\n"));
  EXPECT_EQ(app_.call("stream_stop", R"({"id":)" + std::to_string(id) + "}")->json, "null");
  ASSERT_TRUE(test::eventually([] { return !last_session().at("open").as_bool(); }));
  // Taken once the connection has closed, so the record is final and the checks below all read the
  // same snapshot.
  const auto session = last_session();
  EXPECT_EQ(session.at("protocol").as_string(), "v4.channel.k8s.io");
  EXPECT_EQ(json::serialize(session.at("closeMessages")), "[]") << "255 means nothing on v4";
  EXPECT_EQ(session.at("ending").as_string(), "client") << "the client closed the websocket";
  EXPECT_TRUE(page().of_type("exit").empty());
}

TEST_F(ExecAgainstSim, AClosedPageStopsTheOutputAndTheSessionWaitsForTheCommand) {
  const auto id = start("");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(output_has("# "));
  page().close();
  // Counted after the close: the prompt has already been delivered, and the final check compares
  // against this number.
  const auto events_before = page().messages().size();
  input(id, "echo one\r");
  // Input still has to reach the command although its output has nowhere to go. The echo cannot be
  // seen on a closed page, so the simulator's record serves as proof.
  ASSERT_TRUE(test::eventually([] { return received_input(last_session()) == "echo one\r"; }));
  EXPECT_TRUE(input(id, "")->resolved) << "still registered while the command runs";
  EXPECT_TRUE(last_session().at("open").as_bool());
  // The shell would run on by itself; cutting the connection provides the end that the session is
  // waiting for.
  sim().control("POST", "/clusters/" + cluster() + "/exec/cut");
  EXPECT_TRUE(test::eventually([&] { return !input(id, "")->resolved; })) << "the command's end ends the session";
  EXPECT_EQ(page().messages().size(), events_before) << "nothing reaches a closed page";
}

TEST_F(ExecAgainstSim, RefusedStartsRejectWithTheServersMessageAndTakeNoId) {
  struct Case {
    const char* description;
    const char* pod;
    const char* extra;
    const char* rejection;
  };
  const Case cases[] = {
      {"a missing pod", "gone", "", R"(pods "gone" not found (NotFound))"},
      {"an unknown container", "web", R"(,"container":"nope")", "container nope is not valid for pod web (BadRequest)"},
      {"several containers and none named", "duo", "",
       "a container name must be specified for pod duo, choose one of: [app sidecar] (BadRequest)"},
  };
  // A start that succeeds supplies the id to measure from; the three refusals follow, and then
  // another success.
  const auto first = start(R"(,"command":["true"])");
  ASSERT_NE(first, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Declared inside the loop because start writes it just on a rejection; a leftover text could
    // otherwise pass for the next one.
    std::string rejection;
    EXPECT_EQ(start(c.extra, &rejection, c.pod), 0u);
    EXPECT_EQ(rejection, c.rejection);
  }
  // The next id must be the direct successor. Had each of the three refusals used one up, this
  // would be first + 4.
  EXPECT_EQ(start(R"(,"container":"sidecar","command":["true"])", nullptr, "duo"), first + 1)
      << "refused starts take no stream id";
}

TEST_F(ExecAgainstSim, InputThatCannotBeDeliveredIsRefused) {
  // Both cases use an id that no session has. The oversized input is nevertheless refused for its
  // size, which shows that the size is checked before the session is looked up. The limit is 16 <<
  // 20 = 16777216 bytes, and one byte more is the smallest input refused.
  struct Case {
    const char* description;
    std::string data;
    const char* rejection;
  };
  const Case cases[] = {
      {"a session that was never started", "ls\r", "session closed"},
      {"more than one call may carry", std::string((16u << 20) + 1, 'x'),
       "input too large: 16777217 bytes (at most 16777216)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto refused = input(987654, c.data);
    EXPECT_FALSE(refused->resolved);
    EXPECT_EQ(app::testing::rejection_text(*refused), c.rejection);
  }
  EXPECT_EQ(resize(987654, 80, 24)->json, "null");
}

}  // namespace
}  // namespace qm
