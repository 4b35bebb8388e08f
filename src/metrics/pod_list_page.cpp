/*
 * Reads one page of a pod list straight from JSON parser events, without building a document tree,
 * and keeps only the texts needed for each pod's key, node, activity and container resources. The
 * parser drives PageHandler, which tracks its position on a stack of places and lets member_of()
 * decide what each key means there. Texts gather in a PodTexts until the element of items ends;
 * pod_of() then converts them and the pod joins the page. read_pod_list_page() runs the parser and
 * turns a failure into an error result.
 */
#include "metrics/pod_list_page.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <cstdint>

#include "codec/json.hpp"
#include "kube/errors.hpp"
#include "metrics/quantity.hpp"

namespace qm::metrics {

namespace json = boost::json;

namespace {

// Where a value stands in the page, as far as the cache cares; everything else is skipped whole.
enum class Place : std::uint8_t {
  // Nothing below this place is looked at: keys are not stored, and containers nested in it are
  // skipped too.
  skip,
  root,
  root_metadata,
  // This place and `containers` are arrays: their elements have no key, so begin_value() handles
  // them without member_of().
  items,
  pod,
  pod_not_object,  // an element of items that is an array: an empty pod once it ends
  pod_metadata,
  spec,
  status,
  containers,
  container,
  resources,
  requests,
  limits,
};

// The one text member a string may fill.
enum class Text : std::uint8_t {
  none,
  continue_token,
  namespace_,
  name,
  node_name,
  phase,
  container_name,
  cpu_request,
  mem_request,
  cpu_limit,
  mem_limit,
};

// What a key means in its parent, for each type its value may have. A value of a type not foreseen
// finds `skip` or `none` and is ignored, as with "spec": [].
struct Member {
  Place object_place = Place::skip;  // the place an object value opens
  Place array_place = Place::skip;   // the place an array value opens
  Text text = Text::none;            // the member a string value fills
};

// The same key means different things by parent: "name" is the pod's under pod_metadata and the
// container's under container, and "cpu" is a request or a limit.
Member member_of(Place parent, std::string_view key) {
  switch (parent) {
    case Place::root:
      if (key == "metadata") return {Place::root_metadata, Place::skip, Text::none};
      if (key == "items") return {Place::skip, Place::items, Text::none};
      break;
    case Place::root_metadata:
      if (key == "continue") return {Place::skip, Place::skip, Text::continue_token};
      break;
    case Place::pod:
      if (key == "metadata") return {Place::pod_metadata, Place::skip, Text::none};
      if (key == "spec") return {Place::spec, Place::skip, Text::none};
      if (key == "status") return {Place::status, Place::skip, Text::none};
      break;
    case Place::pod_metadata:
      if (key == "namespace") return {Place::skip, Place::skip, Text::namespace_};
      if (key == "name") return {Place::skip, Place::skip, Text::name};
      break;
    case Place::spec:
      if (key == "nodeName") return {Place::skip, Place::skip, Text::node_name};
      if (key == "containers") return {Place::skip, Place::containers, Text::none};
      break;
    case Place::status:
      if (key == "phase") return {Place::skip, Place::skip, Text::phase};
      break;
    case Place::container:
      if (key == "name") return {Place::skip, Place::skip, Text::container_name};
      if (key == "resources") return {Place::resources, Place::skip, Text::none};
      break;
    case Place::resources:
      if (key == "requests") return {Place::requests, Place::skip, Text::none};
      if (key == "limits") return {Place::limits, Place::skip, Text::none};
      break;
    case Place::requests:
      if (key == "cpu") return {Place::skip, Place::skip, Text::cpu_request};
      if (key == "memory") return {Place::skip, Place::skip, Text::mem_request};
      break;
    case Place::limits:
      if (key == "cpu") return {Place::skip, Place::skip, Text::cpu_limit};
      if (key == "memory") return {Place::skip, Place::skip, Text::mem_limit};
      break;
    default: break;
  }
  // An unknown key, or a parent without known members: the value is skipped and resets nothing.
  return {};
}

// The texts of the pod being read, kept raw until it ends: a member named twice counts by its last occurrence,
// whatever its type, so a later member of another type makes the field missing again.
struct ContainerTexts {
  std::optional<std::string> name, cpu_request, mem_request, cpu_limit, mem_limit;
};

struct PodTexts {
  std::optional<std::string> namespace_, name, node_name, phase;
  std::vector<ContainerTexts> containers;
};

// A request that is missing or cannot be parsed counts as 0.0, while such a limit stays absent, so
// "no limit" is not confused with a limit of zero.
ContainerResources resources_of(const ContainerTexts& texts) {
  ContainerResources out;
  out.name = texts.name.value_or("");
  auto read = [](const std::optional<std::string>& text, auto parse) -> std::optional<double> {
    return text ? parse(*text) : std::nullopt;
  };
  out.cpu_request = read(texts.cpu_request, parse_cpu_quantity).value_or(0.0);
  out.mem_request = read(texts.mem_request, parse_memory_quantity).value_or(0.0);
  out.cpu_limit = read(texts.cpu_limit, parse_cpu_quantity);
  out.mem_limit = read(texts.mem_limit, parse_memory_quantity);
  return out;
}

// Moves the node name out of `texts`, so it may run only once per pod; begin_value() starts a
// fresh PodTexts at the next element.
std::pair<PodKey, PodSpecEntry> pod_of(PodTexts& texts) {
  PodSpecEntry entry;
  for (const ContainerTexts& container : texts.containers) entry.containers.push_back(resources_of(container));
  entry.node_name = std::move(texts.node_name);
  // A missing phase compares unequal to both texts, so such a pod counts as active.
  entry.active = !(texts.phase == "Succeeded" || texts.phase == "Failed");
  return {PodKey{texts.namespace_.value_or(""), texts.name.value_or("")}, std::move(entry)};
}

// Each value passes through begin_value() exactly once, when it starts, and each element of items
// adds exactly one pod when it ends, whatever its type. In {"items":[{"spec":{"nodeName":"a"}}]}
// the stack grows to root, items, pod, spec before "a" fills node_name.
class PageHandler : public UnboundedJsonHandler {
 public:
  PodListPage page;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code&) {
    // Must come before the push: begin_value() judges the value by the container around it, which
    // is still on top of the stack.
    const Member member = begin_value();
    places_.push_back(places_.empty() ? Place::root : member.object_place);
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    end_container();
    return true;
  }
  bool on_array_begin(json::error_code&) {
    const Member member = begin_value();
    // An array at the top level is skipped whole, so a body of [] yields a page without pods and
    // no error.
    places_.push_back(places_.empty() ? Place::skip : member.array_place);
    return true;
  }
  bool on_array_end(std::size_t, json::error_code&) {
    end_container();
    return true;
  }

  // A long key may arrive in several pieces, which are joined here; begin_value() uses the key and
  // clears it.
  bool on_key_part(json::string_view part, std::size_t, json::error_code&) {
    if (!skipping()) key_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view part, std::size_t, json::error_code&) {
    if (!skipping()) key_.append(part.data(), part.size());
    return true;
  }

  // Only the first piece starts the value. Starting it again for a later piece would look up an
  // already cleared key and lose the member.
  bool on_string_part(json::string_view part, std::size_t, json::error_code&) {
    if (!string_started_) {
      string_started_ = true;
      string_parent_ = places_.empty() ? Place::skip : places_.back();
      text_ = begin_value().text;
      string_.clear();
    }
    if (text_ != Text::none) string_.append(part.data(), part.size());
    return true;
  }
  bool on_string(json::string_view part, std::size_t size, json::error_code& ec) {
    // The last piece takes the same path, so a string that arrives in one piece is started here as
    // well.
    on_string_part(part, size, ec);
    string_started_ = false;
    if (text_ != Text::none) *text_slot(text_) = std::move(string_);
    // A string as an element of items is an empty pod, like any other element that is not an
    // object.
    if (string_parent_ == Place::items) page.pods.push_back(pod_of(pod_));
    return true;
  }

  // Pieces of a number are ignored; the value is counted once, by the final callback.
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t, json::string_view, json::error_code&) { return scalar(); }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code&) { return scalar(); }
  bool on_double(double, json::string_view, json::error_code&) { return scalar(); }
  bool on_bool(bool, json::error_code&) { return scalar(); }
  bool on_null(json::error_code&) { return scalar(); }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  bool skipping() const { return !places_.empty() && places_.back() == Place::skip; }

  // A value starts in the innermost container: what it is to the cache, with the member it replaces reset.
  Member begin_value() {
    if (places_.empty()) return {};
    const Place parent = places_.back();
    if (parent == Place::items) {
      // Clears what the previous element left behind, so a pod without a nodeName cannot inherit
      // its neighbour's.
      pod_ = PodTexts{};
      return {Place::pod, Place::pod_not_object, Text::none};
    }
    if (parent == Place::containers) {
      // Adds the container before its members arrive; text_slot() and the resets rely on back()
      // being this one.
      pod_.containers.emplace_back();
      return {Place::container, Place::skip, Text::none};
    }
    if (parent == Place::skip) return {};
    const Member member = member_of(parent, key_);
    // Cleared for the next key, which is appended piece by piece; nested keys would otherwise be
    // glued onto this one.
    key_.clear();
    reset(member);
    return member;
  }

  // Forgets all that an earlier member of the same name filled, including its nested fields. After
  // "spec":{"nodeName":"a"},"spec":{} the node name is missing, not "a".
  void reset(const Member& member) {
    if (member.text != Text::none) text_slot(member.text)->reset();
    switch (parent_reset(member)) {
      case Place::root_metadata: continue_.reset(); break;
      // A second "items" drops the pods already collected from the first.
      case Place::items: page.pods.clear(); break;
      case Place::pod_metadata: pod_.namespace_.reset(), pod_.name.reset(); break;
      case Place::spec: pod_.node_name.reset(), pod_.containers.clear(); break;
      case Place::status: pod_.phase.reset(); break;
      case Place::containers: pod_.containers.clear(); break;
      case Place::resources: reset_requests(), reset_limits(); break;
      case Place::requests: reset_requests(); break;
      case Place::limits: reset_limits(); break;
      default: break;
    }
  }
  // The member's place, whichever type it was to have: a member of another type replaces it as missing too.
  static Place parent_reset(const Member& member) {
    return member.object_place != Place::skip ? member.object_place : member.array_place;
  }
  void reset_requests() {
    // back() exists because requests and limits are reached only inside a container, for which
    // begin_value() has added an entry.
    pod_.containers.back().cpu_request.reset();
    pod_.containers.back().mem_request.reset();
  }
  void reset_limits() {
    pod_.containers.back().cpu_limit.reset();
    pod_.containers.back().mem_limit.reset();
  }

  // A scalar that is no text: it fills nothing, and as an element of items or containers it is an empty one.
  bool scalar() {
    const Place parent = places_.empty() ? Place::skip : places_.back();
    begin_value();
    if (parent == Place::items) page.pods.push_back(pod_of(pod_));
    return true;
  }

  // Closing a pod completes it; the other places only leave the stack, since their texts are
  // already stored.
  void end_container() {
    const Place closed = places_.back();
    places_.pop_back();
    if (closed == Place::pod || closed == Place::pod_not_object) page.pods.push_back(pod_of(pod_));
  }

  // The pointer may lead into the containers vector, so use it at once: adding or clearing
  // containers would invalidate it.
  std::optional<std::string>* text_slot(Text text) {
    switch (text) {
      case Text::continue_token: return &continue_;
      case Text::namespace_: return &pod_.namespace_;
      case Text::name: return &pod_.name;
      case Text::node_name: return &pod_.node_name;
      case Text::phase: return &pod_.phase;
      case Text::container_name: return &pod_.containers.back().name;
      case Text::cpu_request: return &pod_.containers.back().cpu_request;
      case Text::mem_request: return &pod_.containers.back().mem_request;
      case Text::cpu_limit: return &pod_.containers.back().cpu_limit;
      case Text::mem_limit: return &pod_.containers.back().mem_limit;
      case Text::none: break;
    }
    return &continue_;  // not reached: callers pass a member
  }

 public:
  // Public so that read_pod_list_page() can fetch it after parsing.
  std::optional<std::string> continue_;

 private:
  // One entry for each open object or array, the innermost last; empty outside the top-level
  // value.
  std::vector<Place> places_;
  std::string key_;
  std::string string_;
  bool string_started_ = false;
  // Remembered from the first piece of a string, for on_string() to tell whether it was an element
  // of items.
  Place string_parent_ = Place::skip;
  Text text_ = Text::none;
  PodTexts pod_;
};

}  // namespace

// Fails on malformed JSON, but not on an unexpected shape: members that are missing or of another
// type leave their fields empty.
Result<PodListPage> read_pod_list_page(std::string_view body) {
  json::parse_options options;
  options.max_depth = 512;
  json::basic_parser<PageHandler> parser(options);
  json::error_code ec;
  // `false` says that no more input follows, so a body cut off in the middle is an error instead
  // of a pause.
  const std::size_t consumed = parser.write_some(false, body.data(), body.size(), ec);
  // The parser stops after the first complete value without an error; this turns anything left
  // over into one.
  if (!ec && consumed < body.size()) ec = json::error::extra_data;
  if (ec) {
    // The same text as an answer read whole: the JSON reader's message and where it stopped.
    auto whole = kube::answer_json(body);
    if (!whole) return whole.error();
    // Reached when answer_json() accepts a body that this parser refused; the page must still
    // fail.
    return kube::deserialize_error(ec.message());
  }
  PodListPage page = std::move(parser.handler().page);
  // A missing token and an empty one look the same to the caller.
  page.continue_token = parser.handler().continue_.value_or("");
  return page;
}

}  // namespace qm::metrics
