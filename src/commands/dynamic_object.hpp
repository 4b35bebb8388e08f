#pragma once
// The untyped form of a cluster object: an optional type header (apiVersion and kind, kept only when both are
// texts), the standard object metadata record and every other top-level member as it came.
#include <boost/json/value.hpp>

#include "error/result.hpp"

namespace qm {

// Reads `value` as a dynamic object and gives it back as JSON: the type header, then `metadata` holding only the
// members of the standard metadata record (members set to null are left out), then the other members in their
// order. A value that is not an object, lacks `metadata`, or whose metadata does not fit the record (a label value
// that is not a text, for example) fails with a Json error.
Result<boost::json::object> read_dynamic_object(boost::json::value value);

// `value` without metadata.managedFields; anything else is left as it is.
boost::json::value strip_managed_fields(boost::json::value value);

}  // namespace qm
