#pragma once
// Every pod's containers with their requests and limits, its node and whether it still runs: one snapshot per
// context, listed again at most every 120 s, or after 20 s for a caller that has just met a pod the snapshot does
// not know. A refresh of a context that is already running is joined, not repeated: at 20k pods a listing is tens
// of MB, and two at once only double it.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kube/client.hpp"
#include "kube/gate.hpp"
#include "metrics/pod_list_page.hpp"
#include "platform/hash.hpp"
#include "runtime/clock.hpp"

namespace qm::metrics {

inline constexpr std::chrono::seconds pod_specs_max_age{120};
inline constexpr std::chrono::seconds pod_specs_forced_age{20};
inline constexpr int pod_list_page_size = 500;

struct PodKeyHash {
  std::size_t operator()(const PodKey& key) const noexcept {
    const SeededHash hash;
    return hash(key.namespace_) * 0x9e3779b97f4a7c15ull + hash(key.name);
  }
};

struct PodSpecSnapshot {
  std::unordered_map<PodKey, PodSpecEntry, PodKeyHash> pods;
  rt::Clock::time_point fetched;  // when the listing finished
};

class PodSpecCache {
 public:
  // Whether the context's snapshot is recent enough: stored at most 120 s ago, or 20 s with `force`.
  bool fresh(std::string_view context, bool force, rt::Clock::time_point now) const;
  void store(const std::string& context, PodSpecSnapshot snapshot);
  // A copy of one pod's entry; none without a snapshot of the context or without the pod in it.
  std::optional<PodSpecEntry> lookup(std::string_view context, std::string_view namespace_name,
                                     std::string_view pod) const;
  // Calls `visit` for every entry of the context's snapshot while holding the lock; false without a snapshot.
  bool walk(std::string_view context, const std::function<void(const PodKey&, const PodSpecEntry&)>& visit) const;
  // The gate that lets one refresh of the context run at a time.
  std::shared_ptr<kube::Gate> refresh_gate(std::string_view context);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, PodSpecSnapshot, SeededHash, std::equal_to<>> snapshots_;
  std::unordered_map<std::string, std::shared_ptr<kube::Gate>, SeededHash, std::equal_to<>> gates_;
};

// Every pod of the cluster in pages of 500, each next page with the continue token of the one before; only the
// fields of the cache are kept. None when a page fails (the request, its deadline, a body that is not JSON) or
// the server sends a continue token it sent before: such a listing would never end.
[[nodiscard]] boost::asio::awaitable<std::optional<PodSpecSnapshot>> list_pod_specs(const kube::Client& client,
                                                                                    rt::Clock& clock);

// Lists the context's pods again when its snapshot is stale (see `fresh`); a failed listing stores an empty
// snapshot that is fresh as any, so a failing cluster is not asked again at every call. Never fails. A caller that
// finds a refresh of the context running waits for it and then uses its result.
[[nodiscard]] boost::asio::awaitable<void> refresh_pod_specs(PodSpecCache& cache, const kube::Client& client,
                                                             std::string context, bool force, rt::Clock& clock);

inline std::optional<PodSpecEntry> lookup_pod_spec(const PodSpecCache& cache, std::string_view context,
                                                   std::string_view namespace_name, std::string_view pod) {
  return cache.lookup(context, namespace_name, pod);
}

}  // namespace qm::metrics
