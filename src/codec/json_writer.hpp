#pragma once
// Writes compact JSON into a caller's string one value at a time: objects and arrays open and close, a member is its
// key and then its value, and the commas between values come by themselves. Every text, keys included, goes through
// `json_append_string`: escaping is decided in that one place.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  // The key of an object's member; its value is the next one written.
  JsonWriter& field(std::string_view key);

  JsonWriter& text(std::string_view value);
  // The text, or null when absent.
  JsonWriter& optional_text(const std::optional<std::string>& value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  JsonWriter& integer(std::int64_t value);
  JsonWriter& count(std::uint64_t value);
  // A value that `append(out, value)` writes: a number format of the caller's own.
  template <class Append, class T>
  JsonWriter& value(Append&& append, const T& value) {
    before_value();
    append(out_, value);
    return *this;
  }

 private:
  void before_value();
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);

  std::string& out_;
  // Bit n is set once the array or object open at depth n holds a value: the next one needs a comma.
  std::uint64_t filled_ = 0;
  unsigned depth_ = 0;
  bool after_key_ = false;
};

}  // namespace qm
