#pragma once
// The program's JSON rules on top of Boost.JSON: the compact writer used for everything the page and the
// cluster receive, the recursive key sort, and a bounded parser.
#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace qm {

// Compact text (no spaces), members in the value's order. Non-finite numbers become null; integers are
// exact; doubles take the shortest form that reads back to the same double ("1000", "0.1", "1e21").
std::string json_compact(const boost::json::value& value);
void json_append(std::string& out, const boost::json::value& value);

// Appends `text` as a JSON string: only the quotation mark, the backslash and control characters are escaped.
void json_append_string(std::string& out, std::string_view text);

// The value with the members of every object, at every level, in ascending byte order of their keys.
boost::json::value json_sorted(boost::json::value value);

// Nesting deeper than this fails with an error; the parser never recurses, so the bound is only on memory.
inline constexpr std::size_t json_max_depth = 512;

// Per member of a top-level object whose value is an object: the names that object gives more than once.
using RepeatedMembers = std::map<std::string, std::vector<std::string>, std::less<>>;

struct JsonParseOptions {
  std::size_t max_depth = json_max_depth;
  // Fail when the top-level object names a member twice. Otherwise, and in every nested object, the last one wins.
  bool reject_duplicate_top_level_members = false;
  // Where the parsed value's memory comes from.
  boost::json::storage_ptr storage = {};
  // When set, receives the names repeated inside the objects that are the values of the top-level object's members
  // (the value keeps the last of each), for a reader that must refuse a record naming one of its fields twice.
  RepeatedMembers* repeated_in_members = nullptr;
};

// Parses one JSON text. Errors carry the line and column (1-based) where the reader stopped.
Result<boost::json::value> json_parse(std::string_view text, JsonParseOptions options = {});

// A handler of Boost.JSON's parser that bounds no size of its own (the parser's depth bound stays).
struct UnboundedJsonHandler {
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_key_size = -1;
  static constexpr std::size_t max_string_size = -1;
};

// For readers of their own over Boost.JSON's parser, the same rules as json_parse: the double a number's text
// stands for (`parsed` when the text is out of range), and the error of a parse that stopped with `ec` at a line
// and column (1-based).
double json_exact_double(std::string_view text, double parsed);
AppError json_parse_error(const boost::system::error_code& ec, std::size_t line, std::size_t column,
                          std::size_t max_depth = json_max_depth);

}  // namespace qm
