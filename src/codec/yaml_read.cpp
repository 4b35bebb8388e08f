/*
 * Turns libyaml's stream of parse events into Boost.JSON values, one per document.
 * yaml_read_documents pulls one event at a time and hands it to DocumentReader::take, which keeps
 * a stack of the containers still open. Apart from scalars written as mapping keys, finished
 * values go through add, which puts them into the innermost open container or makes them the
 * document's root. Anchors are kept until the next document starts, while the count of nodes
 * copied by aliases runs on through the whole text. The first problem ends the reading, and no
 * documents are returned.
 */
#include "codec/yaml.hpp"

#include <yaml.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "codec/json.hpp"
#include "codec/yaml_scalars.hpp"

namespace qm {

namespace json = boost::json;

namespace {

constexpr std::string_view tag_prefix = "tag:yaml.org,2002:";

std::string mark_text(const yaml_mark_t& mark) {
  return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

// The text an aliased scalar becomes as a key ("1" for 1, "true" for yes).
std::optional<std::string> key_text(const json::value& key) {
  // The resolved value no longer knows its spelling, so an alias to 0x10 gives the key "16".
  // Arrays and objects have no key form and give nullopt.
  switch (key.kind()) {
    case json::kind::string: return std::string(key.get_string());
    case json::kind::null: return "null";
    case json::kind::bool_: return key.get_bool() ? "true" : "false";
    case json::kind::int64: return std::to_string(key.get_int64());
    case json::kind::uint64: return std::to_string(key.get_uint64());
    case json::kind::double_: {
      double d = key.get_double();
      if (std::isnan(d)) return ".nan";
      if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
      return json_compact(key);
    }
    default: return std::nullopt;
  }
}

class DocumentReader {
 public:
  explicit DocumentReader(YamlLimits limits) : limits_(limits) {}

  // Handles one event; an error text (without position) when the event cannot be taken.
  std::optional<std::string> take(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_DOCUMENT_START_EVENT:
        root_.reset();
        anchors_.clear();
        return std::nullopt;
      case YAML_DOCUMENT_END_EVENT:
        documents_.push_back(root_ ? std::move(*root_) : json::value(nullptr));
        root_.reset();
        return std::nullopt;
      case YAML_SCALAR_EVENT: return scalar(event);
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // The check comes before the push: with the default limit, 512 containers may be open at
        // once and the 513th is refused.
        if (stack_.size() >= limits_.max_depth) {
          return "nesting deeper than " + std::to_string(limits_.max_depth) + " levels";
        }
        Frame frame;
        frame.mapping = event.type == YAML_MAPPING_START_EVENT;
        const yaml_char_t* anchor = frame.mapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
        if (anchor) frame.anchor = reinterpret_cast<const char*>(anchor);
        if (frame.mapping) frame.value = json::object();
        else frame.value = json::array();
        stack_.push_back(std::move(frame));
        return std::nullopt;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // libyaml pairs starts with ends, so the stack is not empty here. The frame must be off
        // the stack before add runs, because add puts the value into whatever is then on top, the
        // parent.
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        if (frame.mapping) apply_merges(frame);
        // Stored after the merges, so an alias copies merged members too. An alias inside its own
        // container does not find this anchor, which is set only at the end. The extra 1 counts
        // the container itself: [1, 2] is 3 nodes.
        if (!frame.anchor.empty()) anchors_[frame.anchor] = {frame.value, frame.nodes + 1};
        return add(std::move(frame.value), frame.nodes + 1, false);
      }
      case YAML_ALIAS_EVENT: {
        std::string name = reinterpret_cast<const char*>(event.data.alias.anchor);
        auto found = anchors_.find(name);
        if (found == anchors_.end()) return "unknown anchor '" + name + "'";
        // Counted before the value is copied. A container's count includes what aliases brought
        // into it, so nested aliases count at their expanded size: if a is a list of 9 scalars (10
        // nodes) and b lists *a 9 times, b has 91 nodes.
        alias_nodes_ += found->second.nodes;
        if (alias_nodes_ > limits_.max_alias_nodes) {
          return "aliases expand to more than " + std::to_string(limits_.max_alias_nodes) + " nodes";
        }
        return add(found->second.value, found->second.nodes, false);
      }
      default: return std::nullopt;
    }
  }

  std::vector<json::value> release() { return std::move(documents_); }

 private:
  struct Frame {
    bool mapping = false;
    json::value value;
    std::string anchor;
    std::size_t nodes = 0;            // nodes below this one
    std::optional<std::string> key;   // a mapping's key waiting for its value
    bool merge_pending = false;       // the waiting key is "<<"
    std::vector<json::value> merges;  // mappings merged into this one, in order
  };
  struct Anchor {
    json::value value;
    std::size_t nodes = 0;
  };

  std::optional<std::string> scalar(const yaml_event_t& event) {
    const auto& s = event.data.scalar;
    std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
    std::string_view tag = s.tag ? reinterpret_cast<const char*>(s.tag) : "";
    Resolved resolved;
    if (tag.empty()) {
      if (s.style == YAML_PLAIN_SCALAR_STYLE) resolved = resolve_plain(text);
      else resolved.value = json::string(text);
    } else if (tag.starts_with(tag_prefix) && tag != std::string(tag_prefix) + "str" &&
               tag != std::string(tag_prefix) + "binary" && tag != std::string(tag_prefix) + "timestamp") {
      auto error = resolve_tagged(text, tag.substr(tag_prefix.size()), resolved);
      if (error) return error;
    } else {
      // !!str, !!binary, !!timestamp and tags outside the standard prefix keep the text as
      // written; binary content is not decoded.
      resolved.value = json::string(text);
    }
    // Anchors hold the resolved value even on a key, so an alias to the key y yields true.
    if (s.anchor) anchors_[reinterpret_cast<const char*>(s.anchor)] = {resolved.value, 1};
    // A key keeps the text it was written with: the key y stays "y" (kubectl would make it "true").
    if (!stack_.empty() && stack_.back().mapping && !stack_.back().key) {
      stack_.back().nodes += 1;
      stack_.back().key = std::string(text);
      stack_.back().merge_pending = resolved.merge;
      return std::nullopt;
    }
    return add(std::move(resolved.value), 1, resolved.merge);
  }

  // An explicit standard tag: the text must read as that type.
  static std::optional<std::string> resolve_tagged(std::string_view text, std::string_view type, Resolved& out) {
    out = resolve_plain(text);
    out.merge = false;
    const json::value& v = out.value;
    bool fits = (type == "int" && (v.is_int64() || v.is_uint64())) || (type == "float" && v.is_number()) ||
                (type == "bool" && v.is_bool()) || (type == "null" && v.is_null()) ||
                (type != "int" && type != "float" && type != "bool" && type != "null");
    if (!fits) return "cannot read '" + std::string(text) + "' as !!" + std::string(type);
    // !!float 3 resolves to an integer first and becomes 3.0 here; !!int 3.0 has already been
    // refused.
    if (type == "float" && !v.is_double()) out.value = v.to_number<double>();
    if (type != "int" && type != "float" && type != "bool" && type != "null") out.value = json::string(text);
    return std::nullopt;
  }

  std::optional<std::string> add(json::value value, std::size_t nodes, bool merge_key) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return std::nullopt;
    }
    Frame& top = stack_.back();
    top.nodes += nodes;
    if (!top.mapping) {
      top.value.get_array().push_back(std::move(value));
      return std::nullopt;
    }
    if (!top.key) {
      // scalar() takes written keys itself, so what arrives here is an alias or a finished
      // container; a container has no key text and is refused.
      auto text = key_text(value);
      if (!text) return "a mapping key must be a scalar";
      top.key = std::move(*text);
      top.merge_pending = merge_key;
      return std::nullopt;
    }
    if (top.merge_pending) {
      if (value.is_object()) {
        top.merges.push_back(std::move(value));
      } else if (value.is_array() && std::all_of(value.get_array().begin(), value.get_array().end(),
                                                 [](const json::value& v) { return v.is_object(); })) {
        for (json::value& item : value.get_array()) top.merges.push_back(std::move(item));
      } else {
        return "a merge key (<<) needs a mapping or a sequence of mappings";
      }
    } else {
      top.value.get_object().insert_or_assign(*top.key, std::move(value));
    }
    top.key.reset();
    top.merge_pending = false;
    return std::nullopt;
  }

  // Members set in the mapping itself win over merged ones; earlier merged mappings win over later ones.
  static void apply_merges(Frame& frame) {
    // Runs once the mapping has ended, so members written after the << still count as its own.
    // With << set to [{x: 1}, {x: 2, y: 3}] and an own y: 9, the result has x 1 and y 9.
    json::object& object = frame.value.get_object();
    for (json::value& source : frame.merges) {
      for (json::key_value_pair& member : source.get_object()) {
        if (!object.contains(member.key())) object.emplace(member.key(), std::move(member.value()));
      }
    }
    frame.merges.clear();
  }

  YamlLimits limits_;
  std::vector<Frame> stack_;
  std::optional<json::value> root_;
  std::map<std::string, Anchor> anchors_;
  std::size_t alias_nodes_ = 0;
  std::vector<json::value> documents_;
};

struct ParserDeleter {
  // yaml_parser_delete frees what the parser holds but not the struct itself, which came from new.
  void operator()(yaml_parser_t* parser) const {
    yaml_parser_delete(parser);
    delete parser;
  }
};

// Frees the event at the end of each loop turn, also on an early return; live stays false until a
// parse has succeeded. The event owns its strings, so take() must copy whatever it keeps.
struct EventGuard {
  yaml_event_t event{};
  bool live = false;
  ~EventGuard() {
    if (live) yaml_event_delete(&event);
  }
};

std::string parser_problem(const yaml_parser_t& parser) {
  std::string text = parser.problem ? parser.problem : "unknown problem";
  // Problems in decoding the bytes, such as bad UTF-8, carry a byte offset instead of a mark; a
  // mark of all zeros is taken as not set.
  if (parser.problem_mark.line || parser.problem_mark.column || parser.problem_mark.index) {
    text += mark_text(parser.problem_mark);
  } else if (parser.problem_offset) {
    text += " at byte " + std::to_string(parser.problem_offset);
  }
  if (parser.context) text += std::string(" (") + parser.context + mark_text(parser.context_mark) + ")";
  return text;
}

}  // namespace

Result<std::vector<json::value>> yaml_read_documents(std::string_view text, YamlLimits limits) {
  std::unique_ptr<yaml_parser_t, ParserDeleter> parser(new yaml_parser_t{});
  if (!yaml_parser_initialize(parser.get())) return AppError::yaml("out of memory");
  // libyaml keeps only the pointer, so the text must stay alive until the loop is done.
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size());

  DocumentReader reader(limits);
  for (;;) {
    EventGuard guard;
    if (!yaml_parser_parse(parser.get(), &guard.event)) return AppError::yaml(parser_problem(*parser));
    guard.live = true;
    if (auto problem = reader.take(guard.event)) return AppError::yaml(*problem + mark_text(guard.event.start_mark));
    if (guard.event.type == YAML_STREAM_END_EVENT) break;
  }
  return reader.release();
}

}  // namespace qm
