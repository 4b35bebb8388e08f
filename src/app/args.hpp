#pragma once
// Decoding of command arguments. Every argument is a member of the payload object, matched by its exact key; the
// arguments of a command are decoded in a fixed order and the first failure is the command's answer.
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json.hpp"
#include "rows/kind_ref.hpp"
#include "seam/host.hpp"

namespace qm::app {

// A converted argument, or the reason it was refused ("invalid type: ..., expected ...").
template <class T>
using Decoded = boost::system::result<T, std::string>;

// A refused argument: converts to the `Decoded` of any type (the text alone would be ambiguous for a decoded text).
struct Refusal {
  std::string reason;
  template <class T>
  operator Decoded<T>() && {
    return Decoded<T>(boost::system::in_place_error, std::move(reason));
  }
};

// "invalid length {length}, expected {expected}".
std::string invalid_length(std::size_t length, std::string_view expected);

Decoded<std::string> to_text(const boost::json::value& value);
Decoded<bool> to_bool(const boost::json::value& value);
Decoded<std::uint64_t> to_u64(const boost::json::value& value);
Decoded<std::uint16_t> to_u16(const boost::json::value& value);
Decoded<std::int32_t> to_i32(const boost::json::value& value);
Decoded<std::int64_t> to_i64(const boost::json::value& value);
Decoded<std::vector<std::string>> to_texts(const boost::json::value& value);
// A `KindRef` as an object (members in any order, "verbs" may be missing) or as an array of its six values in field
// order (five allowed: no verbs).
Decoded<KindRef> to_kind_ref(const boost::json::value& value);

// The arguments of one invocation. After the first failure every later call returns a default value without looking
// at the payload, and `rejection()` holds the complete rejection text.
class ArgDecoder {
 public:
  // `host` resolves channel references for `page`, the page that made the call; it may be null before set-up, when
  // no channel can be resolved.
  ArgDecoder(std::string_view command, std::string_view payload, bool bytes_payload, seam::Host* host,
             seam::PageId page);

  std::string text(std::string_view key) { return required(key, to_text); }
  std::optional<std::string> optional_text(std::string_view key) { return optional(key, to_text); }
  bool boolean(std::string_view key) { return required(key, to_bool); }
  std::optional<bool> optional_boolean(std::string_view key) { return optional(key, to_bool); }
  std::uint64_t u64(std::string_view key) { return required(key, to_u64); }
  std::uint16_t u16(std::string_view key) { return required(key, to_u16); }
  std::optional<std::uint16_t> optional_u16(std::string_view key) { return optional(key, to_u16); }
  std::int32_t i32(std::string_view key) { return required(key, to_i32); }
  std::int64_t i64(std::string_view key) { return required(key, to_i64); }
  std::optional<std::int64_t> optional_i64(std::string_view key) { return optional(key, to_i64); }
  std::optional<std::vector<std::string>> optional_texts(std::string_view key) { return optional(key, to_texts); }
  KindRef kind_ref(std::string_view key);
  std::shared_ptr<seam::Channel> channel(std::string_view key);

  // A required argument, converted by `convert`.
  template <class T>
  T required(std::string_view key, Decoded<T> (*convert)(const boost::json::value&)) {
    const boost::json::value* member = find_required(key);
    return member ? take(key, convert(*member)) : T{};
  }

  // A required argument of a record kind, converted by `convert`. In its object form each of the record's `fields`
  // may be named once: a second one is refused with "duplicate field `{}`" (the parsed object kept only the last).
  template <class T>
  T record(std::string_view key, Decoded<T> (*convert)(const boost::json::value&),
           std::span<const std::string_view> fields) {
    const boost::json::value* member = find_required(key);
    if (!member) return T{};
    if (auto repeated = repeated_field(key, fields)) {
      fail(key, "duplicate field `" + *repeated + "`");
      return T{};
    }
    return take(key, convert(*member));
  }

  bool failed() const { return rejection_.has_value(); }
  const std::string& rejection() const { return *rejection_; }

 private:
  template <class T>
  std::optional<T> optional(std::string_view key, Decoded<T> (*convert)(const boost::json::value&)) {
    const boost::json::value* member = find_optional(key);
    if (!member || member->is_null()) return std::nullopt;
    return take(key, convert(*member));
  }

  template <class T>
  T take(std::string_view key, Decoded<T> decoded) {
    if (decoded) return std::move(*decoded);
    fail(key, decoded.error());
    return T{};
  }

  // The member for `key`: null after an earlier failure, for a bytes payload, or when it is missing (each of which
  // records the failure).
  const boost::json::value* find_required(std::string_view key);
  // The member for `key`, or null when it is missing (no failure) or decoding has already failed.
  const boost::json::value* find_optional(std::string_view key);
  void fail(std::string_view key, std::string_view reason);
  // The first of `fields` that the object under `key` names more than once.
  std::optional<std::string> repeated_field(std::string_view key, std::span<const std::string_view> fields) const;

  std::string command_;
  seam::Host* host_;
  seam::PageId page_;
  bool bytes_payload_;
  boost::json::value payload_;
  RepeatedMembers repeated_in_members_;
  std::optional<std::string> payload_error_;
  std::optional<std::string> rejection_;
};

}  // namespace qm::app
