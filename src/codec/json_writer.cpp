/*
 * Appends JSON to the caller's string and tracks just enough state to place the commas. Keys and
 * values first pass through before_value, which looks at the flag for a pending key and at one bit
 * per nesting level. Opening a container counts as a value of its parent, so calls must come
 * properly nested, with one value after each key.
 */
#include "codec/json_writer.hpp"

#include "codec/json.hpp"
#include "error/fatal.hpp"

namespace qm {

namespace {

constexpr unsigned max_depth = 64;  // one bit of `filled_` per level

// Depth counts from 1 here; a depth of 0 would be an invalid shift.
std::uint64_t bit(unsigned depth) { return std::uint64_t{1} << (depth - 1); }

}  // namespace

void JsonWriter::before_value() {
  // A value right after its key takes no comma, as the key has already dealt with it.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (filled_ & bit(depth_)) out_ += ',';
  filled_ |= bit(depth_);
}

JsonWriter& JsonWriter::open(char bracket) {
  before_value();
  if (depth_ == max_depth) fatal("JSON writer: more than 64 levels of nesting");
  ++depth_;
  // Clears what an earlier sibling at this depth left: without it the second inner array of
  // [[1],[2]] would start with a comma.
  filled_ &= ~bit(depth_);
  out_ += bracket;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  --depth_;
  out_ += bracket;
  return *this;
}

JsonWriter& JsonWriter::field(std::string_view key) {
  before_value();
  json_append_string(out_, key);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view value) {
  before_value();
  json_append_string(out_, value);
  return *this;
}

JsonWriter& JsonWriter::optional_text(const std::optional<std::string>& value) { return value ? text(*value) : null(); }

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::count(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

}  // namespace qm
