/*
 * Follows member names through a parsed JSON value and hands back either a pointer into it or a
 * plain C++ value. The path walk is the base: the array reader and the condition search call it,
 * and the readers that take a pointer accept its nullptr as "absent", so calls can be chained
 * without checks between them. Returned pointers and views stay usable only while the parsed value
 * lives unchanged.
 */
#include "codec/json_read.hpp"

#include "codec/json.hpp"

#include <limits>

namespace qm {

// An empty path yields the root itself. Array elements cannot be reached, since each step looks up
// a member of an object.
const boost::json::value* json_value_at(const boost::json::value& root, JsonPath path) noexcept {
  const boost::json::value* current = &root;
  for (std::string_view key : path) {
    const auto* object = current->if_object();
    if (!object) return nullptr;
    current = object->if_contains(key);
    if (!current) return nullptr;
  }
  return current;
}

const boost::json::array* json_array_at(const boost::json::value& root, JsonPath path) noexcept {
  const boost::json::value* value = json_value_at(root, path);
  return value ? value->if_array() : nullptr;
}

const boost::json::value& json_member(const boost::json::value& value, std::string_view key) noexcept {
  // One shared null serves every miss, so the returned reference never points at a temporary.
  static const boost::json::value null_value;
  const auto* object = value.if_object();
  const auto* member = object ? object->if_contains(key) : nullptr;
  return member ? *member : null_value;
}

std::string json_text(const boost::json::value* value) {
  if (!value || value->is_null()) return {};
  if (const auto* text = value->if_string()) return std::string(*text);
  return json_compact(*value);
}

std::string_view json_string(const boost::json::value* value) noexcept {
  if (!value) return {};
  if (const auto* text = value->if_string()) return *text;
  return {};
}

std::optional<std::int64_t> json_exact_int(const boost::json::value* value) noexcept {
  if (!value) return std::nullopt;
  if (const auto* number = value->if_int64()) return *number;
  if (const auto* number = value->if_uint64()) {
    // Compared as unsigned, so 9223372036854775807 passes and 9223372036854775808 gives nothing
    // instead of wrapping to a negative number.
    if (*number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*number);
  }
  return std::nullopt;
}

std::size_t json_array_count(const boost::json::value* value) noexcept {
  const auto* array = value ? value->if_array() : nullptr;
  return array ? array->size() : 0;
}

std::size_t json_object_count(const boost::json::value* value) noexcept {
  const auto* object = value ? value->if_object() : nullptr;
  return object ? object->size() : 0;
}

const boost::json::object* find_condition(const boost::json::value& object, std::string_view type) noexcept {
  const auto* conditions = json_value_at(object, {"status", "conditions"});
  if (!conditions || !conditions->is_array()) return nullptr;
  for (const auto& element : conditions->get_array()) {
    const auto* condition = element.if_object();
    // A malformed element is skipped and does not end the search.
    if (!condition) continue;
    const auto* condition_type = condition->if_contains("type");
    if (condition_type && condition_type->is_string() && condition_type->get_string() == type) return condition;
  }
  return nullptr;
}

bool condition_is_true(const boost::json::object* condition) noexcept {
  if (!condition) return false;
  const auto* status = condition->if_contains("status");
  // The boolean true does not count here, only the text.
  return status && status->is_string() && status->get_string() == "True";
}

}  // namespace qm
