#pragma once
// The usage history of every pod the program has sampled: a fine ring with every sample of the last hour and a
// coarse ring with at most one sample a minute for the last day, per (context, namespace, pod). It lives for the
// process; entries leave only through the prune of pods not sampled for 30 minutes.
#include <boost/json/value.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "metrics/sample_ring.hpp"

namespace qm::metrics {

// One measurement of one pod: wall-clock milliseconds since the Unix epoch, cores and bytes summed over its
// containers.
struct UsageSample {
  std::int64_t t = 0;
  float cpu = 0;
  float mem = 0;

  friend bool operator==(const UsageSample&, const UsageSample&) = default;
};

// A usage sum as a sample value: the nearest 32-bit float, and infinity beyond its range (a plain conversion of a
// server's 1e300 would be undefined).
float narrow_to_sample(double value);

struct ContainerUsage {
  std::string name;
  double cpu = 0;  // cores
  double mem = 0;  // bytes

  friend bool operator==(const ContainerUsage&, const ContainerUsage&) = default;
};

// One PodMetrics item of the metrics API.
struct PodMetricsUsage {
  std::string namespace_;
  std::string name;
  std::vector<ContainerUsage> containers;
  double cpu = 0;  // the sums over the containers
  double mem = 0;
};

// The item's names, its containers' usage (0 for a missing or unreadable quantity) and their sums. Never fails.
PodMetricsUsage pod_metrics_from_item(const boost::json::value& item);

// A busy pod of one context: the values of its newest sample, widened from 32 bits.
struct TopPod {
  std::string namespace_;
  std::string name;
  double cpu = 0;
  double mem = 0;
};

// What a report reads of one pod under one hold of the lock.
struct PodHistoryView {
  std::vector<UsageSample> samples;  // coarse, then fine, oldest first
  std::vector<ContainerUsage> containers;
};

inline constexpr std::int64_t fine_span_ms = 3'600'000;     // one hour
inline constexpr std::int64_t coarse_span_ms = 86'400'000;  // one day
inline constexpr std::int64_t coarse_step_ms = 60'000;      // at most one coarse sample a minute
inline constexpr std::int64_t top_recent_ms = 60'000;
inline constexpr std::size_t top_shown = 6;

// At the page's poll of 15 s a fine ring holds 241 samples and a coarse ring about 1,440. A caller that polls far
// faster cannot grow a ring beyond four times that: the oldest samples go first, those of a full fine ring to the
// coarse ring as if they had aged out of the hour.
inline constexpr std::uint32_t fine_nominal = 241;
inline constexpr std::uint32_t coarse_nominal = 1440;

struct PodHistoryEntry {
  std::int64_t base_ms = 0;  // every stored time is base_ms + its offset
  SampleRing<4 * fine_nominal> fine;
  SampleRing<4 * coarse_nominal> coarse;
  std::vector<ContainerUsage> containers;  // of the latest recording

  std::int64_t time_of(const StoredSample& sample) const { return base_ms + sample.offset_ms; }
  // The newest fine sample's time; 0 when there is none.
  std::int64_t newest_ms() const { return fine.empty() ? 0 : time_of(fine.back()); }
};

class UsageHistory {
 public:
  // Keeps the sample when it is newer than the pod's newest one (moving samples that fall out of the hour to the
  // coarse ring or dropping them, and dropping coarse samples older than a day); ignores it otherwise. The pod's
  // container list is replaced in either case.
  void record(std::string_view context, std::string_view namespace_name, std::string_view pod, UsageSample sample,
              std::vector<ContainerUsage> containers);

  // The newest sample's time of a pod that has an entry (0 when its fine ring is empty); none without an entry.
  std::optional<std::int64_t> newest_sample_ms(std::string_view context, std::string_view namespace_name,
                                               std::string_view pod) const;
  // The pod's samples not older than `cutoff_ms` and its latest containers; none without an entry.
  std::optional<PodHistoryView> read(std::string_view context, std::string_view namespace_name, std::string_view pod,
                                     std::int64_t cutoff_ms) const;
  // At most six pods of `context` sampled at or after now - 60 s, the greatest CPU first.
  std::vector<TopPod> top_pods(std::string_view context, std::int64_t now_ms) const;
  // Removes every entry, of every context, whose newest sample is older than `cutoff_ms`.
  void prune(std::int64_t cutoff_ms);

  std::size_t entries() const;
  // Bytes held by the rings' buffers, the entries' own records and their container lists (for the benchmark).
  std::size_t approximate_bytes() const;

 private:
  struct Key {
    std::string context;
    std::string namespace_;
    std::string pod;
  };
  // A key of borrowed texts: looking a pod up builds no strings (pod usage does it for every pod of a cluster).
  struct KeyView {
    std::string_view context;
    std::string_view namespace_;
    std::string_view pod;
  };
  static KeyView view_of(const Key& key) { return {key.context, key.namespace_, key.pod}; }
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& key) const noexcept;
    std::size_t operator()(const Key& key) const noexcept { return (*this)(view_of(key)); }
  };
  struct KeyEqual {
    using is_transparent = void;
    static bool same(const KeyView& a, const KeyView& b) {
      return a.pod == b.pod && a.namespace_ == b.namespace_ && a.context == b.context;
    }
    bool operator()(const Key& a, const Key& b) const { return same(view_of(a), view_of(b)); }
    bool operator()(const Key& a, const KeyView& b) const { return same(view_of(a), b); }
    bool operator()(const KeyView& a, const Key& b) const { return same(a, view_of(b)); }
  };

  mutable std::mutex mutex_;
  std::unordered_map<Key, PodHistoryEntry, KeyHash, KeyEqual> entries_;
};

// The free forms the commands use.
inline void record_usage_sample(UsageHistory& history, std::string_view context, std::string_view namespace_name,
                                std::string_view pod, UsageSample sample, std::vector<ContainerUsage> containers) {
  history.record(context, namespace_name, pod, sample, std::move(containers));
}
inline std::vector<TopPod> select_top_pods(const UsageHistory& history, std::string_view context, std::int64_t now_ms) {
  return history.top_pods(context, now_ms);
}

}  // namespace qm::metrics
