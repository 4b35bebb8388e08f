#pragma once
// Texts whose shape decides how the YAML writer may write them (literal block or quotes, chomping, indentation
// indicator), and the places in a document a text can stand. Our reader and kubectl must both read each one back
// unchanged from every place.
#include <boost/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace qm::test {

struct TextShape {
  const char* description;
  std::string text;
};

inline std::vector<TextShape> text_shapes() {
  return {
      {"the empty text", ""},
      {"one line feed", "\n"},
      {"two line feeds", "\n\n"},
      {"three line feeds", "\n\n\n"},
      {"a line feed, then text", "\nx"},
      {"text, then one line feed", "x\n"},
      {"text, then two line feeds", "x\n\n"},
      {"empty lines before and after", "\n\nx\n\n"},
      {"an empty line inside", "a\n\nb"},
      {"leading spaces on the first line", "  a\nb"},
      {"leading spaces on the first line and a final break", " a\nb\n"},
      {"leading spaces on a later line", "a\n    b\n"},
      {"every line indented", "  a\n  b\n"},
      {"an indented line after leading breaks", "\n\n  a\n"},
      {"the first line deeper than the rest", "    a\n  b"},
      {"a trailing space on a line", "a \nb"},
      {"a trailing space at the end", "a\nb "},
      {"a line of spaces inside", "a\n   \nb"},
      {"only spaces and breaks", " \n "},
      {"a break, then a space", "\n "},
      {"a single space", " "},
      {"a tab at a line's start", "a\n\tb"},
      {"a tab at a line's end", "a\t\nb"},
      {"a tab alone", "\t"},
      {"CR LF line ends", "a\r\nb\r\n"},
      {"a lone CR", "a\rb"},
      {"a CR alone", "\r"},
      {"a document start line inside", "a\n---\nb"},
      {"a document end line at the end", "a\n...\n"},
      {"a document start line first", "---\nx\n"},
      {"document end and start lines", "...\n---"},
      {"a directive-like first line", "%YAML 1.1\nx"},
      {"a comment-like first line", "# c\nx"},
      {"block indicator lines", "|\n>\n"},
      {"a sequence-like text", "- a\n- b\n"},
      {"a mapping-like text", "a: b\nc: d\n"},
      {"quote-like lines", "\"a\"\n'b'"},
      {"backslashes and quotes over lines", "\\n\n\"\\\"\n"},
      {"lines that read as other types alone", "null\ntrue\n0x1F\n"},
      {"a next-line character",
       "a\xC2\x85"
       "b\n"},
      {"a line separator",
       "a\xE2\x80\xA8"
       "b\n"},
      {"a byte-order mark on a later line",
       "a\n\xEF\xBB\xBF"
       "b"},
      {"non-ASCII lines", "\xC3\xA9\n\xE6\x97\xA5\xE6\x9C\xAC\n"},
      {"a long line among short ones", "a\n" + std::string(3000, 'w') + "\nb\n"},
      {"control characters whose escapes outgrow a key's limit", std::string(300, '\x01')},
  };
}

// Every text at each place a value can stand: a member's value, a sequence item, a member of a mapping in a
// sequence, an item of a nested sequence, deep inside mappings, the value of a key too long to be implicit, and
// the key itself.
inline boost::json::object texts_in_every_place(const std::vector<TextShape>& shapes) {
  namespace json = boost::json;
  json::object values, deep, under_long_keys, as_keys;
  json::array items, in_maps, nested;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const json::string text(shapes[i].text);
    const std::string key = "k" + std::to_string(i);
    values[key] = text;
    items.push_back(text);
    in_maps.push_back(json::object{{"k", text}});
    nested.push_back(json::array{text});
    deep[key] = text;
    under_long_keys[std::string(1100, 'k') + std::to_string(i)] = text;
    as_keys[shapes[i].text] = key;
  }
  return {{"values", values},
          {"items", items},
          {"inMaps", in_maps},
          {"nested", nested},
          {"deep", json::object{{"a", json::object{{"b", deep}}}}},
          {"underLongKeys", under_long_keys},
          {"asKeys", as_keys}};
}

// The shapes that `read` (a document written from `texts_in_every_place(shapes)` and read again) does not give
// back unchanged, each with its place.
inline std::vector<std::string> misread_places(const boost::json::value& read, const std::vector<TextShape>& shapes) {
  namespace json = boost::json;
  auto at = [&](const std::string& pointer) -> const json::value* {
    boost::system::error_code ec;
    return read.find_pointer(pointer, ec);
  };
  std::vector<std::string> misread;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const json::value text = json::string(shapes[i].text);
    const std::string n = std::to_string(i);
    const std::pair<const char*, const json::value*> places[] = {
        {"a member's value", at("/values/k" + n)},
        {"a sequence item", at("/items/" + n)},
        {"a member of a mapping in a sequence", at("/inMaps/" + n + "/k")},
        {"an item of a nested sequence", at("/nested/" + n + "/0")},
        {"a value deep in mappings", at("/deep/a/b/k" + n)},
        {"the value of a long key", at("/underLongKeys/" + std::string(1100, 'k') + n)},
    };
    for (const auto& [place, value] : places) {
      if (!value || *value != text) misread.push_back(std::string(shapes[i].description) + ", as " + place);
    }
    const json::value* keys = at("/asKeys");
    const json::value* as_key = keys && keys->is_object() ? keys->get_object().if_contains(shapes[i].text) : nullptr;
    if (!as_key || *as_key != json::value("k" + n)) {
      misread.push_back(std::string(shapes[i].description) + ", as a key");
    }
  }
  return misread;
}

}  // namespace qm::test
