#pragma once
// YAML as kubectl reads it, and YAML text written from a JSON value.
#include <boost/json/value.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace qm {

struct YamlLimits {
  // Deeper nesting fails with an error.
  std::size_t max_depth = 512;
  // Nodes that aliases may copy in one text, all aliases together (a "billion laughs" text fails early).
  std::size_t max_alias_nodes = 200000;
};

// Reads every document of a YAML text (UTF-8, or UTF-8/UTF-16 with a byte-order mark). An empty text has no
// documents; an empty document ("---" alone) reads as null.
// Plain scalars are resolved as kubectl resolves them: true/yes/on/y and false/no/off/n (any of their usual
// capitalisations) are booleans, ~ / null / empty are null, 0644 is 420, 0x1F is 31, 1_000 is 1000, 1e3 is a
// number; dates and times ("2024-01-01", "12:30") stay texts; quoted scalars are always texts. A key named twice:
// the last one wins. Scalar keys become texts as written (the key y stays "y", 0x10 stays "0x10"), other keys
// are refused. Merge keys ("<<")
// add the members that the mapping does not set itself.
// Errors are Yaml errors: the reader's problem with the line and column (1-based) where it was found.
Result<std::vector<boost::json::value>> yaml_read_documents(std::string_view text, YamlLimits limits = {});

// One YAML document without markers: block style, two-space indentation, members in the value's order,
// sequences under a key at the key's column, {} and [] for empty containers, no line folding, non-ASCII as
// it is. Texts with line breaks are literal blocks where a literal block can hold them (else double-quoted);
// a text a reader would take for a boolean, number, null or time, or that is empty, starts with an indicator or
// a blank, ends with a blank, or holds ": " or " #", is quoted. Fails only for a text that is not valid UTF-8.
Result<std::string> yaml_write(const boost::json::value& value);

}  // namespace qm
