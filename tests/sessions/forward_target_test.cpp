// What a port forward reaches: the target text, the Service's selector, the pod behind it and the pod port.
#include "sessions/forward_target.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "support/app_error_matchers.hpp"

namespace qm {
namespace {

namespace json = boost::json;

TEST(ForwardTarget, KindIsLowerCasedInFullUnicode) {
  // Some literals below are cut in two after a hex escape because such an escape swallows every
  // hex digit that follows. Without the cut, the b and e of "berPod" would be read as part of
  // \x9c.
  struct {
    const char* description;
    const char* kind;
    const char* name;
    const char* target;
  } cases[] = {
      {"a pod", "Pod", "web-0", "pod/web-0"},
      {"a service", "Service", "shop", "service/shop"},
      {"any other kind is lower-cased too", "DEPLOYMENT", "api", "deployment/api"},
      {"the name keeps its case", "Pod", "Web-0", "pod/Web-0"},
      {"letters beyond ASCII",
       "\xc3\x9c"
       "berPod",
       "a",
       "\xc3\xbc"
       "berpod/a"},                                                                              // Ü
      {"a final sigma becomes the final form", "\xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3", "x",  // ΣΟΦΟΣ
       "\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82/x"},                                            // σοφος
      {"dotted capital I becomes i with a combining dot",
       "\xc4\xb0"
       "d",
       "x",
       "i\xcc\x87"
       "d/x"},
      {"an empty kind", "", "web", "/web"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(forward_target(c.kind, c.name), c.target);
  }
}

TEST(ForwardTarget, SelectorTextOfAService) {
  // Pairs are written as key=value and joined by commas, in key order rather than document order.
  // By byte value B (0x42) comes before a (0x61), which gives B=2, a.io/c=3, b=1. A null spec is
  // reported like a missing one, and an empty selector like a missing one, so an empty text never
  // counts as success.
  struct {
    const char* description;
    const char* service;
    const char* text;  // the selector, or the error text
    bool ok;
  } cases[] = {
      {"labels in ascending byte order of the keys", R"({"spec":{"selector":{"tier":"web","app":"shop"}}})",
       "app=shop,tier=web", true},
      {"upper case sorts before lower case", R"({"spec":{"selector":{"b":"1","B":"2","a.io/c":"3"}}})",
       "B=2,a.io/c=3,b=1", true},
      {"no spec", R"({"metadata":{"name":"x"}})", "service has no spec", false},
      {"a null spec", R"({"spec":null})", "service has no spec", false},
      {"no selector", R"({"spec":{"ports":[{"port":80}]}})", "service has no selector", false},
      {"an empty selector", R"({"spec":{"selector":{}}})", "service has no selector", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto selector = service_selector(json::parse(c.service));
    if (c.ok) {
      ASSERT_TRUE(selector.has_value()) << display_app_error(selector.error());
      EXPECT_EQ(*selector, c.text);
    } else {
      EXPECT_APP_ERROR(selector, c.text);
    }
  }
}

TEST(ForwardTarget, PodChoiceTakesTheFirstReadyPodElseTheFirst) {
  // Builds one pod as JSON text. The conditions are pasted in unquoted, so the argument must
  // itself be a valid JSON array.
  auto pod = [](const char* name, const char* conditions) {
    return std::string(R"({"metadata":{"name":")") + name + R"("},"status":{"conditions":)" + conditions + "}}";
  };
  // Ready stands second here, so a search that looked only at the first condition would miss it.
  const std::string ready = R"([{"type":"Initialized","status":"True"},{"type":"Ready","status":"True"}])";
  const std::string not_ready = R"([{"type":"Ready","status":"False"}])";
  struct {
    const char* description;
    std::string pods;
    const char* chosen;  // "" for none
  } cases[] = {
      {"no pods", "[]", ""},
      {"the first ready pod",
       "[" + pod("a", not_ready.c_str()) + "," + pod("b", ready.c_str()) + "," + pod("c", ready.c_str()) + "]", "b"},
      {"none ready: the first", "[" + pod("a", not_ready.c_str()) + "," + pod("b", "[]") + "]", "a"},
      {"a pod without status counts as not ready", R"([{"metadata":{"name":"a"}},)" + pod("b", ready.c_str()) + "]",
       "b"},
      {"the comparisons are exact",
       "[" + pod("a", R"([{"type":"ready","status":"True"}])") + "," +
           pod("b", R"([{"type":"Ready","status":"true"}])") + "]",
       "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // The parsed document is kept in a named variable because choose_pod returns a pointer, and
    // the checks below still read through it.
    json::value pods = json::parse(c.pods);
    const json::value* chosen = choose_pod(pods.as_array());
    // An empty expected name stands for a null result, which only the empty list gives. As soon as
    // there is one pod, ready or not, some pod is chosen.
    if (*c.chosen == '\0') {
      EXPECT_EQ(chosen, nullptr);
    } else {
      ASSERT_NE(chosen, nullptr);
      EXPECT_EQ(chosen->at("metadata").at("name").as_string(), c.chosen);
    }
  }
}

TEST(ForwardTarget, NamedContainerPortSearch) {
  // The layout makes each rule visible: one container has no ports at all, one entry has no name,
  // "http" appears in two containers, and "HTTP" differs from it only in case. A search for "http"
  // therefore passes over "bare" and port 7 before it stops at 8080.
  const json::value spec = json::parse(R"({
    "initContainers": [{"name": "init", "ports": [{"name": "setup", "containerPort": 1}]}],
    "containers": [
      {"name": "bare"},
      {"name": "app", "ports": [{"containerPort": 7}, {"name": "http", "containerPort": 8080}]},
      {"name": "side", "ports": [{"name": "HTTP", "containerPort": 9}, {"name": "http", "containerPort": 9090}]}
    ]})");
  struct {
    const char* description;
    const json::value* spec;
    const char* name;
    // Zero can stand for "none" because no port in the spec above is 0.
    std::int64_t port;  // 0 for none
  } cases[] = {
      {"the first entry with the name, across containers", &spec, "http", 8080},
      {"the name is compared byte for byte", &spec, "HTTP", 9},
      {"init containers are not searched", &spec, "setup", 0},
      {"an unknown name", &spec, "metrics", 0},
      {"no spec", nullptr, "http", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const json::object* found = find_named_container_port(c.spec, c.name);
    if (c.port == 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->at("containerPort").as_int64(), c.port);
    }
  }

  // The cursor carries the search position from one call to the next, so the same object must be
  // passed each time. Here the calls give 8080 from "app", then 9090 from "side", then null once
  // the containers are used up.
  ContainerPortCursor cursor;
  const json::object* first = next_named_container_port(&spec, "http", cursor);
  const json::object* second = next_named_container_port(&spec, "http", cursor);
  // Both pointers are checked before they are read, as a null one would crash the test program
  // instead of failing the test.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->at("containerPort").as_int64(), 8080);
  EXPECT_EQ(second->at("containerPort").as_int64(), 9090) << "the next entry of the same name";
  EXPECT_EQ(next_named_container_port(&spec, "http", cursor), nullptr);
}

// The lookup has two steps: find the Service entry whose port equals the requested one, then turn
// its targetPort into a number. A number is used directly, a name is looked up in the pod's
// containers, and a missing or null targetPort falls back to the service port.
TEST(ForwardTarget, PodPortOfAServicePort) {
  // Port 70000 does not fit in 16 bits. Cut down to std::uint16_t it would become 4464 (70000 -
  // 65536), a valid-looking port, so the range has to be checked before narrowing.
  const json::value pod = json::parse(R"({"spec":{
    "initContainers":[{"name":"init","ports":[{"name":"setup","containerPort":5}]}],
    "containers":[{"name":"app","ports":[{"name":"http","containerPort":8080},{"name":"odd","containerPort":70000}]}]}})");
  // Wraps the given JSON array in a Service, so that each row shows only the ports it is about.
  auto service = [](const char* ports) {
    return json::parse(std::string(R"({"spec":{"selector":{"a":"b"},"ports":)") + ports + "}}");
  };
  struct {
    const char* description;
    json::value service;
    std::uint16_t port;
    std::uint16_t pod_port;  // 0 when it fails
    // The text depends on where the lookup fails. An out-of-range number such as 0 or 65536 is
    // reported under the service port, as if no entry matched, while an out-of-range port behind a
    // name is reported under that name.
    const char* error;
  } cases[] = {
      {"a numeric targetPort", service(R"([{"port":80,"targetPort":8080}])"), 80, 8080, ""},
      {"no targetPort: the service port", service(R"([{"port":80}])"), 80, 80, ""},
      {"a null targetPort: the service port", service(R"([{"port":80,"targetPort":null}])"), 80, 80, ""},
      {"the entry whose port is equal", service(R"([{"port":80,"targetPort":1},{"port":443,"targetPort":8443}])"), 443,
       8443, ""},
      {"a named targetPort", service(R"([{"port":80,"targetPort":"http"}])"), 80, 8080, ""},
      {"a name no container declares", service(R"([{"port":80,"targetPort":"metrics"}])"), 80, 0,
       "named port metrics not found"},
      {"a name only an init container declares", service(R"([{"port":80,"targetPort":"setup"}])"), 80, 0,
       "named port setup not found"},
      {"a named container port beyond 65535", service(R"([{"port":80,"targetPort":"odd"}])"), 80, 0,
       "named port odd not found"},
      {"no equal port", service(R"([{"port":80}])"), 81, 0, "service has no port 81"},
      {"no ports at all", json::parse(R"({"spec":{"selector":{"a":"b"}}})"), 80, 0, "service has no port 80"},
      {"a numeric targetPort of 0", service(R"([{"port":80,"targetPort":0}])"), 80, 0, "service has no port 80"},
      {"a numeric targetPort beyond 65535", service(R"([{"port":80,"targetPort":65536}])"), 80, 0,
       "service has no port 80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // The pod is the same for every row; only the Service and the requested port vary.
    auto pod_port = service_pod_port(c.service, c.port, pod);
    if (c.pod_port != 0) {
      ASSERT_TRUE(pod_port.has_value()) << display_app_error(pod_port.error());
      EXPECT_EQ(*pod_port, c.pod_port);
    } else {
      EXPECT_APP_ERROR(pod_port, c.error);
    }
  }
}

}  // namespace
}  // namespace qm
