#pragma once
// Splits a container's log, as its bytes arrive in pieces of any size, into lines of text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace qm::sessions {

// The longest line kept: a longer one fails the log instead of growing without bound.
inline constexpr std::size_t log_line_limit = std::size_t{64} << 20;

// A line ends at a line feed, which is dropped together with one carriage return right before it; the bytes after
// the last line feed form a last line once the body has ended. Every line must be UTF-8.
class LogLineReader {
 public:
  explicit LogLineReader(std::size_t line_limit = log_line_limit) : line_limit_(line_limit) {}

  // Bytes of the body, in the order received.
  void push(std::string_view bytes);
  // The body has ended: what follows the last line feed becomes the last line.
  void finish() { finished_ = true; }
  bool finished() const { return finished_; }
  // The next line; absent when more bytes are needed, or once finished when no line is left.
  Result<std::optional<std::string>> next();

 private:
  Result<std::optional<std::string>> take(std::size_t length, std::size_t skip);

  std::size_t line_limit_;
  bool finished_ = false;
  std::string pending_;
  std::size_t consumed_ = 0;  // bytes of `pending_` already handed out
  std::size_t searched_ = 0;  // bytes after `consumed_` known to hold no line feed
};

}  // namespace qm::sessions
