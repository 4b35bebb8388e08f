// The gzip inflater on its own: any split of the input and any room for the output give the same bytes; bodies
// that end early, are not gzip or fail their check sum say so.
#include "kube/inflate.hpp"

#include <gtest/gtest.h>

#include "support/app_error_matchers.hpp"
#include "support/gzip.hpp"

namespace {
using qm::kube::GzipInflater;
using qm::test::gzip;

// Text that compresses as JSON does, with enough variety to need several deflate blocks.
std::string sample_text(size_t size) {
  std::string text;
  for (unsigned i = 0; text.size() < size; ++i)
    text += "{\"name\":\"pod-" + std::to_string(i * 7919 % 100003) + "\",\"phase\":\"" +
            (i % 3 ? "Running" : "Pending") + "\"}\n";
  text.resize(size);
  return text;
}

// Gives `compressed` in pieces of `piece` bytes, inflating into `room` bytes at a time after each; the inflated
// bytes, or the first failure (of inflating, or of finishing).
qm::Result<std::string> inflate_all(std::string_view compressed, size_t piece, size_t room) {
  GzipInflater inflater;
  std::string out;
  std::string buffer(room, '\0');
  auto drain = [&]() -> qm::Result<void> {
    for (;;) {
      auto made = inflater.inflate(buffer.data(), room);
      if (!made) return made.error();
      if (*made > room) return qm::AppError::other("more than the room given");
      if (*made == 0) return {};
      out.append(buffer.data(), *made);
    }
  };
  for (size_t at = 0; at < compressed.size(); at += piece) {
    inflater.give(compressed.substr(at, piece));
    if (auto drained = drain(); !drained) return drained.error();
  }
  if (auto drained = drain(); !drained) return drained.error();
  if (auto finished = inflater.finish(); !finished) return finished.error();
  return out;
}

TEST(GzipInflater, AnySplitOfTheInputAndAnyRoomGiveTheSameBytes) {
  const std::string text = sample_text(300 * 1024);
  const std::string packed = gzip(text);
  ASSERT_LT(packed.size() * 4, text.size());
  struct {
    size_t piece, room;
  } cases[] = {{1, 64 * 1024}, {7, 1}, {4096, 100}, {packed.size(), 64 * 1024}, {65536, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE("pieces of " + std::to_string(c.piece) + ", room " + std::to_string(c.room));
    auto inflated = inflate_all(packed, c.piece, c.room);
    ASSERT_TRUE(inflated.has_value()) << qm::display_app_error(inflated.error());
    EXPECT_TRUE(*inflated == text);
  }
}

TEST(GzipInflater, MembersOneAfterAnotherAndEmptyBodies) {
  // A body may be several gzip members in a row; each is inflated in turn.
  auto two = inflate_all(gzip("first member\n") + gzip("") + gzip("second member\n"), 5, 3);
  ASSERT_TRUE(two.has_value()) << qm::display_app_error(two.error());
  EXPECT_EQ(*two, "first member\nsecond member\n");
  // No bytes at all is an empty body; a member of nothing is one too.
  EXPECT_EQ(inflate_all("", 1, 16).value(), "");
  EXPECT_EQ(inflate_all(gzip(""), 1, 16).value(), "");
}

TEST(GzipInflater, BrokenBodiesSayWhatIsWrong) {
  const std::string packed = gzip(sample_text(20000));
  std::string bad_check = packed;
  bad_check[bad_check.size() - 8] ^= 0x5a;  // the trailer's CRC-32
  std::string bad_length = packed;
  bad_length[bad_length.size() - 1] ^= 0x01;  // the trailer's length
  const std::string truncated_text = "truncated gzip-compressed body: it ends before the compressed data does";
  struct {
    const char* description;
    std::string body;
    std::string text;
  } cases[] = {
      {"cut in the middle of the data", packed.substr(0, packed.size() / 2), truncated_text},
      {"cut inside the trailer", packed.substr(0, packed.size() - 3), truncated_text},
      {"only a part of the header", packed.substr(0, 4), truncated_text},
      {"plain JSON sent as gzip", "{\"kind\":\"PodList\"}", "corrupt gzip-compressed body (incorrect header check)"},
      {"a check sum that does not match", bad_check, "corrupt gzip-compressed body (incorrect data check)"},
      {"a length that does not match", bad_length, "corrupt gzip-compressed body (incorrect length check)"},
      {"bytes after the member that are no member", packed + "trailing",
       "corrupt gzip-compressed body (incorrect header check)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    for (size_t piece : {size_t{1}, size_t{1000}, c.body.size()})
      EXPECT_APP_ERROR(inflate_all(c.body, piece, 512), c.text);
  }
}

TEST(GzipInflater, ABrokenInflaterStaysBroken) {
  GzipInflater inflater;
  inflater.give("not gzip at all");
  char out[64];
  EXPECT_APP_ERROR(inflater.inflate(out, sizeof out), "corrupt gzip-compressed body (incorrect header check)");
  inflater.give(gzip("valid after all"));
  EXPECT_APP_ERROR(inflater.inflate(out, sizeof out), "corrupt gzip-compressed body (incorrect header check)");
  EXPECT_APP_ERROR(inflater.finish(), "corrupt gzip-compressed body (incorrect header check)");
}

TEST(ContentEncoding, WhichAnswersAreInflated) {
  struct {
    std::string header;
    bool gzip;
  } readable[] = {{"gzip", true}, {"GZip", true},      {" gzip\t", true}, {"x-gzip", true},
                  {"", false},    {"identity", false}, {"  ", false}};
  for (const auto& c : readable) {
    SCOPED_TRACE("\"" + c.header + "\"");
    auto encoded = qm::kube::gzip_encoded(c.header);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, c.gzip);
  }
  EXPECT_APP_ERROR(qm::kube::gzip_encoded("br"), "the answer's Content-Encoding \"br\" cannot be read");
  EXPECT_APP_ERROR(qm::kube::gzip_encoded(" gzip, br "), "the answer's Content-Encoding \"gzip, br\" cannot be read");
}

}  // namespace
