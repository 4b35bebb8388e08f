#pragma once
// What a request to the API server is made of: a path built from checked segments, a form-encoded query, headers
// and a body. Plain data, no I/O.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"

namespace qm::kube {

// A query in the order its pairs were added, form-encoded: A-Z a-z 0-9 "*" "-" "." "_" stay, a space becomes "+",
// every other byte is percent-encoded.
class Query {
 public:
  Query& add(std::string_view key, std::string_view value);
  const std::string& encoded() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

std::string form_encode(std::string_view text);

// A path segment taken from outside input (group, version, plural, namespace, name). Refused when it is empty,
// "." or "..", or holds "/", "?", "#", "%" or a control character.
Result<std::string_view> checked_segment(std::string_view segment);

// "/api/v1" for the core group, "/apis/{group}/{version}" otherwise, then "/namespaces/{namespace}" when a
// namespace is given, then "/{plural}" and "/{name}" when given. Every segment is checked.
Result<std::string> resource_path(std::string_view group, std::string_view version, std::string_view plural,
                                  std::string_view namespace_name = {}, std::string_view name = {});

// "/api/v1/namespaces/{namespace}/pods/{pod}/{subresource}" (log, exec). Both names are required: an empty one would
// make the path name another resource.
Result<std::string> pod_subresource_path(std::string_view namespace_name, std::string_view pod,
                                         std::string_view subresource);

struct Request {
  std::string method = "GET";
  std::string path;  // from "/", below the server URL's own path
  Query query;
  std::vector<std::pair<std::string, std::string>> headers;  // "Accept" defaults to application/json
  std::string body;
  // A streamed body without a total limit (a followed log may run for days); memory stays bounded by the line
  // limit either way. Other streamed bodies, and every body read whole, stop at the client's body limit.
  bool open_ended = false;
  // What a streamed body carries, named in the errors of reading it: "Error reading {streamed} stream: ...".
  std::string_view streamed = "events";
};

struct Response {
  unsigned status = 0;
  std::string content_type;
  std::string body;
};

}  // namespace qm::kube
