// Splitting a log into lines, whatever pieces its bytes arrive in.
#include "sessions/log_lines.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using qm::sessions::LogLineReader;

// Lines and error are kept together because a failure does not discard what came before it: a
// reading can end with both good lines and an error.
struct Outcome {
  std::vector<std::string> lines;
  std::optional<std::string> error;  // the text of the failure that ended the reading
  bool operator==(const Outcome&) const = default;
};

// GoogleTest prints values through this operator when a comparison fails. The brackets make empty
// lines and trailing spaces visible.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "lines:";
  for (const auto& line : o.lines) out << " [" << line << "]";
  return out << " error: " << o.error.value_or("none");
}

// Feeds `pieces` in order and reads every line, then ends the body.
Outcome read_all(const std::vector<std::string>& pieces, std::size_t limit = qm::sessions::log_line_limit) {
  LogLineReader reader(limit);
  Outcome out;
  // Returns true when the reader has nothing more to give for now, and false once it has failed
  // and the error is stored.
  auto drain = [&] {
    for (;;) {
      // next() has three results: an error, success without a line, or success with a line. This
      // is why the line is reached below by dereferencing twice, first the result and then the
      // optional.
      auto line = reader.next();
      if (!line) {
        out.error = display_app_error(line.error());
        return false;
      }
      if (!*line) return true;
      out.lines.push_back(std::move(**line));
    }
  };
  for (const auto& piece : pieces) {
    reader.push(piece);
    // A failure is final, so the remaining pieces are not pushed.
    if (!drain()) return out;
  }
  // Only finish() tells the reader that no more bytes will come, so a last line without a line
  // feed appears in the drain after it. That drain can also fail, for example on a cut-off
  // character.
  reader.finish();
  drain();
  return out;
}

// The ways one body can arrive: whole, one byte at a time, and cut in two at every place.
std::vector<std::vector<std::string>> splits(const std::string& body) {
  std::vector<std::vector<std::string>> out{{body}};
  std::vector<std::string> bytes;
  for (char c : body) bytes.emplace_back(1, c);
  out.push_back(bytes);
  // The bound includes body.size(), so the first and last cuts have an empty piece. For "one\n"
  // that makes five cuts, and seven arrivals in all.
  for (std::size_t at = 0; at <= body.size(); ++at) out.push_back({body.substr(0, at), body.substr(at)});
  return out;
}

TEST(LogLineReader, SplitsTheSameWayWhateverPiecesTheBytesComeIn) {
  const std::string invalid_utf8 = "good 1\ngood 2\n\xff\xfe tail\nlater\n";
  // In each expected outcome the first braces hold the lines and the second part the error, with
  // {} for none.
  struct Case {
    const char* description;
    std::string body;
    Outcome expected;
  } cases[] = {
      {"line feeds end lines", "one\ntwo\n", {{"one", "two"}, {}}},
      {"CRLF loses both characters", "one\r\ntwo\r\n", {{"one", "two"}, {}}},
      {"only one carriage return goes", "one\r\r\n", {{"one\r"}, {}}},
      {"a carriage return inside a line stays", "a\rb\n", {{"a\rb"}, {}}},
      {"a last line without a line feed counts", "one\nlast", {{"one", "last"}, {}}},
      {"a last line keeps its carriage return", "one\nlast\r", {{"one", "last\r"}, {}}},
      {"an empty remainder is no line", "one\n", {{"one"}, {}}},
      {"an empty body has no lines", "", {{}, {}}},
      {"empty lines count", "\n\r\n\n", {{"", "", ""}, {}}},
      {"a character of several bytes stays whole",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n",
       {{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}, {}}},
      {"bytes that are not UTF-8 fail after the good lines",
       invalid_utf8,
       {{"good 1", "good 2"}, "stream did not contain valid UTF-8"}},
      {"a cut-off character at the end fails", "ok\ncaf\xc3", {{"ok"}, "stream did not contain valid UTF-8"}},
      {"an encoded surrogate is not UTF-8", "\xed\xa0\x80\n", {{}, "stream did not contain valid UTF-8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // The cuts also fall between a carriage return and its line feed, and inside characters of
    // several bytes. The reader must not decide on either until the rest has arrived.
    for (const auto& pieces : splits(c.body)) {
      ASSERT_EQ(read_all(pieces), c.expected)
          << "in " << pieces.size() << " pieces, the first of " << pieces.front().size() << " bytes";
    }
  }
}

// The limit applies to the line without its ending and holds for unfinished lines too. After
// "ok\n12345" five bytes are pending; "6789" makes nine, more than 8, so reading fails although no
// line feed was seen.
TEST(LogLineReader, ALineLongerThanTheLimitFailsInsteadOfGrowing) {
  struct Case {
    const char* description;
    std::vector<std::string> pieces;
    std::size_t limit;
    Outcome expected;
  } cases[] = {
      {"a line at the limit passes", {"12345678\n"}, 8, {{"12345678"}, {}}},
      {"its carriage return does not count", {"12345678\r\n"}, 8, {{"12345678"}, {}}},
      {"one byte more fails once the line ends", {"ok\n123456789\n"}, 8, {{"ok"}, "a log line is longer than 8 bytes"}},
      {"an endless line fails before its end comes",
       {"ok\n12345", "6789"},
       8,
       {{"ok"}, "a log line is longer than 8 bytes"}},
      {"a last line without an end fails too", {"123456789"}, 8, {{}, "a log line is longer than 8 bytes"}},
      {"the limit in mebibytes", {std::string((1 << 20) + 1, 'x')}, 1 << 20, {{}, "a log line is longer than 1 MiB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(read_all(c.pieces, c.limit), c.expected);
  }
}

TEST(LogLineReader, LinesArriveAsSoonAsTheirEndDoesAndTheLastOnlyAtTheEnd) {
  LogLineReader reader;
  reader.push("fir");
  EXPECT_FALSE(reader.next().value()) << "no line feed yet";
  reader.push("st\nsec");
  // The push above completed one line and began another. Only the finished one comes out, joined
  // from both pieces.
  EXPECT_EQ(reader.next().value(), "first");
  EXPECT_FALSE(reader.next().value()) << "the rest waits for its line feed or the end of the body";
  reader.push("ond");
  EXPECT_FALSE(reader.next().value());
  // Without this call "second" would stay pending, since no line feed ever follows it.
  reader.finish();
  EXPECT_EQ(reader.next().value(), "second");
  EXPECT_FALSE(reader.next().value());
}

}  // namespace
