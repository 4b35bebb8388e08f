#pragma once
// The YAML 1.1 rules kubectl's reader applies to plain scalars: what the reader resolves a plain scalar to, and
// what the writer must quote so that it reads back as a text.
#include <boost/json/value.hpp>

#include <string_view>

namespace qm {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Resolved {
  boost::json::value value;
  bool merge = false;  // the plain "<<" key
};

// YYYY-... : kubectl's reader tries such texts as times; we keep them as texts.
bool looks_like_timestamp(std::string_view s);

// A plain scalar's value: null, a boolean, an integer, a float, the merge key, or else the text itself.
Resolved resolve_plain(std::string_view text);

}  // namespace qm
