#pragma once
#include <boost/json/fwd.hpp>

#include <string>
#include <vector>

namespace qm {

// One resource kind as discovery reports it. Behaviour is chosen by (group, kind) alone; the other
// fields only address the collection on the server.
struct KindRef {
  std::string group;  // empty for the core group
  std::string version;
  std::string kind;
  std::string plural;
  bool namespaced = false;
  std::vector<std::string> verbs;

  friend bool operator==(const KindRef&, const KindRef&) = default;
};

// JSON form: {"group","version","kind","plural","namespaced","verbs"} in that order.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const KindRef& kind);

}  // namespace qm
