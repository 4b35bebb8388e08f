// Texts written by the YAML writer (an object's YAML opened for editing and saved unchanged) and read back: every
// text, as a value, a key, a list element or a whole document, reads back as the same text. The input is one text;
// when it is also a JSON text, its value is written as well (texts with every escape, keys, nesting, numbers).
#include "codec/json.hpp"
#include "codec/text_decoding.hpp"
#include "codec/yaml.hpp"
#include "fuzz_check.hpp"

namespace json = boost::json;
using qm::fuzz::require;

namespace {

void check_written_and_read_back(const json::value& value, bool writable) {
  auto written = qm::yaml_write(value);
  require(written.has_value() == writable, "the writer fails only for a text that is not UTF-8");
  if (!written) return;
  auto read = qm::yaml_read_documents(*written);
  require(read.has_value(), "the written text reads");
  require(read->size() == 1, "the written text is one document");
  require(qm::fuzz::same_value(value, read->front()), "the written value reads back as the same value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm::fuzz::input_text(data, size);
  const bool utf8 = qm::is_valid_utf8(text);
  const json::string as_text(text);
  // A ConfigMap of the kind a user opens: the text as a data value, a key, in a list and in a nested mapping.
  const json::array list = {as_text, json::object{{"a", as_text}, {"b", json::array{as_text}}}};
  const json::value object = {{"apiVersion", "v1"},
                              {"kind", "ConfigMap"},
                              {"metadata", {{"name", "x"}, {"annotations", {{"a", as_text}}}}},
                              {"data", {{"k", as_text}, {as_text, "v"}}},
                              {"list", list}};
  check_written_and_read_back(object, utf8);
  check_written_and_read_back(json::value(as_text), utf8);
  if (auto parsed = qm::json_parse(text)) check_written_and_read_back(*parsed, true);
  return 0;
}
