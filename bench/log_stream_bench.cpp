// A long container log through a logs view: the time from the request to the page's "end" for a log of many lines
// (lines per second, messages), next to the floor of reading the same body and nothing more, and `kubectl logs`
// reading the same log from the same simulator.
// Starts its own simulator; run by `scripts/bench.sh logs`.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "kube/client.hpp"
#include "runtime/runtime.hpp"
#include "sessions/log_request.hpp"
#include "sessions/log_stream.hpp"
#include "support/kube_client.hpp"
#include "support/run.hpp"
#include "support/sim.hpp"

extern char** environ;

namespace {

namespace json = boost::json;

constexpr int kLines = 200'000;

// One simulator for the whole run, holding a pod whose previous instance wrote `kLines` lines of about 120 bytes.
qm::test::Sim& sim() {
  static qm::test::Sim* sim = [] {
    auto* s = new qm::test::Sim({"--scenario", "empty"});
    const std::string cluster = s->cluster().name;
    json::object pod{
        {"metadata", {{"name", "chatty"}, {"namespace", "bench"}}},
        {"spec", {{"nodeName", "node-1"}, {"containers", json::array{{{"name", "app"}, {"image", "app:1"}}}}}}};
    s->control("POST", "/clusters/" + cluster + "/objects", json::object{{"resource", "pods"}, {"object", pod}});
    json::array lines;
    for (int i = 0; i < kLines; ++i)
      lines.emplace_back("2026-01-01T00:00:00.000Z INFO request " + std::to_string(i) +
                         " GET /api/orders?page=3 200 12.5ms user=alice trace=4bf92f3577b34da6a3ce929d0e0e4736");
    s->control("PUT", "/clusters/" + cluster + "/logs/previous",
               json::object{{"namespace", "bench"}, {"pod", "chatty"}, {"lines", std::move(lines)}});
    return s;
  }();
  return *sim;
}

qm::kube::Client client() { return qm::test::client_for(sim().kubeconfig(), sim().cluster().name); }

// The page's end: counts lines and messages, and notes when "end" arrives.
class CountingPage final : public qm::seam::Channel {
 public:
  void send(std::string message) override {
    ++messages_;
    bytes_ += message.size();
    if (message == R"({"type":"end"})") ended_ = true;
  }
  bool closed() const override { return false; }
  bool ended() const { return ended_; }
  std::size_t messages() const { return messages_; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::atomic<bool> ended_{false};
  std::atomic<std::size_t> messages_{0}, bytes_{0};
};

// Opens the log and starts its stream on the loop that opened it, as the command does.
boost::asio::awaitable<qm::rt::TaskHandle> start_stream(qm::kube::Client c, qm::kube::Request request,
                                                        std::shared_ptr<CountingPage> page) {
  auto body = co_await c.stream(std::move(request));
  if (!body) throw std::runtime_error(qm::display_app_error(body.error()));
  co_return qm::rt::spawn_on(co_await boost::asio::this_coro::executor,
                             qm::sessions::run_log_stream(std::move(*body), page, qm::rt::steady_clock(), [] {}));
}

void BM_LogToEnd(benchmark::State& state) {
  auto log_client = client();
  auto options = qm::sessions::log_options({}, kLines, true, {});
  std::shared_ptr<CountingPage> page;
  for (auto _ : state) {
    page = std::make_shared<CountingPage>();
    const auto started = std::chrono::steady_clock::now();
    auto request = qm::sessions::log_request("bench", "chatty", options);
    auto task = qm::test::run(start_stream(log_client, std::move(*request), page));
    task.wait_for(std::chrono::minutes(5));
    if (!page->ended()) throw std::runtime_error("the log did not end");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  state.counters["lines_per_s"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["messages"] = static_cast<double>(page->messages());
  state.counters["page_MiB"] = static_cast<double>(page->bytes()) / (1 << 20);
}
BENCHMARK(BM_LogToEnd)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The floor: the same body read in chunks by the same client, and nothing more.
boost::asio::awaitable<std::size_t> read_body(qm::kube::BodyStream body) {
  std::size_t bytes = 0;
  for (;;) {
    auto chunk = co_await body.next_chunk();
    if (!chunk) throw std::runtime_error(qm::display_app_error(chunk.error()));
    if (!*chunk) co_return bytes;
    bytes += (*chunk)->size();
  }
}

// Opens the log and reads its body on one loop.
boost::asio::awaitable<std::size_t> open_and_read(qm::kube::Client c, qm::kube::Request request) {
  auto body = co_await c.stream(std::move(request));
  if (!body) throw std::runtime_error(qm::display_app_error(body.error()));
  co_return co_await read_body(std::move(*body));
}

void BM_BodyFloor(benchmark::State& state) {
  auto log_client = client();
  auto options = qm::sessions::log_options({}, kLines, true, {});
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto request = qm::sessions::log_request("bench", "chatty", options);
    bytes = qm::test::run(open_and_read(log_client, std::move(*request)));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  state.counters["lines_per_s"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["body_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_BodyFloor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The peer: kubectl reading the same log to /dev/null.
void BM_KubectlLogs(benchmark::State& state) {
  const std::string kubeconfig = "KUBECONFIG=" + sim().kubeconfig_path();
  std::vector<std::string> args{"kubectl", "--context",  sim().cluster().name,
                                "logs",    "-n",         "bench",
                                "chatty",  "--previous", "--tail=" + std::to_string(kLines)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("KUBECONFIG=", 0) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char*>(kubeconfig.c_str()));
  envp.push_back(nullptr);
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawnp(&pid, "kubectl", &actions, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("cannot start kubectl");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("kubectl failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  state.counters["lines_per_s"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_KubectlLogs)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
