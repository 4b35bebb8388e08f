// Port-forwarded connections to the echo service of a simulated pod: the time from a local connection to its first
// echoed byte (a websocket handshake per connection), and the bytes per second through one connection both ways,
// next to the floor of the same bytes through the port-forward stream alone (no local socket, no copy).
// Starts its own simulator; run by `scripts/bench.sh portforward`.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <stdexcept>
#include <thread>

#include "kube/client.hpp"
#include "kube/port_forwarder.hpp"
#include "runtime/runtime.hpp"
#include "sessions/forward_connection.hpp"
#include "sessions/port_forward.hpp"
#include "support/kube_client.hpp"
#include "support/run.hpp"
#include "support/sim.hpp"

namespace {

namespace json = boost::json;
namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;

constexpr std::size_t kVolume = 64 << 20;  // bytes each way per iteration of the throughput runs
constexpr const char* kPods = "/api/v1/namespaces/bench/pods";

qm::test::Sim& sim() {
  static qm::test::Sim* sim = [] {
    auto* s = new qm::test::Sim({"--scenario", "empty"});
    json::object pod{
        {"metadata", {{"name", "echo"}, {"namespace", "bench"}}},
        {"spec",
         {{"containers",
           json::array{{{"name", "app"}, {"image", "echo:1"}, {"ports", json::array{{{"containerPort", 8080}}}}}}}}}};
    s->control("POST", "/clusters/" + s->cluster().name + "/objects",
               json::object{{"resource", "pods"}, {"object", pod}});
    return s;
  }();
  return *sim;
}

qm::kube::Client client() { return qm::test::client_for(sim().kubeconfig(), sim().cluster().name); }

// A local TCP connection whose accepted end goes to forward_connection, as the listener hands it over.
struct LocalPair {
  int local = -1;
  qm::OwnedSocket accepted;

  LocalPair() {
    auto listener = qm::bind_forward_listener(0);
    if (!listener) throw std::runtime_error(qm::display_app_error(listener.error()));
    local = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener->port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(local, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect");
    int fd = -1;
    while (fd < 0) fd = ::accept4(listener->socket.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    accepted = qm::OwnedSocket(fd);
  }
  ~LocalPair() { ::close(local); }
};

void send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void receive_all(int fd, std::size_t size) {
  std::vector<char> buffer(64 * 1024);
  while (size > 0) {
    ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), size), 0);
    if (n <= 0) throw std::runtime_error("the echo ended early");
    size -= static_cast<std::size_t>(n);
  }
}

void BM_ConnectionToFirstByte(benchmark::State& state) {
  auto pods = qm::PodApi{client(), kPods};
  for (auto _ : state) {
    LocalPair pair;
    const auto started = std::chrono::steady_clock::now();
    qm::rt::spawn(qm::forward_connection(pods, "echo", 8080, std::move(pair.accepted)));
    send_all(pair.local, "x", 1);
    receive_all(pair.local, 1);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
}
BENCHMARK(BM_ConnectionToFirstByte)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_EchoThroughLocalSocket(benchmark::State& state) {
  auto pods = qm::PodApi{client(), kPods};
  LocalPair pair;
  qm::rt::spawn(qm::forward_connection(pods, "echo", 8080, std::move(pair.accepted)));
  const std::string block(64 * 1024, 'b');
  for (auto _ : state) {
    std::thread reader([&] { receive_all(pair.local, kVolume); });
    for (std::size_t sent = 0; sent < kVolume; sent += block.size()) send_all(pair.local, block.data(), block.size());
    reader.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVolume));
}
BENCHMARK(BM_EchoThroughLocalSocket)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor: the same bytes written into and read from the port-forward stream in the client's own task.
net::awaitable<void> echo_through_stream(qm::kube::Client c) {
  std::vector<std::uint16_t> ports{8080};
  auto forwarder = co_await qm::kube::port_forward(c, kPods, "echo", ports);
  if (!forwarder) throw std::runtime_error(qm::display_app_error(forwarder.error()));
  auto stream = forwarder->take_stream(8080);
  const std::string block(64 * 1024, 'b');
  auto write_all = [&]() -> net::awaitable<void> {
    for (std::size_t sent = 0; sent < kVolume; sent += block.size())
      if (!co_await stream->write(block)) throw std::runtime_error("write failed");
  };
  auto read_all = [&]() -> net::awaitable<void> {
    std::vector<char> buffer(64 * 1024);
    for (std::size_t got = 0; got < kVolume;) {
      auto n = co_await stream->read(buffer);
      if (!n || *n == 0) throw std::runtime_error("the echo ended early");
      got += *n;
    }
  };
  co_await (write_all() && read_all());
  stream.reset();
  (void)co_await forwarder->join();
}

void BM_EchoThroughStreamFloor(benchmark::State& state) {
  auto c = client();
  for (auto _ : state) qm::test::run(echo_through_stream(c));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVolume));
}
BENCHMARK(BM_EchoThroughStreamFloor)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
