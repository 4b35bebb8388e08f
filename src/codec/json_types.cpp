/*
 * Words the error text for a JSON value of an unexpected type: one function names what was found,
 * the other sets it into the full sentence.
 */
#include "codec/json_types.hpp"

#include <boost/json/serialize.hpp>

#include <charconv>

namespace qm {
namespace json = boost::json;

std::string describe_json_value(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null: return "null";
    case json::kind::bool_: return value.get_bool() ? "boolean `true`" : "boolean `false`";
    case json::kind::int64: return "integer `" + std::to_string(value.get_int64()) + "`";
    case json::kind::uint64: return "integer `" + std::to_string(value.get_uint64()) + "`";
    case json::kind::double_: {
      // The shortest digits that read back as the same double take at most 24 characters, so the
      // buffer suffices; 2.0 comes out as "2".
      char digits[32];
      const auto end = std::to_chars(digits, digits + sizeof digits, value.get_double()).ptr;
      return "floating point `" + std::string(digits, end) + "`";
    }
    // Serializing adds the quotes and escapes, so a line break inside the text shows as \n.
    case json::kind::string: return "string " + json::serialize(value);
    case json::kind::array: return "sequence";
    case json::kind::object: return "map";
  }
  return "value";
}

std::string invalid_type_text(const json::value& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

}  // namespace qm
