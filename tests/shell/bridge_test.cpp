#include <gtest/gtest.h>

#include <boost/json.hpp>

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
  auto before = bridge.channel("qm-channel:3");
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->closed());
  EXPECT_EQ(bridge.channel("not a channel"), nullptr);

  bridge.page_changed();
  EXPECT_TRUE(before->closed());
  auto after = bridge.channel("qm-channel:3");
  EXPECT_FALSE(after->closed());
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
    auto reply = bridge.make_reply("slow_command", 5, 6);
    if (c.reload_before_answer) bridge.page_changed();
    if (c.resolve) reply->resolve("42");
    else reply.reset();
    if (c.reload_after_answer) bridge.page_changed();
    EXPECT_EQ(bridge.next_batch(), c.delivered);
    EXPECT_EQ(bridge.next_batch(), "");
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
