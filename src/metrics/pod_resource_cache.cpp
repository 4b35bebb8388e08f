#include "metrics/pod_resource_cache.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "metrics/metrics_request.hpp"

namespace qm::metrics {

namespace net = boost::asio;

bool PodSpecCache::fresh(std::string_view context, bool force, rt::Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  auto found = snapshots_.find(context);
  if (found == snapshots_.end()) return false;
  // A clock reading before the snapshot's (it cannot happen on a monotonic clock) counts as no time at all.
  const auto age = std::max(now - found->second.fetched, rt::Clock::duration::zero());
  if (age > pod_specs_max_age) return false;
  return !(force && age > pod_specs_forced_age);
}

void PodSpecCache::store(const std::string& context, PodSpecSnapshot snapshot) {
  PodSpecSnapshot replaced;  // freed after the lock is released: it may hold 20k pods
  std::lock_guard lock(mutex_);
  auto [slot, inserted] = snapshots_.try_emplace(context);
  replaced = std::exchange(slot->second, std::move(snapshot));
}

std::optional<PodSpecEntry> PodSpecCache::lookup(std::string_view context, std::string_view namespace_name,
                                                 std::string_view pod) const {
  PodKey key{std::string(namespace_name), std::string(pod)};
  std::lock_guard lock(mutex_);
  auto snapshot = snapshots_.find(context);
  if (snapshot == snapshots_.end()) return std::nullopt;
  auto found = snapshot->second.pods.find(key);
  if (found == snapshot->second.pods.end()) return std::nullopt;
  return found->second;
}

bool PodSpecCache::walk(std::string_view context,
                        const std::function<void(const PodKey&, const PodSpecEntry&)>& visit) const {
  std::lock_guard lock(mutex_);
  auto snapshot = snapshots_.find(context);
  if (snapshot == snapshots_.end()) return false;
  for (const auto& [key, entry] : snapshot->second.pods) visit(key, entry);
  return true;
}

std::shared_ptr<kube::Gate> PodSpecCache::refresh_gate(std::string_view context) {
  std::lock_guard lock(mutex_);
  auto& gate = gates_[std::string(context)];
  if (!gate) gate = std::make_shared<kube::Gate>();
  return gate;
}

net::awaitable<std::optional<PodSpecSnapshot>> list_pod_specs(const kube::Client& client, rt::Clock& clock) {
  PodSpecSnapshot snapshot;
  std::set<std::string> tokens_seen;
  std::string continue_token;
  do {
    kube::Request request;
    request.path = "/api/v1/pods";
    request.query.add("limit", std::to_string(pod_list_page_size));
    if (!continue_token.empty()) request.query.add("continue", continue_token);
    auto body = co_await request_within_deadline(client, std::move(request), clock);
    if (!body) co_return std::nullopt;
    auto page = read_pod_list_page(*body);
    if (!page) co_return std::nullopt;
    for (auto& [key, entry] : page->pods) snapshot.pods.insert_or_assign(std::move(key), std::move(entry));
    continue_token = std::move(page->continue_token);
    if (!continue_token.empty() && !tokens_seen.insert(continue_token).second) co_return std::nullopt;
  } while (!continue_token.empty());
  co_return snapshot;
}

net::awaitable<void> refresh_pod_specs(PodSpecCache& cache, const kube::Client& client, std::string context, bool force,
                                       rt::Clock& clock) {
  if (cache.fresh(context, force, clock.now())) co_return;
  // One listing per context at a time. A caller that waited finds the snapshot the running one stored fresh; a
  // listing cut off by its caller's end leaves the gate to the next waiter, which then lists itself.
  std::shared_ptr<kube::Gate> gate = cache.refresh_gate(context);
  auto permit = co_await gate->acquire();
  if (!permit || cache.fresh(context, force, clock.now())) co_return;
  auto listed = co_await list_pod_specs(client, clock);
  PodSpecSnapshot snapshot = listed ? std::move(*listed) : PodSpecSnapshot{};
  snapshot.fetched = clock.now();
  cache.store(context, std::move(snapshot));
}

}  // namespace qm::metrics
