/*
 * Turns the JSON payload of a call into typed arguments. An ArgDecoder parses the payload once,
 * when it is built; each getter then looks up its member and passes it to one of the free
 * converters. The converters know neither key nor command: they return a bare reason, which `fail`
 * wraps into the rejection text. Once a rejection is set the lookups return null, so a caller can
 * decode all its arguments in a row and check `failed()` once at the end.
 */
#include "app/args.hpp"

#include <algorithm>
#include <limits>

#include "codec/json.hpp"
#include "codec/json_types.hpp"
#include "error/app_error.hpp"

namespace qm::app {

namespace json = boost::json;

namespace {

// An integer of the payload as a signed or unsigned 64-bit value; false for every other JSON type.
struct Integer {
  bool negative;
  std::uint64_t magnitude;  // the value itself when not negative
  // Read only when `negative` is set, so the 0 stored for an unsigned source is never used.
  std::int64_t signed_value;
};

// A number held as a double is no integer here even when it is whole: 1.0 is refused as a wrong
// type.
std::optional<Integer> as_integer(const json::value& value) {
  if (value.is_int64()) {
    std::int64_t v = value.get_int64();
    return Integer{v < 0, static_cast<std::uint64_t>(v), v};
  }
  if (value.is_uint64()) return Integer{false, value.get_uint64(), 0};
  return std::nullopt;
}

// The range is checked in 64 bits before the value is narrowed, so nothing wraps. For a 16-bit
// unsigned target 65535 passes, while 65536 is above the maximum and -1 fails because the type has
// no sign; both give "invalid value", whereas a text or a double gives "invalid type".
template <class T>
Decoded<T> to_integer(const json::value& value, std::string_view expected) {
  std::optional<Integer> integer = as_integer(value);
  if (!integer) return Refusal{invalid_type_text(value, expected)};
  bool fits;
  if (integer->negative) {
    fits = std::numeric_limits<T>::is_signed &&
           integer->signed_value >= static_cast<std::int64_t>(std::numeric_limits<T>::min());
  } else {
    fits = integer->magnitude <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  }
  if (!fits) return Refusal{"invalid value: " + describe_json_value(value) + ", expected " + std::string(expected)};
  return integer->negative ? static_cast<T>(integer->signed_value) : static_cast<T>(integer->magnitude);
}

}  // namespace

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

Decoded<std::string> to_text(const json::value& value) {
  if (!value.is_string()) return Refusal{invalid_type_text(value, "a string")};
  return Decoded<std::string>(boost::system::in_place_value, value.get_string());
}

Decoded<bool> to_bool(const json::value& value) {
  if (!value.is_bool()) return Refusal{invalid_type_text(value, "a boolean")};
  return value.get_bool();
}

Decoded<std::uint64_t> to_u64(const json::value& value) { return to_integer<std::uint64_t>(value, "u64"); }
Decoded<std::uint16_t> to_u16(const json::value& value) { return to_integer<std::uint16_t>(value, "u16"); }
Decoded<std::int32_t> to_i32(const json::value& value) { return to_integer<std::int32_t>(value, "i32"); }
Decoded<std::int64_t> to_i64(const json::value& value) { return to_integer<std::int64_t>(value, "i64"); }

Decoded<std::vector<std::string>> to_texts(const json::value& value) {
  if (!value.is_array()) return Refusal{invalid_type_text(value, "a sequence")};
  std::vector<std::string> texts;
  texts.reserve(value.get_array().size());
  for (const json::value& element : value.get_array()) {
    Decoded<std::string> text = to_text(element);
    // One bad element refuses the whole list, and the reason does not say which element it was.
    if (!text) return Refusal{std::move(text.error())};
    texts.push_back(std::move(*text));
  }
  return texts;
}

namespace {

// The order matters: a position here is the index `set_kind_ref_field` switches on and the place
// of the value in the array form. "verbs" must stay last, because both forms treat the last field
// as the optional one.
constexpr std::string_view kind_ref_fields[] = {"group", "version", "kind", "plural", "namespaced", "verbs"};

// Sets field `index` of `kind` from `value`; the reason when the value has the wrong type.
std::optional<std::string> set_kind_ref_field(KindRef& kind, std::size_t index, const json::value& value) {
  auto set_text = [&value](std::string& field) -> std::optional<std::string> {
    Decoded<std::string> text = to_text(value);
    if (!text) return text.error();
    field = std::move(*text);
    return std::nullopt;
  };
  switch (index) {
    case 0: return set_text(kind.group);
    case 1: return set_text(kind.version);
    case 2: return set_text(kind.kind);
    case 3: return set_text(kind.plural);
    case 4: {
      Decoded<bool> namespaced = to_bool(value);
      if (!namespaced) return namespaced.error();
      kind.namespaced = *namespaced;
      return std::nullopt;
    }
    // Index 5, the verbs; both callers keep the index below the size of the field table.
    default: {
      Decoded<std::vector<std::string>> verbs = to_texts(value);
      if (!verbs) return verbs.error();
      kind.verbs = std::move(*verbs);
      return std::nullopt;
    }
  }
}

// Members with unknown names are skipped. Types are checked while walking the members, before the
// search for missing fields, so {"group": 1} is refused for the type of its group and not for the
// missing version.
Decoded<KindRef> kind_ref_from_object(const json::object& members) {
  KindRef kind;
  bool seen[std::size(kind_ref_fields)] = {};
  for (const auto& member : members) {
    for (std::size_t index = 0; index < std::size(kind_ref_fields); ++index) {
      if (member.key() != kind_ref_fields[index]) continue;
      if (auto reason = set_kind_ref_field(kind, index, member.value())) return Refusal{std::move(*reason)};
      seen[index] = true;
    }
  }
  // Every field but "verbs" is required; the empty group of the core API is still given.
  for (std::size_t index = 0; index + 1 < std::size(kind_ref_fields); ++index) {
    // With several fields missing, the one named is the first in table order, whatever the order
    // of the members.
    if (!seen[index]) return Refusal{"missing field `" + std::string(kind_ref_fields[index]) + "`"};
  }
  return kind;
}

Decoded<KindRef> kind_ref_from_array(const json::array& values) {
  KindRef kind;
  // Limits the walk to the known fields, so a longer array never indexes past them; its length is
  // refused below.
  std::size_t count = std::min(values.size(), std::size(kind_ref_fields));
  for (std::size_t index = 0; index < count; ++index) {
    if (auto reason = set_kind_ref_field(kind, index, values[index])) return Refusal{std::move(*reason)};
  }
  // The length is judged only after the values: four texts fail with "invalid length 4", but four
  // values starting with a number fail for that number's type. With five values the verbs stay as
  // the default KindRef has them.
  if (values.size() < std::size(kind_ref_fields) - 1) {
    return Refusal{invalid_length(values.size(), "struct KindRef with 6 elements")};
  }
  if (values.size() > std::size(kind_ref_fields)) {
    return Refusal{invalid_length(values.size(), "fewer elements in array")};
  }
  return kind;
}

}  // namespace

Decoded<KindRef> to_kind_ref(const json::value& value) {
  if (const json::object* members = value.if_object()) return kind_ref_from_object(*members);
  if (const json::array* values = value.if_array()) return kind_ref_from_array(*values);
  return Refusal{invalid_type_text(value, "struct KindRef")};
}

ArgDecoder::ArgDecoder(std::string_view command, std::string_view payload, bool bytes_payload, seam::Host* host,
                       seam::PageId page)
    : command_(command), host_(host), page_(page), bytes_payload_(bytes_payload) {
  // A bytes payload is not parsed at all; the first lookup of an argument refuses it.
  if (bytes_payload_) return;
  // The shell hands over what the page's bridge wrote, so this fails only for a broken or hostile page.
  Result<json::value> parsed = json_parse(payload, {.repeated_in_members = &repeated_in_members_});
  if (parsed) {
    payload_ = std::move(*parsed);
  } else {
    // Kept for the first lookup instead of rejecting here, so a command that asks for no argument
    // is not refused for a broken payload.
    payload_error_ = "invalid JSON payload: " + display_app_error(parsed.error());
  }
}

// The check for an earlier failure comes first, so that a later lookup cannot overwrite the first
// rejection. A bytes or broken payload fails even an optional argument; only a member that is
// absent gives null without a failure.
const json::value* ArgDecoder::find_optional(std::string_view key) {
  if (failed()) return nullptr;
  if (bytes_payload_) {
    fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
    return nullptr;
  }
  if (payload_error_) {
    fail(key, *payload_error_);
    return nullptr;
  }
  // A payload that is not an object has no members: every argument is missing.
  const json::object* members = payload_.if_object();
  return members ? members->if_contains(key) : nullptr;
}

const json::value* ArgDecoder::find_required(std::string_view key) {
  const json::value* member = find_optional(key);
  // The lookup may already have recorded a more exact reason, which "missing required key" must
  // not replace.
  if (!member && !failed()) fail(key, "command " + command_ + " missing required key " + std::string(key));
  return member;
}

KindRef ArgDecoder::kind_ref(std::string_view key) { return record(key, to_kind_ref, kind_ref_fields); }

// The parsed object cannot show a repeated name, so this relies on what the parser noted under
// `key`. Only names among `fields` count: a KindRef that repeats "kind" is refused, one that
// repeats an unknown name is not.
std::optional<std::string> ArgDecoder::repeated_field(std::string_view key,
                                                      std::span<const std::string_view> fields) const {
  auto found = repeated_in_members_.find(key);
  if (found == repeated_in_members_.end()) return std::nullopt;
  for (const std::string& name : found->second) {
    if (std::find(fields.begin(), fields.end(), name) != fields.end()) return name;
  }
  return std::nullopt;
}

// Overwrites any earlier rejection; the callers reach it only while none is set.
void ArgDecoder::fail(std::string_view key, std::string_view reason) {
  rejection_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::shared_ptr<seam::Channel> ArgDecoder::channel(std::string_view key) {
  const json::value* member = find_required(key);
  if (!member) return nullptr;
  if (!member->is_string()) {
    fail(key, invalid_type_text(*member, "a string"));
    return nullptr;
  }
  std::string_view reference = member->get_string();
  // Without a host the channel is null, which gives the same rejection as a reference the host
  // does not resolve.
  std::shared_ptr<seam::Channel> channel = host_ ? host_->channel(reference, page_) : nullptr;
  if (!channel) {
    // This rejection stands alone: it is not wrapped in the invalid-arguments text.
    rejection_ = "invalid channel value `" + std::string(reference) + "`, expected a string in the `" +
                 std::string(seam::channel_reference_prefix) + "ID` format";
  }
  return channel;
}

}  // namespace qm::app
