/*
 * Turns arbitrary JSON into an object whose metadata matches a fixed record, driven by tables that
 * give each member's key and expected form. A record is read member by member against its table;
 * the lists of records inside metadata lead back into the same reader with tables of their own.
 * Apart from the type header, values are moved into the result, not copied. Top-level members
 * other than metadata are never rejected for their type.
 */
#include "commands/dynamic_object.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codec/json_types.hpp"

namespace qm {

namespace json = boost::json;

namespace {

// One member of a record: its key and how its value is read. A member's error names its key path.
enum class Form { text, integer, boolean, text_map, text_list, any_object, owner_references, managed_fields };

struct Field {
  std::string_view key;
  Form form;
  bool required = false;
};

// None of these is required, so metadata without a name passes; whoever needs the name has to look
// for it. A key missing from this table is dropped from the output without an error.
constexpr std::array metadata_fields{
    Field{"annotations", Form::text_map},
    Field{"creationTimestamp", Form::text},
    Field{"deletionGracePeriodSeconds", Form::integer},
    Field{"deletionTimestamp", Form::text},
    Field{"finalizers", Form::text_list},
    Field{"generateName", Form::text},
    Field{"generation", Form::integer},
    Field{"labels", Form::text_map},
    Field{"managedFields", Form::managed_fields},
    Field{"name", Form::text},
    Field{"namespace", Form::text},
    Field{"ownerReferences", Form::owner_references},
    Field{"resourceVersion", Form::text},
    Field{"selfLink", Form::text},
    Field{"uid", Form::text},
};

constexpr std::array owner_reference_fields{
    Field{"apiVersion", Form::text, true}, Field{"blockOwnerDeletion", Form::boolean},
    Field{"controller", Form::boolean},    Field{"kind", Form::text, true},
    Field{"name", Form::text, true},       Field{"uid", Form::text, true},
};

constexpr std::array managed_fields_entry_fields{
    Field{"apiVersion", Form::text}, Field{"fieldsType", Form::text}, Field{"fieldsV1", Form::any_object},
    Field{"manager", Form::text},    Field{"operation", Form::text},  Field{"subresource", Form::text},
    Field{"time", Form::text},
};

using Checked = std::optional<std::string>;  // the error text, or none when the value fits

Checked wrong_type(const json::value& value, std::string_view expected) { return invalid_type_text(value, expected); }

// Declared ahead because the two templates call each other through read_member. The recursion ends
// after one level, as the nested tables hold no list-of-records form.
template <std::size_t N>
Result<json::object> read_record(json::value value, const std::array<Field, N>& fields, std::string_view what);

template <std::size_t N>
Checked read_record_list(json::value& value, const std::array<Field, N>& fields, std::string_view what) {
  if (!value.is_array()) return wrong_type(value, "a sequence");
  for (json::value& item : value.get_array()) {
    auto record = read_record(std::move(item), fields, what);
    if (!record) return display_app_error(record.error());
    // Puts the filtered record back in the slot it was moved from, so the list keeps its length
    // and order.
    item = std::move(*record);
  }
  return std::nullopt;
}

// Checks `value` against `form`, dropping what the record does not keep (unknown members of nested records).
Checked read_member(json::value& value, Form form) {
  switch (form) {
    case Form::text: return value.is_string() ? Checked() : wrong_type(value, "a string");
    case Form::integer:
      if (value.is_int64()) return std::nullopt;
      // Boost.JSON holds signed and unsigned integers as different kinds, so both are tested:
      // 9223372036854775807 fits either way, 9223372036854775808 does not, and a double such as
      // 3.0 fails.
      if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return wrong_type(value, "i64");
    case Form::boolean: return value.is_bool() ? Checked() : wrong_type(value, "a boolean");
    case Form::text_map:
      if (!value.is_object()) return wrong_type(value, "a map");
      for (const auto& member : value.get_object()) {
        if (!member.value().is_string()) return wrong_type(member.value(), "a string");
      }
      return std::nullopt;
    case Form::text_list:
      if (!value.is_array()) return wrong_type(value, "a sequence");
      for (const json::value& item : value.get_array()) {
        if (!item.is_string()) return wrong_type(item, "a string");
      }
      return std::nullopt;
    case Form::any_object: return value.is_object() ? Checked() : wrong_type(value, "a map");
    case Form::owner_references: return read_record_list(value, owner_reference_fields, "OwnerReference");
    case Form::managed_fields: return read_record_list(value, managed_fields_entry_fields, "ManagedFieldsEntry");
  }
  return std::nullopt;
}

// The members of `fields` that `value` holds, in the value's order; null members count as absent.
template <std::size_t N>
Result<json::object> read_record(json::value value, const std::array<Field, N>& fields, std::string_view what) {
  if (!value.is_object()) return AppError::json(invalid_type_text(value, "struct " + std::string(what)), 0, 0);
  json::object kept;
  for (auto& member : value.get_object()) {
    // A required member set to null is thus reported as missing below rather than as a wrong type.
    if (member.value().is_null()) continue;
    for (const Field& field : fields) {
      if (field.key != member.key()) continue;
      if (Checked problem = read_member(member.value(), field.form)) {
        // Each level puts its own path in front: a number as a label value gives a message that
        // starts with `ObjectMeta.labels: `.
        return AppError::json(std::string(what) + "." + std::string(field.key) + ": " + *problem, 0, 0);
      }
      kept.emplace(member.key(), std::move(member.value()));
      break;
    }
  }
  // Runs after the loop, so a wrong type in a member that is present is reported ahead of a
  // missing one.
  for (const Field& field : fields) {
    if (field.required && !kept.contains(field.key)) {
      return AppError::json("missing field `" + std::string(field.key) + "` in " + std::string(what), 0, 0);
    }
  }
  return kept;
}

}  // namespace

Result<json::object> read_dynamic_object(json::value value) {
  if (!value.is_object()) return AppError::json(invalid_type_text(value, "a JSON object"), 0, 0);
  json::object& members = value.get_object();
  json::value* metadata = members.if_contains("metadata");
  // Absence alone is caught here; `metadata: null` goes on to read_record and fails there as a
  // value that is not an object.
  if (!metadata) return AppError::json("missing field `metadata`", 0, 0);
  auto record = read_record(std::move(*metadata), metadata_fields, "ObjectMeta");
  if (!record) return record.error();

  json::object object;
  const json::value* api_version = members.if_contains("apiVersion");
  const json::value* kind = members.if_contains("kind");
  // The two stand or fall together: if one is absent or not a text, neither is written, and the
  // loop below skips both keys as well.
  if (api_version && kind && api_version->is_string() && kind->is_string()) {
    object.emplace("apiVersion", *api_version);
    object.emplace("kind", *kind);
  }
  // Boost.JSON objects keep insertion order, so this sequence of emplace calls fixes the order of
  // the output.
  object.emplace("metadata", std::move(*record));
  for (auto& member : members) {
    std::string_view key = member.key();
    if (key == "apiVersion" || key == "kind" || key == "metadata") continue;
    object.emplace(key, std::move(member.value()));
  }
  return object;
}

json::value strip_managed_fields(json::value value) {
  if (json::object* object = value.if_object()) {
    if (json::value* metadata = object->if_contains("metadata"); metadata && metadata->is_object()) {
      // A plain erase moves the last member into the gap; the order of the others must stay.
      metadata->get_object().stable_erase("managedFields");
    }
  }
  return value;
}

}  // namespace qm
