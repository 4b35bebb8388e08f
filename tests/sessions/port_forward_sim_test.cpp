// Port forwards as the page starts them, against the simulator: bytes through real local TCP connections to the
// echo service of a simulated pod, Services resolved to their pod and port, duplicates, local ports, the ends of
// a connection from either side, stopping, and the "forwards" events.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>

#include "app/fakes.hpp"
#include "support/core_on_sim.hpp"
#include "support/sim_suite.hpp"
#include "table/loop_harness.hpp"
#include "table/sim_client.hpp"

namespace qm {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// A blocking local client connection whose reads give up after a few seconds instead of hanging the test.
class LocalClient {
 public:
  // A failed connect is only recorded, for connected() to tell. The time limit of 5 seconds holds
  // for each recv on its own, so a receive() whose bytes trickle in can take longer in total.
  explicit LocalClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  LocalClient(const LocalClient&) = delete;
  LocalClient& operator=(const LocalClient&) = delete;
  ~LocalClient() { close(); }

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a connection closed by the other side into a false result; without it
  // SIGPIPE would end the whole test program. A partial send counts as a failure too.
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Exactly `count` bytes, or fewer when the stream ended, failed or stayed silent too long.
  std::string receive(std::size_t count) {
    std::string out;
    char buffer[4096];
    while (out.size() < count) {
      // Asks for no more than is still missing, so bytes beyond `count` stay in the socket for the
      // next call.
      ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // True when the stream ends (or is reset) before any byte arrives and within the read time-out.
  bool sees_end() {
    char byte;
    // A time-out gives -1 with another errno and so counts as no end. If a byte does arrive it is
    // consumed, and the answer is false.
    ssize_t n = ::recv(fd_, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  // Ends one direction only, so the client can still read and see how the other side reacts.
  void shutdown_sending() { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the number keeps the destructor from closing it again after an explicit close(),
    // when the system may already have given it to another socket.
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Success means that a real connection was made, which the temporary client closes again at once.
// On a running forward this briefly opens a connection to the pod.
bool can_connect(std::uint16_t port) { return LocalClient(port).connected(); }

// A port that is free right now: bound by the system, then let go.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which makes bind choose one; getsockname then reads back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// `ready` changes the Ready condition alone and the phase is "Running" either way, so a choice
// made by phase would not tell the pods apart. The container names its port 8080 "http", which a
// Service can refer to.
json::object pod_object(const std::string& name, bool ready, const std::string& app) {
  return json::object{
      {"apiVersion", "v1"},
      {"kind", "Pod"},
      {"metadata", {{"name", name}, {"namespace", "pf"}, {"labels", {{"app", app}}}}},
      {"spec",
       {{"containers", json::array{{{"name", "app"},
                                    {"image", "shop:1"},
                                    {"ports", json::array{{{"name", "http"}, {"containerPort", 8080}}}}}}}}},
      {"status",
       {{"phase", "Running"}, {"conditions", json::array{{{"type", "Ready"}, {"status", ready ? "True" : "False"}}}}}}};
}

// The cluster's objects are put once and shared, while each test has its own host and core. Event
// counts therefore start at zero and the first forward of a test gets id 1.
class PortForwardAgainstSim : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    put("namespaces", json::object{{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "pf"}}}});
    // web-0 and web-1 carry the same label, but only web-1 is ready, so a Service that simply took
    // the first pod would be caught. "lonely" has another label and must not be chosen.
    put("pods", pod_object("web-0", false, "shop"));
    put("pods", pod_object("web-1", true, "shop"));
    put("pods", pod_object("lonely", true, "other"));
    auto service = [](const char* name, json::value selector, json::value ports) {
      json::object spec{{"ports", std::move(ports)}};
      // A null selector leaves the member out altogether, which makes the Service without
      // selector.
      if (!selector.is_null()) spec["selector"] = std::move(selector);
      return json::object{{"apiVersion", "v1"},
                          {"kind", "Service"},
                          {"metadata", {{"name", name}, {"namespace", "pf"}}},
                          {"spec", std::move(spec)}};
    };
    // One port for each way to name the target: by number, by the container port's name, not at
    // all, so that the Service's own port is used, and by a name that no container has.
    put("services", service("shop", json::object{{"app", "shop"}},
                            json::array{{{"port", 80}, {"targetPort", 8080}},
                                        {{"port", 81}, {"targetPort", "http"}},
                                        {{"port", 8080}},
                                        {{"port", 82}, {"targetPort", "metrics"}}}));
    put("services", service("headless", nullptr, json::array{{{"port", 80}}}));
    // The selector is there but matches no pod, which is a different refusal from having no
    // selector.
    put("services", service("empty", json::object{{"app", "nobody"}}, json::array{{{"port", 80}}}));
  }
  void TearDown() override {
    // Forwards of this test end with it, so that the simulator's connection counts start at zero.
    const json::value forwards = json::parse(app_.call("portforward_list", "{}")->json);
    for (const auto& record : forwards.as_array())
      app_.call("stream_stop", R"({"id":)" + std::to_string(record.at("id").as_int64()) + "}");
    // Stopping a forward leaves accepted connections open. This wait works because the test's
    // local clients are destroyed at the end of its body, before TearDown runs.
    EXPECT_TRUE(test::eventually([] { return open_forwards() == 0; })) << "every forwarded connection ended";
  }

  // portforward_start; the record as JSON, or the test fails.
  json::object start(const std::string& kind, const std::string& name, int port, std::string extra = "") {
    auto answer = app_.call("portforward_start", R"({"context":")" + cluster() + R"(","namespace":"pf","kind":")" +
                                                     kind + R"(","name":")" + name + R"(","port":)" +
                                                     std::to_string(port) + extra + "}");
    EXPECT_TRUE(answer->resolved) << answer->json;
    if (!answer->resolved) return {};
    return json::parse(answer->json).as_object();
  }
  // The same request as in start(), but here an accepted one is the failure.
  std::string rejection(const std::string& kind, const std::string& name, int port, std::string extra = "") {
    auto answer = app_.call("portforward_start", R"({"context":")" + cluster() + R"(","namespace":"pf","kind":")" +
                                                     kind + R"(","name":")" + name + R"(","port":)" +
                                                     std::to_string(port) + extra + "}");
    EXPECT_FALSE(answer->resolved) << answer->json;
    return app::testing::rejection_text(*answer);
  }
  std::size_t forward_events() {
    std::size_t n = 0;
    // The comparison adds 0 or 1. An event with a payload other than null is not counted, so a
    // change of the payload would show as a missing event.
    for (const auto& [event, payload] : host_.events()) n += event == "forwards" && payload == "null";
    return n;
  }
  // An empty `pod` asks for the connections of the whole namespace.
  static json::array connections(const std::string& pod = "") {
    return sim()
        .control("GET", "/clusters/" + cluster() + "/portforwards?namespace=pf" + (pod.empty() ? "" : "&pod=" + pod))
        .at("connections")
        .as_array();
  }
  static std::size_t open_forwards() { return connections().size(); }
  static std::uint16_t local_port(const json::object& record) {
    return static_cast<std::uint16_t>(record.at("localPort").as_int64());
  }
  static std::int64_t id_of(const json::object& record) { return record.at("id").as_int64(); }

  // Comes before `app_`, which holds on to it and has to be destroyed first.
  app::testing::FakeHost host_;
  test::CoreOnSim app_{sim(), host_};
};

TEST_F(PortForwardAgainstSim, APodForwardCarriesBytesBothWaysAndIsListed) {
  // Cleared so that the log, checked after the start, shows what the setup alone asked for.
  sim().clear_request_log(cluster());
  json::object record = start("Pod", "web-0", 8080);
  ASSERT_FALSE(record.empty());
  // Boost.JSON keeps members in the order they were inserted, so comparing the texts checks the
  // order as well. The id and the local port are copied from the record because they are not
  // fixed.
  EXPECT_EQ(json::serialize(json::object{{"id", record.at("id")},
                                         {"context", cluster()},
                                         {"namespace", "pf"},
                                         {"target", "pod/web-0"},
                                         {"remotePort", 8080},
                                         {"localPort", record.at("localPort")}}),
            json::serialize(record))
      << "members and their order";
  EXPECT_NE(local_port(record), 0);
  EXPECT_EQ(forward_events(), 1u);
  EXPECT_EQ(app_.call("portforward_list", "{}")->json, "[" + json::serialize(record) + "]");
  EXPECT_TRUE(sim().request_log(cluster()).empty()) << "a pod forward reads nothing from the cluster at setup";

  LocalClient local(local_port(record));
  ASSERT_TRUE(local.connected());
  ASSERT_TRUE(local.send("hello, pod"));
  EXPECT_EQ(local.receive(10), "hello, pod");
  std::string big(200000, 'x');
  // A repeating alphabet makes a lost or swapped piece visible, where equal letters would hide it:
  // without one block of 4096 bytes, the letters after it would be 14 places off.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(local.send(big));
  EXPECT_EQ(local.receive(big.size()), big) << "more than one buffer's worth, in order";

  auto open = connections("web-0");
  ASSERT_EQ(open.size(), 1u);
  // The pod has received both messages: 10 bytes of "hello, pod" and 200000 of the big one, so
  // 200010.
  EXPECT_EQ(json::serialize(open[0].at("ports")),
            R"([{"port":8080,"listening":true,"open":true,"received":)" + std::to_string(10 + big.size()) + "}]");
  auto upgrades = test::requests_of(sim(), cluster(), "create", "/api/v1/namespaces/pf/pods/web-0/portforward");
  // The log was empty after the setup, so this single upgrade was made for the local connection
  // and not for the forward.
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].at("query").as_string(), "ports=8080") << "one query pair";

  // An error text from the server is kept, never shown: the bytes go on.
  sim().control("POST",
                "/clusters/" + cluster() + "/portforwards/" + std::to_string(open[0].at("id").as_int64()) + "/error",
                json::object{{"message", "something went wrong"}});
  ASSERT_TRUE(local.send("still there?"));
  EXPECT_EQ(local.receive(12), "still there?");

  local.close();
  EXPECT_TRUE(test::eventually([] { return open_forwards() == 0; })) << "the websocket closes with the local side";
  EXPECT_EQ(forward_events(), 1u) << "connections raise no event";
  // The connection is gone but the forward is listed unchanged, ready for the next one.
  EXPECT_EQ(app_.call("portforward_list", "{}")->json, "[" + json::serialize(record) + "]");
}

TEST_F(PortForwardAgainstSim, AServiceForwardsToItsReadyPodAtTheTargetPort) {
  // All three ports lead to port 8080 of the pod, each by another rule.
  struct {
    const char* description;
    int port;
  } cases[] = {
      {"targetPort 8080", 80},
      {"a named targetPort", 81},
      {"no targetPort", 8080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    json::object record = start("Service", "shop", c.port);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.at("target").as_string(), "service/shop");
    // The record keeps the port that was asked for: for 81 it says 81, although the connection
    // goes to 8080 in the pod.
    EXPECT_EQ(record.at("remotePort").as_int64(), c.port);
    LocalClient local(local_port(record));
    ASSERT_TRUE(local.send("ping"));
    EXPECT_EQ(local.receive(4), "ping");
    // Read after the echo has come back, so the connection is known to be open at the pod.
    auto open = connections();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].at("pod").as_string(), "web-1") << "the first Ready pod, not the first pod";
    EXPECT_EQ(open[0].at("ports").as_array()[0].at("port").as_int64(), 8080);
    local.close();
    // The next round expects exactly one open connection, so this one must be gone first.
    ASSERT_TRUE(test::eventually([] { return open_forwards() == 0; }));
  }
  auto lists = test::requests_of(sim(), cluster(), "list", "/api/v1/namespaces/pf/pods");
  ASSERT_FALSE(lists.empty());
  // The last list is enough, since the request log is not cleared here. The "=" of the selector is
  // percent-encoded because it stands inside a query value.
  EXPECT_EQ(lists.back().at("query").as_string(), "labelSelector=app%3Dshop");
}

TEST_F(PortForwardAgainstSim, FailedSetupsAnswerTheirTextAndLeaveNothingBehind) {
  struct {
    const char* description;
    std::string kind;
    std::string name;
    int port;
    std::string text;
  } cases[] = {
      {"no such Service", "Service", "nope", 80, "services \"nope\" not found (NotFound)"},
      {"a Service without selector", "Service", "headless", 80, "service has no selector"},
      {"no pod matches", "Service", "empty", 80, "no pods behind this service"},
      {"no equal service port", "Service", "shop", 99, "service has no port 99"},
      {"a named port the pod lacks", "Service", "shop", 82, "named port metrics not found"},
      {"a name that is no path segment", "Pod", "a/b", 80, "invalid path segment \"a/b\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // The whole text is compared, since it is what the page gets to show.
    EXPECT_EQ(rejection(c.kind, c.name, c.port), c.text);
  }
  auto unknown = app_.call("portforward_start",
                           R"({"context":"no-such-context","namespace":"pf","kind":"Pod","name":"web-0","port":1})");
  EXPECT_FALSE(unknown->resolved);
  EXPECT_EQ(app_.call("portforward_list", "{}")->json, "[]");
  EXPECT_EQ(forward_events(), 0u);
  json::object record = start("Pod", "web-0", 8080);
  // Ids start at 1 in each test's core, so all the refused setups above must have left the counter
  // alone.
  EXPECT_EQ(id_of(record), 1) << "failed setups took no stream id";
}

TEST_F(PortForwardAgainstSim, ARepeatedRequestAnswersTheRunningForward) {
  json::object first = start("Pod", "web-0", 8080);
  json::object again = start("Pod", "web-0", 8080);
  EXPECT_EQ(json::serialize(again), json::serialize(first));
  // Naming the port that the running forward already has is the same request as naming none.
  json::object same_local = start("Pod", "web-0", 8080, R"(,"localPort":)" + std::to_string(local_port(first)));
  EXPECT_EQ(json::serialize(same_local), json::serialize(first));
  EXPECT_EQ(forward_events(), 1u) << "no event for a repeated request";
  EXPECT_EQ(json::parse(app_.call("portforward_list", "{}")->json).as_array().size(), 1u) << "no second listener";

  // An explicit 0 asks for any free port, so it starts a second forward to the same target.
  json::object explicit_zero = start("Pod", "web-0", 8080, R"(,"localPort":0)");
  EXPECT_NE(id_of(explicit_zero), id_of(first)) << "local port 0 never matches";
  EXPECT_NE(local_port(explicit_zero), 0);
  // Both spellings give the target "pod/web-0". Two forwards match it by now, and the older one is
  // the answer.
  json::object lower_kind = start("pod", "web-0", 8080);
  EXPECT_EQ(id_of(lower_kind), id_of(first)) << "the kinds differ, their target texts do not";
  // One for the first forward and one for the explicit 0; the repeated requests add none.
  EXPECT_EQ(forward_events(), 2u);
}

TEST_F(PortForwardAgainstSim, AGivenLocalPortIsBoundOrItsErrorShown) {
  const std::uint16_t port = free_port();
  json::object record = start("Pod", "web-0", 8080, R"(,"localPort":)" + std::to_string(port));
  EXPECT_EQ(local_port(record), port);
  LocalClient local(port);
  ASSERT_TRUE(local.send("on the given port"));
  EXPECT_EQ(local.receive(17), "on the given port");

  // web-1 is another target, so this does not count as a repeated request: the bind is really
  // tried and fails, because the first forward holds the port.
  EXPECT_EQ(rejection("Pod", "web-1", 8080, R"(,"localPort":)" + std::to_string(port)),
            std::string(std::strerror(EADDRINUSE)) + " (os error " + std::to_string(EADDRINUSE) + ")");
  EXPECT_EQ(forward_events(), 1u);
}

TEST_F(PortForwardAgainstSim, TwoConnectionsAreIndependent) {
  json::object record = start("Pod", "web-0", 8080);
  LocalClient first(local_port(record));
  LocalClient second(local_port(record));
  ASSERT_TRUE(first.send("one"));
  ASSERT_TRUE(second.send("two"));
  // Read in the opposite order of sending, so neither connection may depend on the other being
  // read.
  EXPECT_EQ(second.receive(3), "two");
  EXPECT_EQ(first.receive(3), "one");
  EXPECT_EQ(connections().size(), 2u) << "a websocket each";
  first.close();
  ASSERT_TRUE(test::eventually([] { return open_forwards() == 1; }));
  // The second connection must still carry bytes after the first has closed, not merely be
  // counted.
  ASSERT_TRUE(second.send("still two"));
  EXPECT_EQ(second.receive(9), "still two");
}

// One forward serves all the connections below, so an end that also stopped the forward would fail
// the next round.
TEST_F(PortForwardAgainstSim, EndsFromEitherSideEndTheConnection) {
  json::object record = start("Pod", "web-0", 8080);
  const std::string control = "/clusters/" + cluster() + "/portforwards/";
  {
    SCOPED_TRACE("the local side shuts down its sending");
    LocalClient local(local_port(record));
    ASSERT_TRUE(local.send("abc"));
    ASSERT_EQ(local.receive(3), "abc");
    // A half-closed local side ends the connection both ways, so the client sees the end although
    // it could still read.
    local.shutdown_sending();
    EXPECT_TRUE(local.sees_end()) << "no half-open forward";
    EXPECT_TRUE(test::eventually([] { return open_forwards() == 0; }));
  }
  for (const char* how : {"close", "cut"}) {
    SCOPED_TRACE(std::string("the server side: ") + how);
    LocalClient local(local_port(record));
    ASSERT_TRUE(local.send("abc"));
    ASSERT_EQ(local.receive(3), "abc");
    auto open = connections();
    ASSERT_EQ(open.size(), 1u);
    // The pod sends these bytes unasked and the end follows at once, so they may still be on their
    // way when it comes.
    sim().control("POST", control + std::to_string(open[0].at("id").as_int64()) + "/send",
                  json::object{{"data", "bye"}});
    sim().control("POST", control + std::to_string(open[0].at("id").as_int64()) + "/" + how);
    EXPECT_EQ(local.receive(3), "bye") << "bytes sent before the end arrive";
    EXPECT_TRUE(local.sees_end());
  }
  EXPECT_EQ(json::parse(app_.call("portforward_list", "{}")->json).as_array().size(), 1u) << "the forward stays";
}

TEST_F(PortForwardAgainstSim, AMissingPodClosesEachConnectionAndTheForwardStays) {
  json::object record = start("Pod", "ghost", 8080);
  // A pod forward looks nothing up when it is set up, so a missing pod shows only when a
  // connection is made.
  ASSERT_FALSE(record.empty()) << "set up without error";
  // The second round proves that the first failed connection did not stop the listener.
  for (int attempt = 0; attempt < 2; ++attempt) {
    LocalClient local(local_port(record));
    ASSERT_TRUE(local.connected()) << "accepted";
    EXPECT_TRUE(local.sees_end()) << "then closed";
  }
  EXPECT_EQ(json::parse(app_.call("portforward_list", "{}")->json).as_array().size(), 1u);

  // The setup succeeds here too: whether the pod listens on the port is found out per connection.
  json::object refused = start("Pod", "web-0", 7000);
  LocalClient local(local_port(refused));
  EXPECT_TRUE(local.sees_end()) << "a pod port nothing listens on ends the connection";
}

TEST_F(PortForwardAgainstSim, StoppingEndsTheListenerButNotOpenConnections) {
  json::object record = start("Pod", "web-0", 8080);
  // Opened before the stop and proven by an echo, so it is an accepted connection with its pod
  // side in place, not one still waiting.
  LocalClient open(local_port(record));
  ASSERT_TRUE(open.send("before"));
  ASSERT_EQ(open.receive(6), "before");

  EXPECT_EQ(app_.call("stream_stop", R"({"id":)" + std::to_string(id_of(record)) + "}")->json, "null");
  EXPECT_EQ(forward_events(), 2u) << "one for the start, one for the stop";
  EXPECT_EQ(app_.call("portforward_list", "{}")->json, "[]");
  // Polled, because the listener may close a moment after the answer to the stop.
  EXPECT_TRUE(test::eventually([&] { return !can_connect(local_port(record)); })) << "the port stops accepting";

  ASSERT_TRUE(open.send("after the stop"));
  EXPECT_EQ(open.receive(14), "after the stop") << "an accepted connection goes on";
  open.close();
  EXPECT_TRUE(test::eventually([] { return open_forwards() == 0; }));
  // The id is no longer known, and the answer is still null instead of a rejection, so stopping
  // twice does no harm.
  EXPECT_EQ(app_.call("stream_stop", R"({"id":)" + std::to_string(id_of(record)) + "}")->json, "null");
  EXPECT_EQ(forward_events(), 2u) << "a second stop raises nothing";
}

}  // namespace
}  // namespace qm
