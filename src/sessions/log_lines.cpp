/*
 * Cuts lines out of one growing buffer: push appends, next hands out a line through take, which
 * moves an offset rather than erasing, so a chunk holding many lines is shifted only once, at the
 * following push.
 */
#include "sessions/log_lines.hpp"

#include "codec/text_decoding.hpp"

namespace qm::sessions {

namespace {

std::string size_text(std::size_t bytes) {
  // Only whole multiples are shown as MiB: 67108864 gives "64 MiB", 1500000 stays "1500000 bytes".
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

AppError too_long(std::size_t limit) { return AppError::other("a log line is longer than " + size_text(limit)); }

}  // namespace

void LogLineReader::push(std::string_view bytes) {
  // Handed-out bytes go before the buffer grows: it then holds at most one line and what followed it.
  if (consumed_ > 0) {
    pending_.erase(0, consumed_);
    consumed_ = 0;
  }
  pending_.append(bytes);
}

Result<std::optional<std::string>> LogLineReader::next() {
  std::string_view unread = std::string_view(pending_).substr(consumed_);
  std::size_t newline = unread.find('\n', searched_);
  if (newline != std::string_view::npos) return take(newline, 1);
  if (finished_ && !unread.empty()) return take(unread.size(), 0);
  // Later calls search only newly pushed bytes, so a line arriving in many pieces is scanned once.
  searched_ = unread.size();
  if (unread.size() > line_limit_) return too_long(line_limit_);
  return std::optional<std::string>();
}

Result<std::optional<std::string>> LogLineReader::take(std::size_t length, std::size_t skip) {
  std::string_view line = std::string_view(pending_).substr(consumed_, length);
  consumed_ += length + skip;
  // The count is relative to `consumed_`, which has just moved.
  searched_ = 0;
  if (skip == 1 && line.ends_with('\r')) line.remove_suffix(1);
  if (line.size() > line_limit_) return too_long(line_limit_);
  if (!is_valid_utf8(line)) return AppError::other("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::string(line));
}

}  // namespace qm::sessions
