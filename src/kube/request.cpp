/*
 * Builds the text of API request URLs: form-encoded query strings and resource paths. Paths are
 * put together segment by segment, each group, version, namespace, plural and name going through
 * checked_segment, and the first refusal is returned in place of a path. Query text is escaped by
 * form_encode, while path segments are never escaped, only accepted or refused.
 */
#include "kube/request.hpp"

namespace qm::kube {

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Through unsigned char, since a negative char would make the shift below index outside kHex.
    // "/" (0x2F) gives "%2F".
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Query& Query::add(std::string_view key, std::string_view value) {
  if (!text_.empty()) text_ += '&';
  text_ += form_encode(key);
  text_ += '=';
  text_ += form_encode(value);
  return *this;
}

Result<std::string_view> checked_segment(std::string_view segment) {
  bool bad = segment.empty() || segment == "." || segment == "..";
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    bad = bad || ch == '/' || ch == '?' || ch == '#' || ch == '%' || c < 0x20 || c == 0x7f;
  }
  // The view handed back is the caller's own, so it lives only as long as the text passed in.
  if (!bad) return segment;
  std::string shown;
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    // Control bytes are spelled out so the error stays on one printable line: a newline shows as
    // \x0a.
    if (c < 0x20 || c == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    } else {
      shown += ch;
    }
  }
  return AppError::other("invalid path segment \"" + shown + "\"");
}

Result<std::string> resource_path(std::string_view group, std::string_view version, std::string_view plural,
                                  std::string_view namespace_name, std::string_view name) {
  std::string path;
  // Adds "/" and the segment only once it has passed the check.
  auto append = [&](std::string_view segment) -> Result<void> {
    auto ok = checked_segment(segment);
    if (!ok) return ok.error();
    path += '/';
    path += segment;
    return {};
  };
  if (group.empty()) {
    path = "/api";
  } else {
    path = "/apis";
    if (auto r = append(group); !r) return r.error();
  }
  // Not optional, unlike the namespace, plural and name: an empty version is refused.
  if (auto r = append(version); !r) return r.error();
  if (!namespace_name.empty()) {
    path += "/namespaces";
    if (auto r = append(namespace_name); !r) return r.error();
  }
  if (!plural.empty())
    if (auto r = append(plural); !r) return r.error();
  if (!name.empty())
    if (auto r = append(name); !r) return r.error();
  return path;
}

Result<std::string> pod_subresource_path(std::string_view namespace_name, std::string_view pod,
                                         std::string_view subresource) {
  // Checked here first because resource_path takes an empty namespace or name as left out: without
  // a pod, "log" would land in the pod's place, as in "/api/v1/namespaces/default/pods/log".
  for (std::string_view segment : {namespace_name, pod}) {
    if (auto checked = checked_segment(segment); !checked) return checked.error();
  }
  auto path = resource_path("", "v1", "pods", namespace_name, pod);
  if (!path) return path.error();
  return *path + "/" + std::string(subresource);
}

}  // namespace qm::kube
