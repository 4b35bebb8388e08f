#pragma once
// Tolerant readers of the members of a parsed JSON value (rows, reports, answers the program only looks into): a
// missing, null or wrongly typed member never fails, it reads as the empty text, 0, or "absent".
#include <boost/json/value.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

using JsonPath = std::initializer_list<std::string_view>;

// The value at a path of member names; nullptr when a member is missing or a step is not an object.
const boost::json::value* json_value_at(const boost::json::value& root, JsonPath path) noexcept;

// The array at a path; nullptr when it is missing or not an array.
const boost::json::array* json_array_at(const boost::json::value& root, JsonPath path) noexcept;

// The member `key` of an object; null when it is missing or `value` is not an object.
const boost::json::value& json_member(const boost::json::value& value, std::string_view key) noexcept;

// Present means there and not null.
inline bool json_present(const boost::json::value* value) noexcept { return value && !value->is_null(); }

// The text of a member: a string as it is; null or missing the empty text; any other value its compact
// JSON (5 gives "5", true gives "true").
std::string json_text(const boost::json::value* value);
inline std::string json_text_at(const boost::json::value& root, JsonPath path) {
  return json_text(json_value_at(root, path));
}

// The string itself, or the empty view for anything that is not a JSON string. For exact comparisons.
std::string_view json_string(const boost::json::value* value) noexcept;
inline std::string_view json_string_at(const boost::json::value& root, JsonPath path) noexcept {
  return json_string(json_value_at(root, path));
}

// A JSON integer that fits a signed 64-bit integer; nothing for a missing member, null, a fraction, any
// other type, or a positive integer beyond the signed range.
std::optional<std::int64_t> json_exact_int(const boost::json::value* value) noexcept;
inline std::int64_t json_int_at(const boost::json::value& root, JsonPath path) noexcept {
  return json_exact_int(json_value_at(root, path)).value_or(0);
}

// The number of elements of an array (0 for anything else) and of members of an object (0 for anything
// else).
std::size_t json_array_count(const boost::json::value* value) noexcept;
std::size_t json_object_count(const boost::json::value* value) noexcept;

// True only for the JSON boolean true.
inline bool json_true_at(const boost::json::value& root, JsonPath path) noexcept {
  const auto* value = json_value_at(root, path);
  return value && value->is_bool() && value->get_bool();
}

// The first element of status.conditions that is an object whose "type" is the text `type`.
const boost::json::object* find_condition(const boost::json::value& object, std::string_view type) noexcept;

// A condition is true when its "status" is the text "True".
bool condition_is_true(const boost::json::object* condition) noexcept;

}  // namespace qm
