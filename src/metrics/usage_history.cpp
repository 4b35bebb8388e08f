#include "metrics/usage_history.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "codec/json_read.hpp"
#include "metrics/quantity.hpp"
#include "platform/hash.hpp"

namespace qm::metrics {

namespace json = boost::json;

namespace {

// a - b, saturated: times are the program's own clock readings, but a wild one must not wrap around.
std::int64_t difference(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return a > b ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// IEEE 754 total order of doubles as signed integers: NaN above infinity, 0.0 above -0.0.
std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Stores `t` in the entry, moving the base when the offset would not fit: every sample left then lies within a
// day of `t`, so offsets from the oldest of them fit.
std::int32_t offset_for(PodHistoryEntry& entry, std::int64_t t) {
  const bool empty = entry.fine.empty() && entry.coarse.empty();
  if (empty) entry.base_ms = t;
  std::int64_t offset = difference(t, entry.base_ms);
  if (offset > std::numeric_limits<std::int32_t>::max()) {
    const std::int64_t new_base =
        entry.coarse.empty() ? entry.time_of(entry.fine.front()) : entry.time_of(entry.coarse.front());
    const std::int64_t shift = new_base - entry.base_ms;
    for (std::uint32_t i = 0; i < entry.coarse.size(); ++i)
      entry.coarse[i].offset_ms -= static_cast<std::int32_t>(shift);
    for (std::uint32_t i = 0; i < entry.fine.size(); ++i) entry.fine[i].offset_ms -= static_cast<std::int32_t>(shift);
    entry.base_ms = new_base;
    offset = t - new_base;
  }
  return static_cast<std::int32_t>(offset);
}

// Takes the oldest fine sample out of the hour and offers it to the coarse ring, which keeps it when it is the
// first there or at least a minute after the newest coarse sample.
void retire_oldest_fine(PodHistoryEntry& entry) {
  const StoredSample leaving = entry.fine.front();
  entry.fine.pop_front();
  const bool spaced =
      entry.coarse.empty() || difference(entry.time_of(leaving), entry.time_of(entry.coarse.back())) >= coarse_step_ms;
  if (spaced) entry.coarse.push_back(leaving);
}

}  // namespace

float narrow_to_sample(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  // Values just above the largest float still round to it; only those that would round past it are infinite.
  constexpr double rounds_to_infinity = largest + 0x1p103;
  if (value >= rounds_to_infinity) return std::numeric_limits<float>::infinity();
  if (value <= -rounds_to_infinity) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);  // NaN stays NaN
}

std::size_t UsageHistory::KeyHash::operator()(const KeyView& key) const noexcept {
  const SeededHash hash;
  std::size_t h = hash(key.context);
  h = h * 0x9e3779b97f4a7c15ull + hash(key.namespace_);
  return h * 0x9e3779b97f4a7c15ull + hash(key.pod);
}

PodMetricsUsage pod_metrics_from_item(const json::value& item) {
  PodMetricsUsage usage;
  usage.namespace_ = std::string(json_string_at(item, {"metadata", "namespace"}));
  usage.name = std::string(json_string_at(item, {"metadata", "name"}));
  const json::array* containers = json_array_at(item, {"containers"});
  if (!containers) return usage;
  for (const json::value& container : *containers) {
    ContainerUsage one{std::string(json_string_at(container, {"name"})),
                       quantity_at(container, {"usage", "cpu"}, parse_cpu_quantity),
                       quantity_at(container, {"usage", "memory"}, parse_memory_quantity)};
    usage.cpu += one.cpu;
    usage.mem += one.mem;
    usage.containers.push_back(std::move(one));
  }
  return usage;
}

void UsageHistory::record(std::string_view context, std::string_view namespace_name, std::string_view pod,
                          UsageSample sample, std::vector<ContainerUsage> containers) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(KeyView{context, namespace_name, pod});
  if (found == entries_.end()) {
    found = entries_.try_emplace(Key{std::string(context), std::string(namespace_name), std::string(pod)}).first;
  }
  PodHistoryEntry& entry = found->second;
  if (entry.fine.empty() || sample.t > entry.time_of(entry.fine.back())) {
    // Ages are measured from the new sample. Moving before appending is the same as after: the new sample is
    // never older than the hour.
    while (!entry.fine.empty() && difference(sample.t, entry.time_of(entry.fine.front())) > fine_span_ms) {
      retire_oldest_fine(entry);
    }
    while (!entry.coarse.empty() && difference(sample.t, entry.time_of(entry.coarse.front())) > coarse_span_ms) {
      entry.coarse.pop_front();
    }
    // A fine ring fed faster than the poll reaches its cap within the hour: its oldest sample then leaves early,
    // but for the coarse ring as an aged one would, so that the day keeps no gap.
    if (entry.fine.full()) retire_oldest_fine(entry);
    const std::int32_t offset = offset_for(entry, sample.t);
    entry.fine.push_back(StoredSample{offset, sample.cpu, sample.mem});
  }
  entry.containers = std::move(containers);
}

std::optional<std::int64_t> UsageHistory::newest_sample_ms(std::string_view context, std::string_view namespace_name,
                                                           std::string_view pod) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(KeyView{context, namespace_name, pod});
  if (found == entries_.end()) return std::nullopt;
  return found->second.newest_ms();
}

std::optional<PodHistoryView> UsageHistory::read(std::string_view context, std::string_view namespace_name,
                                                 std::string_view pod, std::int64_t cutoff_ms) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(KeyView{context, namespace_name, pod});
  if (found == entries_.end()) return std::nullopt;
  const PodHistoryEntry& entry = found->second;
  PodHistoryView view;
  auto take = [&](const auto& ring) {
    for (std::uint32_t i = 0; i < ring.size(); ++i) {
      const std::int64_t t = entry.time_of(ring[i]);
      if (t >= cutoff_ms) view.samples.push_back(UsageSample{t, ring[i].cpu, ring[i].mem});
    }
  };
  take(entry.coarse);
  take(entry.fine);
  view.containers = entry.containers;
  return view;
}

std::vector<TopPod> UsageHistory::top_pods(std::string_view context, std::int64_t now_ms) const {
  const std::int64_t cutoff = difference(now_ms, top_recent_ms);
  std::vector<TopPod> top;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : entries_) {
      if (key.context != context || entry.fine.empty()) continue;
      const StoredSample& newest = entry.fine.back();
      if (entry.time_of(newest) < cutoff) continue;
      top.push_back(TopPod{key.namespace_, key.pod, static_cast<double>(newest.cpu), static_cast<double>(newest.mem)});
    }
  }
  std::stable_sort(top.begin(), top.end(),
                   [](const TopPod& a, const TopPod& b) { return total_order_key(a.cpu) > total_order_key(b.cpu); });
  if (top.size() > top_shown) top.resize(top_shown);
  return top;
}

void UsageHistory::prune(std::int64_t cutoff_ms) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& item) { return item.second.newest_ms() < cutoff_ms; });
}

std::size_t UsageHistory::entries() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t UsageHistory::approximate_bytes() const {
  std::lock_guard lock(mutex_);
  auto heap_text = [](const std::string& text) { return text.capacity() > 15 ? text.capacity() + 1 : 0; };
  std::size_t bytes = entries_.bucket_count() * sizeof(void*);
  for (const auto& [key, entry] : entries_) {
    // The map's node: the next pointer, the cached hash, the key and the entry.
    bytes += 2 * sizeof(void*) + sizeof(Key) + sizeof(PodHistoryEntry);
    bytes += heap_text(key.context) + heap_text(key.namespace_) + heap_text(key.pod);
    bytes += (entry.fine.capacity() + entry.coarse.capacity()) * sizeof(StoredSample);
    bytes += entry.containers.capacity() * sizeof(ContainerUsage);
    for (const ContainerUsage& container : entry.containers) bytes += heap_text(container.name);
  }
  return bytes;
}

}  // namespace qm::metrics
