// A logs view's stream against the simulator: how lines are batched, how the stream ends, and what ends it.
#include "sessions/log_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <mutex>
#include <thread>

#include "runtime/runtime.hpp"
#include "sessions/log_request.hpp"
#include "support/recording_page.hpp"
#include "support/run.hpp"
#include "support/sim_suite.hpp"
#include "table/loop_harness.hpp"
#include "table/sim_client.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using qm::test::eventually;

// A wrong type is only an EXPECT failure, so the code goes on, and `at("lines")` then throws if
// the message has no such member. Call it on "lines" messages.
std::vector<std::string> lines_of(const json::object& message) {
  EXPECT_EQ(message.at("type").as_string(), "lines");
  std::vector<std::string> out;
  for (const auto& line : message.at("lines").as_array()) out.emplace_back(line.as_string());
  return out;
}

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("line " + std::to_string(i));
  return out;
}

// Packs three bytes at a time into 24 bits and writes them as four digits of 6 bits. "a" is 0x61,
// so n is 0x610000: the top digits are 24 and 16, "Y" and "Q", and two "=" stand for the absent
// bytes, giving "YQ==".
std::string base64(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = std::uint8_t(bytes[i]) << 16;
    // The cast matters where char is signed: a byte such as \xff would otherwise be negative, and
    // its sign bits would spill over the first byte in the OR.
    if (i + 1 < bytes.size()) n |= std::uint8_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= std::uint8_t(bytes[i + 2]);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// The simulator and its one pod are shared by the whole suite, while page, clock, task and counter
// are new for each test. Time in the stream is the manual clock's, so a test decides when a tick
// happens; the real sleeps only give the task time to run.
class LogStreamAgainstSim : public qm::test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    json::object pod{
        {"metadata", {{"name", "app-0"}, {"namespace", "logs"}}},
        {"spec", {{"nodeName", "node-1"}, {"containers", json::array{{{"name", "app"}, {"image", "app:1"}}}}}}};
    put("pods", pod);
  }

  // The simulator outlives a test, so a fault or a current log left by an earlier one would leak
  // into the next. The previous log is not reset here; the one test that reads it sets it before
  // each start.
  void SetUp() override {
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
    set_log("PUT", "/logs", {});
  }
  // The task must be over before the fixture goes, because its end callback holds a bare `this`
  // and counts in `ended_`. The cut afterwards ends what may still follow the log in the
  // simulator.
  void TearDown() override {
    task_.abort();
    EXPECT_TRUE(task_.wait_for(5s));
    sim().control("POST", "/clusters/" + cluster() + "/logs/end", json::object{{"how", "cut"}});
  }

  // PUT /logs replaces the current log, PUT /logs/previous sets the previous one, POST /logs appends.
  void set_log(std::string_view method, std::string_view what, const std::vector<std::string>& lines) {
    json::array array;
    for (const auto& line : lines) array.emplace_back(line);
    sim().control(method, "/clusters/" + cluster() + std::string(what),
                  json::object{{"namespace", "logs"}, {"pod", "app-0"}, {"lines", std::move(array)}});
  }
  // The bytes travel as base64 because a JSON string cannot carry bytes that are not UTF-8, such
  // as \xff\xfe.
  void set_raw(std::string_view what, std::string_view bytes) {
    sim().control("PUT", "/clusters/" + cluster() + std::string(what),
                  json::object{{"namespace", "logs"}, {"pod", "app-0"}, {"base64", base64(bytes)}});
  }

  // Opens the log first and spawns the stream only once there is a body to read. The ASSERTs leave
  // just this function, so after a failure here the calling test still runs on. A `previous` that
  // is absent or false follows the log; true reads the previous one to its end.
  void start(std::optional<bool> previous, std::int64_t tail_lines = 1000) {
    auto request = qm::sessions::log_request("logs", "app-0", qm::sessions::log_options({}, tail_lines, previous, {}));
    ASSERT_TRUE(request.has_value());
    auto client = qm::test::sim_client(sim(), cluster());
    auto body = qm::test::run(client.stream(std::move(*request)));
    ASSERT_TRUE(body.has_value()) << display_app_error(body.error());
    task_ = qm::rt::spawn(qm::sessions::run_log_stream(std::move(*body), page_, clock_, [this] { ++ended_; }));
  }
  // Every line of the "lines" messages so far, in order.
  std::vector<std::string> all_lines() const {
    std::vector<std::string> out;
    for (const auto& message : page_->messages())
      for (auto& line : lines_of(message)) out.push_back(std::move(line));
    return out;
  }
  // Moves the clock one period at a time until `done` holds.
  bool tick_until(const std::function<bool()>& done) {
    return eventually([&] {
      // Asking before the advance means that a condition which already holds costs no tick. If the
      // stream has not yet reacted to an advance, the next poll moves the clock by another period.
      if (done()) return true;
      clock_.advance(qm::sessions::log_flush_period);
      return done();
    });
  }

  // Shared with the running stream, so a test can put a new page here for its next stream.
  std::shared_ptr<qm::test::RecordingPage> page_ = std::make_shared<qm::test::RecordingPage>();
  qm::rt::ManualClock clock_;
  qm::rt::TaskHandle task_;
  // Counts the calls of the end callback. It is atomic because the task may raise it while the
  // test's thread reads it.
  std::atomic<int> ended_{0};
};

TEST_F(LogStreamAgainstSim, LinesWaitForTheTickAndGoTogether) {
  set_log("PUT", "/logs", {"one", "two", "three"});
  start(std::nullopt);
  // Once the clock has a sleeper, the stream is waiting for its tick.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  std::this_thread::sleep_for(100ms);  // time enough to read the three lines, which must wait for the tick
  EXPECT_EQ(page_->messages().size(), 0u) << "nothing leaves between ticks";
  ASSERT_TRUE(tick_until([&] { return page_->messages().size() == 1; }));
  EXPECT_EQ(lines_of(page_->messages()[0]), (std::vector<std::string>{"one", "two", "three"}))
      << "lines read together go together";

  clock_.advance(qm::sessions::log_flush_period);
  // That nothing arrives cannot be waited for, so the stream gets a moment of real time to send
  // something wrong.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(page_->messages().size(), 1u) << "a tick with no lines waiting sends nothing";
}

TEST_F(LogStreamAgainstSim, AFollowedLogSendsWhatIsAppendedAndEndsWithTheLog) {
  set_log("PUT", "/logs", {"before"});
  start(false);
  ASSERT_TRUE(tick_until([&] { return page_->messages().size() == 1; }));
  set_log("POST", "/logs", {"appended 1", "appended 2"});
  ASSERT_TRUE(tick_until([&] { return all_lines().size() == 3; }));
  EXPECT_EQ(all_lines(), (std::vector<std::string>{"before", "appended 1", "appended 2"}));

  // Counted here because the appended lines may have left in one message or in two, depending on
  // how they fell between ticks. The checks below are relative to this number.
  const auto sent = page_->messages().size();
  sim().control("POST", "/clusters/" + cluster() + "/logs/end", json::object{{"how", "end"}});
  ASSERT_TRUE(task_.wait_for(5s));
  auto messages = page_->messages();
  // An end adds two messages: a last "lines" message, sent even when it is empty, and then the
  // closing one.
  ASSERT_EQ(messages.size(), sent + 2);
  EXPECT_TRUE(lines_of(messages[sent]).empty()) << "the lines still waiting, none here";
  EXPECT_EQ(messages[sent + 1], (json::object{{"type", "end"}}));
  EXPECT_EQ(ended_, 1) << "a stream that ends by itself unregisters";
}

TEST_F(LogStreamAgainstSim, TwoThousandWaitingLinesGoAtOnceWithoutTheTick) {
  // 4001 lines are two full batches of 2000 and one line over, so both ways of leaving are seen: a
  // full batch at once, the rest at a tick.
  set_log("PUT", "/logs", numbered(1, 4001));
  // The tail has to be above 4001, because the default of 1000 would ask for just the last
  // thousand lines.
  start(std::nullopt, 5000);
  ASSERT_TRUE(eventually([&] { return page_->messages().size() == 2; })) << "two full batches, the clock never moved";
  auto messages = page_->messages();
  EXPECT_EQ(lines_of(messages[0]), numbered(1, 2000));
  EXPECT_EQ(lines_of(messages[1]), numbered(2001, 4000));
  // Gives the 4001st line time to leave too early, so that the count of two means it is really
  // held.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(page_->messages().size(), 2u) << "the 4001st line waits for the tick";
  clock_.advance(qm::sessions::log_flush_period);
  ASSERT_TRUE(eventually([&] { return page_->messages().size() == 3; }));
  EXPECT_EQ(lines_of(page_->messages()[2]), numbered(4001, 4001));
}

// Uses the previous log, which ends by itself, so the clock is never moved and the lines leave
// because the stream ended.
TEST_F(LogStreamAgainstSim, ALogThatEndsSendsItsLinesThenEnd) {
  struct Case {
    const char* description;
    std::string body;
    bool split_bytes;  // the server sends every byte on its own
    std::vector<std::string> lines;
    std::string last;  // the type of the last message
  } cases[] = {
      {"an empty log", "", false, {}, "end"},
      {"CRLF, a carriage return inside, a last line without its end",
       "a\r\nb\rc\nlast",
       false,
       {"a", "b\rc", "last"},
       "end"},
      {"characters of several bytes cut between chunks",
       "caf\xc3\xa9\n\xe2\x82\xac\n",
       true,
       {"caf\xc3\xa9", "\xe2\x82\xac"},
       "end"},
      {"bytes that are not UTF-8 after good lines",
       "good 1\ngood 2\n\xff\xfe\nlater\n",
       false,
       {"good 1", "good 2"},
       "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // The checks below count messages and callbacks from zero, so each case needs a new page and a
    // cleared counter.
    page_ = std::make_shared<qm::test::RecordingPage>();
    ended_ = 0;
    set_raw("/logs/previous", c.body);
    if (c.split_bytes)
      sim().arm_fault(cluster(),
                      json::object{{"path", "/api/v1/namespaces/logs/pods/app-0/log"}, {"splitBytes", true}});
    start(true);
    ASSERT_TRUE(task_.wait_for(5s));
    auto messages = page_->messages();
    ASSERT_EQ(messages.size(), 2u);
    // A line loses its "\n" and a "\r" right before it: "a\r\nb\rc\nlast" gives "a", "b\rc" and
    // "last". With single-byte chunks, the three bytes of \xe2\x82\xac must be joined before they
    // are judged as UTF-8. In the error case the good lines still arrive, while "later", after the
    // bad line, does not.
    EXPECT_EQ(lines_of(messages[0]), c.lines);
    EXPECT_EQ(messages[1].at("type").as_string(), c.last);
    if (c.last == "error") {
      EXPECT_EQ(messages[1].at("message").as_string(), "stream did not contain valid UTF-8");
    }
    EXPECT_EQ(ended_, 1);
  }
}

TEST_F(LogStreamAgainstSim, ACutConnectionSendsTheWaitingLinesThenError) {
  set_log("PUT", "/logs", {"kept"});
  start(false);
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  // The clock stands still: the line read waits for a tick that never comes, then the connection is cut.
  sim().control("POST", "/clusters/" + cluster() + "/logs/end", json::object{{"how", "cut"}});
  // Nothing advances the clock in this test, so the end of the connection alone has to flush the
  // waiting line.
  ASSERT_TRUE(task_.wait_for(5s));
  auto messages = page_->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(lines_of(messages[0]), std::vector<std::string>{"kept"}) << "lines read are not lost";
  EXPECT_EQ(messages[1].at("type").as_string(), "error");
  const std::string message(messages[1].at("message").as_string());
  EXPECT_TRUE(message.starts_with("Error reading log stream: ")) << message << ": a log reads as a log, not as a watch";
  EXPECT_GT(message.size(), std::string_view("Error reading log stream: ").size()) << "the cause follows";
  EXPECT_EQ(ended_, 1);
}

TEST_F(LogStreamAgainstSim, AGonePageEndsTheStreamWhichUnregistersItself) {
  set_log("PUT", "/logs", {"one"});
  start(false);
  page_->close();
  // The first tick that finds the line waiting finds the page gone.
  ASSERT_TRUE(tick_until([&] { return task_.finished(); }));
  // A gone page counts as the stream's own end, unlike an abort, so the callback runs.
  EXPECT_EQ(ended_, 1);
}

// A page that is behind holds the stream back: no tick sends to it, a full batch waits for it, and so does the
// reading. Once the page has caught up every line arrives, in order, in batches of at most 2000.
TEST_F(LogStreamAgainstSim, APageThatIsBehindHoldsTheLogBackAndLosesNothing) {
  // The page falls behind before the stream starts, so that no batch can slip through first.
  page_->fall_behind();
  start(false);
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  set_log("POST", "/logs", numbered(1, 5000));
  ASSERT_TRUE(eventually([&] { return page_->waiting() == 1; })) << "a full batch waits for the page";
  // The tick comes while a full batch is already waiting, and must neither send it nor add a
  // second waiter.
  clock_.advance(qm::sessions::log_flush_period);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(page_->messages().empty()) << "nothing goes to a page that is behind";
  EXPECT_EQ(page_->waiting(), 1u);

  page_->catch_up();
  // 5000 is not a multiple of 2000, so a rest that fills no batch remains and needs a tick;
  // waiting without moving the clock would not be enough.
  ASSERT_TRUE(tick_until([&] { return all_lines().size() == 5000; }));
  EXPECT_EQ(all_lines(), numbered(1, 5000));
  for (const auto& message : page_->messages()) EXPECT_LE(message.at("lines").as_array().size(), 2000u);
  // The log is still followed, so catching up must not look like an end.
  EXPECT_EQ(ended_, 0);
}

// Long lines fill a batch by their bytes long before 2000 of them wait: a page that is behind holds the log back
// at a few MiB of waiting lines, and once it has caught up every line arrives, in order.
TEST_F(LogStreamAgainstSim, LongLinesFillABatchByTheirBytesAndWaitForAPageThatIsBehind) {
  // 512 KiB a line, so the 20 lines below come to about 10 MiB. They are far from 2000, which
  // leaves the byte limit as the only one that can fill a batch.
  constexpr std::size_t line_bytes = 512 << 10;
  std::vector<std::string> lines;
  // The number in front makes the lines differ, so a swapped pair would show. It adds two or three
  // bytes to a line, from "0 " to "19 ".
  for (int i = 0; i < 20; ++i) lines.push_back(std::to_string(i) + " " + std::string(line_bytes, 'x'));
  page_->fall_behind();
  start(false);
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  set_log("POST", "/logs", lines);
  ASSERT_TRUE(eventually([&] { return page_->waiting() == 1; })) << "a batch full by its bytes waits for the page";
  EXPECT_TRUE(page_->messages().empty());

  page_->catch_up();
  ASSERT_TRUE(tick_until([&] { return all_lines().size() == lines.size(); }));
  EXPECT_EQ(all_lines(), lines);
  for (const auto& message : page_->messages()) {
    std::size_t bytes = 0;
    for (const auto& line : lines_of(message)) bytes += line.size();
    // The line that crosses the cap still belongs to the batch. It is at most line_bytes + 3 long,
    // so the 8 leaves room for the number and the space.
    EXPECT_LT(bytes, qm::sessions::log_batch_bytes + line_bytes + 8) << "one line past the cap at most";
  }
  EXPECT_EQ(ended_, 0);
}

TEST_F(LogStreamAgainstSim, AGonePageEndsAStreamThatWaitedForIt) {
  page_->fall_behind();
  start(false);
  // Exactly one full batch, so the stream goes to wait for the page without any tick.
  set_log("POST", "/logs", numbered(1, 2000));
  ASSERT_TRUE(eventually([&] { return page_->waiting() == 1; }));
  page_->close();
  // The clock stands still, so it is the closing of the page that wakes the waiting stream.
  ASSERT_TRUE(task_.wait_for(5s));
  EXPECT_TRUE(page_->messages().empty());
  EXPECT_EQ(ended_, 1);
}

TEST_F(LogStreamAgainstSim, AnAbortEndsTheStreamAtOnceWithoutUnregistering) {
  start(false);
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  task_.abort();
  ASSERT_TRUE(task_.wait_for(5s)) << "the abort reaches the read and the tick";
  // The callback is not called on an abort, so whoever aborts has to do the unregistering.
  EXPECT_EQ(ended_, 0);
  // The log is empty, and an abort also leaves out the last "lines" message and the "end" that an
  // ordinary end sends.
  EXPECT_TRUE(page_->messages().empty());
}

TEST(LogEvent, EachMessageIsCompactJsonWithItsTypeFirst) {
  using namespace qm::sessions;
  struct Case {
    const char* description;
    LogEvent event;
    std::string json;
  } cases[] = {
      {"lines in order", LogLines{{"a \"quoted\" line", "tab\there"}},
       R"({"type":"lines","lines":["a \"quoted\" line","tab\there"]})"},
      {"no lines", LogLines{}, R"({"type":"lines","lines":[]})"},
      {"end", LogEnd{}, R"({"type":"end"})"},
      {"error", LogFailed{"stream did not contain valid UTF-8"},
       R"({"type":"error","message":"stream did not contain valid UTF-8"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Compares the text and not parsed values, so the order of members and the lack of spaces
    // count too. In the raw strings \" and \t are JSON escapes of two characters, while the event
    // holds a real quote and a real tab.
    EXPECT_EQ(log_event_json(c.event), c.json);
  }
}

}  // namespace
