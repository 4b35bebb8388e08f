// JSON texts (cluster answers, the page's arguments, the settings file) through the program's reader and writer.
// A text that reads writes compactly, reads back as the same value, and its text settles; sorting the members keeps
// the value.
#include "codec/json.hpp"
#include "fuzz_check.hpp"

namespace json = boost::json;
using qm::fuzz::require;
using qm::fuzz::same_value;

namespace {

void check_round_trip(const json::value& value) {
  const std::string written = qm::json_compact(value);
  auto again = qm::json_parse(written);
  require(again.has_value(), "the compact text reads back");
  require(same_value(value, *again), "the compact text reads back as the same value");
  // A double -0 is written "-0", which reads back as the integer 0 (the same number): the text settles after one
  // round trip instead.
  const std::string settled = qm::json_compact(*again);
  auto third = qm::json_parse(settled);
  require(third && qm::json_compact(*third) == settled, "the written text settles after one round trip");

  const json::value sorted = qm::json_sorted(value);
  const std::string sorted_text = qm::json_compact(sorted);
  require(sorted_text.size() == written.size(), "sorting members keeps every member");
  require(qm::json_compact(qm::json_sorted(sorted)) == sorted_text, "sorting is stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm::fuzz::input_text(data, size);
  auto lenient = qm::json_parse(text);
  auto strict = qm::json_parse(text, {.reject_duplicate_top_level_members = true});
  auto shallow = qm::json_parse(text, {.max_depth = 8});
  qm::RepeatedMembers repeated;
  auto noting = qm::json_parse(text, {.repeated_in_members = &repeated});
  require(!strict || lenient, "a text whose top-level object names no member twice reads in both modes");
  require(!shallow || lenient, "a text within the small depth reads within the large one");
  require(noting.has_value() == lenient.has_value(), "noting repeated names refuses nothing");
  if (lenient) check_round_trip(*lenient);
  if (strict) require(same_value(*strict, *lenient), "both modes read the same value");
  if (noting) {
    require(same_value(*noting, *lenient), "noting repeated names keeps the value");
    const json::object* top = noting->if_object();
    for (const auto& [member, names] : repeated) {
      const json::value* value = top ? top->if_contains(member) : nullptr;
      require(value && value->is_object() && !names.empty(), "repeats are noted only for a member's object");
      for (const auto& name : names) require(value->get_object().contains(name), "a repeated name is kept");
    }
  }
  return 0;
}
