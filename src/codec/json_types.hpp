#pragma once
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace qm {

// How a reader names a JSON value it did not expect: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const boost::json::value& value);

// "invalid type: {found}, expected {expected}".
std::string invalid_type_text(const boost::json::value& found, std::string_view expected);

}  // namespace qm
