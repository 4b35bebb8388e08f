// A live pod table on a large simulated cluster: the time from the stream's start to its first row on the page
// and to its first "synced", the rows per second and the memory of the core, next to floors: downloading and
// parsing the same Table pages and nothing else, and downloading the pages of four namespaces at once as a table of
// every namespace is read. Run by scripts/bench.sh (and bench/ns-lists-bench.mjs, bench/link-bench.mjs), which start
// the simulator, seed the pods, time kubectl on the same cluster and pass the cluster here through
// QM_BENCH_KUBECONFIG and QM_BENCH_CONTEXT.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "codec/json.hpp"
#include "codec/json_arena.hpp"
#include "codec/yaml.hpp"
#include "kube/client.hpp"
#include "kube/request.hpp"
#include "runtime/runtime.hpp"
#include "streams/watch_stream.hpp"
#include "support/kube_client.hpp"
#include "support/replay_server.hpp"
#include "table/namespace_lists.hpp"
#include "table/table_page_reader.hpp"
#include "table/table_requests.hpp"

namespace {

namespace json = boost::json;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set (run scripts/bench.sh)");
  return value;
}

qm::kube::Client simulator_client() {
  std::ifstream file(env("QM_BENCH_KUBECONFIG"));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto documents = qm::yaml_read_documents(text);
  if (!documents || documents->empty()) throw std::runtime_error("cannot read the kubeconfig");
  return qm::test::client_for(documents->front().as_object(), env("QM_BENCH_CONTEXT"));
}

// The cluster the benchmarks list: the simulator; or, with QM_BENCH_REPLAY_MS set, its answers replayed by a server
// that pauses that many ms before each list page and takes no time of its own otherwise (the simulator's own pause
// is best 0 then, since every page is captured from it first). QM_BENCH_REPLAY_GZIP=0 replays without compression.
qm::kube::Client bench_client() {
  const char* pause = std::getenv("QM_BENCH_REPLAY_MS");
  if (!pause || !*pause) return simulator_client();
  const char* gzip = std::getenv("QM_BENCH_REPLAY_GZIP");
  static const auto replay = std::make_unique<qm::test::ReplayServer>(qm::test::capture_pod_lists(simulator_client()),
                                                                      std::chrono::milliseconds(std::atoi(pause)),
                                                                      !gzip || std::string_view(gzip) != "0");
  return replay->client();
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The rows in an "upsert" message: each row's JSON starts {"uid":", which a quote inside a text can never make.
std::size_t rows_in(std::string_view message) {
  if (!message.starts_with(R"({"type":"upsert")")) return 0;
  std::size_t rows = 0;
  for (auto at = message.find(R"({"uid":")"); at != std::string_view::npos; at = message.find(R"({"uid":")", at + 1))
    ++rows;
  return rows;
}

// CPU time of the whole process (every thread), in seconds.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in bytes.
double status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::stod(line.substr(key.size() + 1)) * 1024.0;
    }
  }
  return 0;
}

// Starts the peak (VmHWM) over from the present size, so that a peak belongs to the run that follows.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

qm::Result<std::string> pods_of_namespace(std::string_view name) {
  return qm::kube::resource_path("", "v1", "pods", name);
}

// The live table of every pod; read per namespace when QM_BENCH_NAMESPACE_LISTS is "1", as one list when it is "0".
// Unset, it is read as the program reads it.
qm::table::LoopInputs pod_table(const qm::kube::Client& client) {
  qm::table::LoopInputs inputs{client, "/api/v1/pods", "", "Pod", {}};
  const char* lists = std::getenv("QM_BENCH_NAMESPACE_LISTS");
  if (lists && std::string_view(lists) == "0") return inputs;
  inputs.namespace_path = pods_of_namespace;
  if (lists && std::string_view(lists) == "1") inputs.namespace_lists_above = 0;
  return inputs;
}

// The page's end: counts rows and notes when the first row and the first "synced" arrive.
class CountingPage final : public qm::seam::Channel {
 public:
  void send(std::string message) override {
    bytes_ += message.size();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (!synced_) rows_ += rows_in(message);
    if (!first_row_ && message.starts_with(R"({"type":"upsert")")) first_row_ = now;
    if (!synced_ && message.starts_with(R"({"type":"synced")")) synced_ = now;
  }
  bool closed() const override { return false; }
  std::optional<std::chrono::steady_clock::time_point> synced() const {
    std::lock_guard lock(mutex_);
    return synced_;
  }
  std::optional<std::chrono::steady_clock::time_point> first_row() const {
    std::lock_guard lock(mutex_);
    return first_row_;
  }
  std::size_t bytes() const { return bytes_; }
  // Rows received before the first "synced".
  std::size_t rows() const { return rows_; }

 private:
  mutable std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> first_row_;
  std::optional<std::chrono::steady_clock::time_point> synced_;
  std::atomic<std::size_t> bytes_{0};
  std::atomic<std::size_t> rows_{0};
};

// The rounds of the benchmarks below: QM_BENCH_ROUNDS, 3 when unset.
int rounds() {
  const char* text = std::getenv("QM_BENCH_ROUNDS");
  return text && std::atoi(text) > 0 ? std::atoi(text) : 3;
}

double median(std::vector<double> figures) {
  if (figures.empty()) return 0;
  std::sort(figures.begin(), figures.end());
  const std::size_t middle = figures.size() / 2;
  return figures.size() % 2 == 1 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2;
}

// From the stream's start to the page's first row and to its first "synced", the whole list in rows; rows per second
// from the rows that reached the page (the seeded pod count is printed beside them). The core's memory, per row: what
// the process grew by while the stream listed (its peak resident size), what it had grown by once synced (its
// resident size then), what it still held once synced (the live heap), and its resident growth at rest, 2 s after
// "synced" with the watch quiet. The time of the benchmark is the mean of its rounds; the counters *_ms and
// *_per_row are the medians.
void BM_FirstSynced(benchmark::State& state) {
  auto client = bench_client();
  const double pods = std::stod(env("QM_BENCH_PODS"));
  double total_seconds = 0;
  double rows_received = 0;
  std::vector<double> synced_ms, first_row_ms, peak_growth, synced_growth, rest_growth, held;
  const auto rest = std::chrono::milliseconds(2000);
  malloc_trim(0);
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    auto page = std::make_shared<CountingPage>();
    reset_peak();
    const double rss_before = status_bytes("VmRSS");
    const auto heap_before = mallinfo2().uordblks;
    const auto started = std::chrono::steady_clock::now();
    auto task = qm::rt::spawn(qm::streams::run_watch_stream(pod_table(client), page, qm::rt::steady_clock(), [] {}));
    while (!page->synced()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = std::chrono::duration<double>(*page->synced() - started).count();
    synced_ms.push_back(seconds * 1000);
    first_row_ms.push_back(std::chrono::duration<double, std::milli>(*page->first_row() - started).count());
    peak_growth.push_back(status_bytes("VmHWM") - rss_before);
    synced_growth.push_back(status_bytes("VmRSS") - rss_before);
    held.push_back(static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heap_before));
    std::this_thread::sleep_for(rest);
    rest_growth.push_back(status_bytes("VmRSS") - rss_before);
    task.abort();
    task.wait_for(std::chrono::seconds(10));
    // What the round freed goes back to the system, so that the next round's growth is its own.
    malloc_trim(0);
    state.SetIterationTime(seconds);
    total_seconds += seconds;
    rows_received += static_cast<double>(page->rows());
    state.counters["page_MiB"] = static_cast<double>(page->bytes()) / (1 << 20);
  }
  state.counters["pods"] = pods;
  state.counters["rows_received"] = rows_received / static_cast<double>(state.iterations());
  state.counters["rows_per_s"] = rows_received / total_seconds;
  state.counters["synced_ms"] = median(synced_ms);
  state.counters["first_row_ms"] = median(first_row_ms);
  state.counters["cpu_s"] = (process_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.counters["core_peak_B_per_row"] = median(peak_growth) / pods;
  state.counters["core_synced_B_per_row"] = median(synced_growth) / pods;
  state.counters["core_rest_B_per_row"] = median(rest_growth) / pods;
  state.counters["held_B_per_row"] = median(held) / pods;
}
BENCHMARK(BM_FirstSynced)->UseManualTime()->Iterations(rounds())->Unit(benchmark::kMillisecond);

// The floor: the same Table pages downloaded and parsed, nothing more.
struct Floor {
  std::size_t bytes = 0;
  std::size_t rows = 0;
  double first_page_ms = 0;  // until the first page was parsed
};

boost::asio::awaitable<Floor> download_and_parse(qm::kube::Client client) {
  Floor floor;
  const auto started = std::chrono::steady_clock::now();
  qm::JsonArena arena;
  std::optional<std::string> continue_token;
  do {
    auto request = qm::table::list_request("/api/v1/pods", qm::table::Selectors{}, continue_token);
    qm::table::request_table_response(request);
    auto body = co_await client.request(std::move(request));
    if (!body) throw std::runtime_error(qm::display_app_error(body.error()));
    floor.bytes += body->size();
    auto page = qm::json_parse(*body, {.storage = arena.for_text(body->size())});  // as the stream parses
    if (!page) throw std::runtime_error("bad page");
    if (floor.rows == 0) {
      floor.first_page_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    floor.rows += page->at("rows").as_array().size();
    boost::system::error_code ec;
    const auto* token = page->find_pointer("/metadata/continue", ec);
    continue_token = token && token->is_string() && !token->get_string().empty()
                         ? std::optional<std::string>(token->get_string())
                         : std::nullopt;
  } while (continue_token);
  co_return floor;
}

void BM_DownloadAndParseFloor(benchmark::State& state) {
  auto client = bench_client();
  Floor figures;
  double first_page_ms = 0;
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    figures = boost::asio::co_spawn(qm::rt::io(), download_and_parse(client), boost::asio::use_future).get();
    first_page_ms = std::max(first_page_ms, figures.first_page_ms);
  }
  state.counters["bytes_in_MiB"] = static_cast<double>(figures.bytes) / (1 << 20);
  state.counters["rows"] = static_cast<double>(figures.rows);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(figures.rows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["first_page_ms"] = first_page_ms;  // the slowest of the runs
  state.counters["cpu_s"] = (process_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
// Real time: the work runs on a runtime thread while this one waits, so this thread's CPU time says nothing.
BENCHMARK(BM_DownloadAndParseFloor)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor of a table of every namespace read per namespace: the namespaces listed, then four lists of one
// namespace each at once, every page asked for as the program asks for it (500 rows in Table form, gzip-compressed
// when the server compresses) and downloaded whole, each page after the one before. Of each answer only its first
// bytes are read as JSON, for the next page's continue token; nothing else is parsed.
struct ListsFloor {
  std::deque<std::string> waiting;  // collection paths
  std::size_t bytes = 0;            // as handed out by the client: inflated
  std::size_t pages = 0;
};

boost::asio::awaitable<void> download_lists(qm::kube::Client client, ListsFloor& floor) {
  while (!floor.waiting.empty()) {
    const std::string path = std::move(floor.waiting.front());
    floor.waiting.pop_front();
    std::optional<std::string> continue_token;
    do {
      auto request = qm::table::list_request(path, qm::table::Selectors{}, continue_token);
      qm::table::request_table_response(request);
      auto body = co_await client.body(std::move(request));
      if (!body) throw std::runtime_error(qm::display_app_error(body.error()));
      qm::table::TablePageReader head;
      for (;;) {
        auto chunk = co_await body->next_chunk();
        if (!chunk) throw std::runtime_error(qm::display_app_error(chunk.error()));
        if (!*chunk) break;
        floor.bytes += (*chunk)->size();
        if (!head.early_continue() && !head.write(**chunk)) throw std::runtime_error("bad page");
      }
      if (!head.early_continue()) throw std::runtime_error("no continue token in the page's head");
      continue_token = *head.early_continue();
      ++floor.pages;
    } while (continue_token);
  }
}

boost::asio::awaitable<ListsFloor> namespace_lists_floor(qm::kube::Client client) {
  using namespace boost::asio::experimental::awaitable_operators;
  ListsFloor floor;
  std::optional<std::string> continue_token;
  do {
    auto body = co_await client.request(qm::table::list_request("/api/v1/namespaces", {}, continue_token));
    if (!body) throw std::runtime_error(qm::display_app_error(body.error()));
    auto answer = qm::json_parse(*body);
    auto page = answer ? qm::table::read_namespace_page(*answer, pods_of_namespace) : std::nullopt;
    if (!page) throw std::runtime_error("bad namespace page");
    floor.waiting.insert(floor.waiting.end(), page->paths.begin(), page->paths.end());
    continue_token = page->continue_token;
  } while (continue_token);
  co_await (download_lists(client, floor) && download_lists(client, floor) && download_lists(client, floor) &&
            download_lists(client, floor));
  co_return floor;
}

void BM_NamespaceListsFloor(benchmark::State& state) {
  auto client = bench_client();
  std::vector<double> floor_ms;
  ListsFloor figures;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    figures = boost::asio::co_spawn(qm::rt::io(), namespace_lists_floor(client), boost::asio::use_future).get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    floor_ms.push_back(seconds * 1000);
    state.SetIterationTime(seconds);
  }
  state.counters["floor_ms"] = median(floor_ms);
  state.counters["bytes_MiB"] = static_cast<double>(figures.bytes) / (1 << 20);
  state.counters["pages"] = static_cast<double>(figures.pages);
}
BENCHMARK(BM_NamespaceListsFloor)->UseManualTime()->Iterations(rounds())->Unit(benchmark::kMillisecond);

}  // namespace
