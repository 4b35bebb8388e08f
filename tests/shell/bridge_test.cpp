#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <utility>
#include <vector>

#include "app/args.hpp"
#include "package/package.hpp"
#include "shell/bridge.hpp"
#include "shell/outbox.hpp"
#include "shell/plugins.hpp"

namespace qm::shell {
namespace {

TEST(Outbox, WakesOnceUntilTakenAndBatchesWithinTheCap) {
  int wakes = 0;
  Outbox outbox([&] { ++wakes; });
  for (int i = 0; i < 10; ++i) outbox.push(1, 7, "{\"n\":" + std::to_string(i) + "}");
  EXPECT_EQ(wakes, 1);

  std::string first = outbox.take_batch(1, 100);
  auto batch = boost::json::parse(first).as_array();
  ASSERT_GE(batch.size(), 1u);
  EXPECT_LE(first.size(), 100u);
  EXPECT_EQ(batch[0], boost::json::parse("[7,{\"n\":0}]"));
  EXPECT_TRUE(outbox.pending());

  std::size_t taken = batch.size();
  while (outbox.pending()) {
    std::string next = outbox.take_batch(1, 100);
    auto more = boost::json::parse(next).as_array();
    EXPECT_EQ(more[0].as_array()[1].as_object().at("n").as_int64(), static_cast<std::int64_t>(taken));
    taken += more.size();
  }
  EXPECT_EQ(taken, 10u);
  EXPECT_EQ(outbox.take_batch(1, 100), "");

  outbox.push(1, 7, "1");
  EXPECT_EQ(wakes, 2);
}

TEST(Outbox, ANoticeLargerThanTheCapTravelsAlone) {
  Outbox outbox([] {});
  std::string big = "\"" + std::string(1000, 'x') + "\"";
  outbox.push(1, 1, big);
  outbox.push(1, 2, "2");
  EXPECT_EQ(outbox.take_batch(1, 100), "[[1," + big + "]]");
  EXPECT_EQ(outbox.take_batch(1, 100), "[[2,2]]");
}

TEST(Outbox, NoticesOfAPageThatIsGoneAreDropped) {
  Outbox outbox([] {});
  outbox.push(1, 1, "\"old\"");
  outbox.push(2, 1, "\"new\"");
  EXPECT_EQ(outbox.take_batch(2, 1000), "[[1,\"new\"]]");
  EXPECT_FALSE(outbox.pending());
}

TEST(ChannelReference, OnlyTheExactFormIsAReference) {
  struct Case {
    const char* description;
    std::string_view text;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"reference", "qm-channel:42", 42},
      {"zero", "qm-channel:0", 0},
      {"largest id", "qm-channel:18446744073709551615", 18446744073709551615ull},
      {"too large", "qm-channel:18446744073709551616", std::nullopt},
      {"no id", "qm-channel:", std::nullopt},
      {"sign", "qm-channel:+4", std::nullopt},
      {"trailing text", "qm-channel:4 ", std::nullopt},
      {"other prefix", "__channel__:4", std::nullopt},
      {"bare number", "4", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(parse_channel_reference(c.text), c.id);
  }
}

TEST(Bridge, ChannelsOfAPageCloseWhenThePageGoes) {
  Bridge bridge("quillmarsh://localhost");
  auto before = bridge.channel("qm-channel:3", bridge.page());
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->closed());
  EXPECT_EQ(bridge.channel("not a channel", bridge.page()), nullptr);

  bridge.page_changed();
  EXPECT_TRUE(before->closed());
  auto after = bridge.channel("qm-channel:3", bridge.page());
  EXPECT_FALSE(after->closed());
}

// The observer learns of every page that goes, at a moment when the old page's channels are closed and a channel
// of the next page is open: that is how the core tells the streams to stop from those to keep.
TEST(Bridge, ThePageGoneObserverIsToldOnceTheOldChannelsAreClosed) {
  Bridge bridge("quillmarsh://localhost");
  auto old_channel = bridge.channel("qm-channel:3", bridge.page());
  std::vector<std::pair<bool, bool>> seen;  // per call: old channel closed, new channel closed
  bridge.on_page_gone([&] {
    auto new_channel = bridge.channel("qm-channel:4", bridge.page());
    seen.emplace_back(old_channel->closed(), new_channel->closed());
  });
  EXPECT_TRUE(seen.empty()) << "told only when a page goes";
  bridge.page_changed();
  bridge.page_changed();
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {true, false}}));
}

// Sends messages of about `size` bytes on `channel` until it is congested; how many were sent.
int send_until_congested(seam::Channel& channel, std::size_t size) {
  int sent = 0;
  while (!channel.congested()) {
    channel.send("{\"n\":" + std::to_string(sent++) + ",\"pad\":\"" + std::string(size, 'x') + "\"}");
  }
  return sent;
}

// A channel is congested once more than its limit waits for the page; the stream waiting for it goes on as soon as
// the page has taken enough, and every message arrives once, in order, with its index.
TEST(Bridge, AChannelIsCongestedWhileMoreThanItsLimitWaitsForThePage) {
  Bridge bridge("quillmarsh://localhost");
  auto channel = bridge.channel("qm-channel:3", bridge.page());
  auto other = bridge.channel("qm-channel:4", bridge.page());
  const std::size_t size = 64 * 1024;
  const int sent = send_until_congested(*channel, size);
  const std::size_t congested_at = bridge.outbox_load().bytes;
  EXPECT_GT(congested_at, channel_backlog_limit);
  EXPECT_LE(congested_at, channel_backlog_limit + size + 64) << "congested just past the limit";
  EXPECT_FALSE(other->congested()) << "each channel has its own backlog";

  std::atomic<int> ready = 0;
  channel->when_ready([&] { ++ready; });
  int received = 0;
  bool ready_seen_within_limit = false;
  for (std::string batch = bridge.next_batch(); !batch.empty(); batch = bridge.next_batch()) {
    const boost::json::value notices = boost::json::parse(batch);
    for (const auto& notice : notices.as_array()) {
      EXPECT_EQ(notice.as_array()[0].as_int64(), 3);
      const auto& payload = notice.as_array()[1].as_object();
      EXPECT_EQ(payload.at("index").as_int64(), received);
      EXPECT_EQ(payload.at("message").at("n").as_int64(), received);
      ++received;
    }
    const std::size_t waiting = bridge.outbox_load().bytes;
    EXPECT_EQ(ready.load(), waiting <= channel_backlog_limit ? 1 : 0) << "waiting " << waiting;
    ready_seen_within_limit = ready_seen_within_limit || ready.load() == 1;
    EXPECT_EQ(channel->congested(), waiting > channel_backlog_limit);
  }
  EXPECT_EQ(received, sent);
  EXPECT_TRUE(ready_seen_within_limit);
  EXPECT_EQ(ready.load(), 1) << "a waiter runs once";
  channel->when_ready([&] { ++ready; });
  EXPECT_EQ(ready.load(), 2) << "at once when there is room";
}

// A page that goes takes its backlog with it: a stream waiting for it goes on at once and finds the page gone, and
// what waited for the old page is dropped.
TEST(Bridge, APageThatGoesReleasesTheStreamsThatWaitedForIt) {
  Bridge bridge("quillmarsh://localhost");
  auto channel = bridge.channel("qm-channel:3", bridge.page());
  send_until_congested(*channel, 64 * 1024);
  std::atomic<int> ready = 0;
  channel->when_ready([&] { ++ready; });
  EXPECT_EQ(ready.load(), 0);

  bridge.page_changed();
  EXPECT_EQ(ready.load(), 1);
  EXPECT_TRUE(channel->closed());
  EXPECT_FALSE(channel->congested());
  EXPECT_EQ(bridge.outbox_load().bytes, 0u) << "the old page's messages are dropped at once";
  channel->when_ready([&] { ++ready; });
  EXPECT_EQ(ready.load(), 2) << "a closed channel is ready at once";
  EXPECT_EQ(bridge.next_batch(), "");
}

// An answer belongs to the page that asked: once that page has gone, it is dropped, wherever it was on its way.
TEST(Bridge, AnAnswerReachesOnlyThePageThatAsked) {
  struct Case {
    const char* description;
    bool reload_before_answer;
    bool resolve;  // else the slot is dropped unanswered, which rejects
    bool reload_after_answer;
    std::string delivered;
  };
  const Case cases[] = {
      {"the page is still there", false, true, false, "[[5,42]]"},
      {"dropped unanswered, the page still there", false, false, false,
       "[[6,\"command slow_command ended without an answer\"]]"},
      {"answered after a reload", true, true, false, ""},
      {"dropped unanswered after a reload", true, false, false, ""},
      {"answered, then a reload before the page took it", false, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Bridge bridge("quillmarsh://localhost");
    auto reply = bridge.make_reply("slow_command", 5, 6, bridge.page());
    if (c.reload_before_answer) bridge.page_changed();
    if (c.resolve) reply->resolve("42");
    else reply.reset();
    if (c.reload_after_answer) bridge.page_changed();
    EXPECT_EQ(bridge.next_batch(), c.delivered);
    EXPECT_EQ(bridge.next_batch(), "");
  }
}

// A call carries the page that made it: a call of the old page that looks up its channel only after the new page
// announced itself (a task command decodes its arguments on a runtime thread) gets the old page's channel, closed,
// and never the new page's channel of the same number; a call of the new page gets its own, open.
TEST(Bridge, AChannelIsLookedUpForThePageThatMadeTheCall) {
  struct Case {
    const char* description;
    bool reload_before_lookup;
    bool closed;
  };
  const Case cases[] = {
      {"looked up while its page is there", false, false},
      {"looked up after a reload", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Bridge bridge("quillmarsh://localhost");
    std::vector<seam::Invocation> dispatched;  // what the runtime has not decoded yet
    bridge.set_dispatch([&](seam::Invocation& invocation) {
      dispatched.push_back(std::move(invocation));
      return true;
    });
    bridge.invoke("logs_start", R"({"onEvent":"qm-channel:3"})", 1, 2);
    ASSERT_EQ(dispatched.size(), 1u);
    if (c.reload_before_lookup) bridge.page_changed();
    auto new_pages_channel = bridge.channel("qm-channel:3", bridge.page());

    app::ArgDecoder args("logs_start", dispatched[0].payload, false, &bridge, dispatched[0].page);
    std::shared_ptr<seam::Channel> channel = args.channel("onEvent");
    ASSERT_TRUE(channel) << args.rejection();
    EXPECT_EQ(channel->closed(), c.closed);
    channel->send("\"line\"");
    channel.reset();
    EXPECT_FALSE(new_pages_channel->closed());
    const std::string delivered = bridge.next_batch();
    if (c.closed) EXPECT_EQ(delivered, "") << "nothing reaches the new page";
    else EXPECT_EQ(delivered, R"([[3,{"index":0,"message":"line"}],[3,{"index":1,"end":true}]])");
  }
}

TEST(Opener, OnlyMailTelephoneAndWebLinksOpen) {
  const package::Context context = package::build_context();
  struct Case {
    const char* description;
    std::string_view url;
    bool permitted;
  };
  const Case cases[] = {
      {"https", "https://example.com/a?b=c", true},
      {"http", "http://example.com/", true},
      {"mailto", "mailto:someone@example.com", true},
      {"tel", "tel:+4912345", true},
      {"file", "file:///etc/passwd", false},
      {"javascript", "javascript:alert(1)", false},
      {"upper-case scheme", "HTTPS://example.com/", false},
      {"scheme without slashes", "https:example.com", false},
      {"control character", "https://example.com/\n--flag", false},
      {"leading space", " https://example.com/", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(url_permitted(context.opener_scopes, c.url), c.permitted);
  }
}

}  // namespace
}  // namespace qm::shell
