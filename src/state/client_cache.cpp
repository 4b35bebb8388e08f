#include "state/client_cache.hpp"

#include "kube/config.hpp"

namespace qm {
namespace net = boost::asio;

net::awaitable<Result<kube::Client>> ClientCell::get(const std::string& context, const ClientBuilder& build) {
  if (ready_.load(std::memory_order_acquire)) co_return *client_;
  // Waiters are served in the order they began to wait; the permit goes on when this lookup ends.
  auto permit = co_await gate_.acquire();
  if (ready_.load(std::memory_order_acquire)) co_return *client_;
  if (!permit) co_return AppError::other("client lookup cancelled");
  // Holding the permit: build. Failing (or being cancelled) gives the permit back to the next waiter.
  auto built = co_await build(context);
  if (!built) co_return built.error();
  client_ = *built;
  ready_.store(true, std::memory_order_release);
  co_return std::move(*built);
}

std::shared_ptr<ClientCell> ClientCache::cell_of(std::string_view context) {
  std::lock_guard lock(mutex_);
  auto& cell = cells_[std::string(context)];
  if (!cell) cell = std::make_shared<ClientCell>();
  return cell;
}

net::awaitable<Result<kube::Client>> ClientCache::client_for(std::string context) {
  // The cell stays alive for this lookup even when a reload or forget drops it from the map meanwhile.
  std::shared_ptr<ClientCell> cell = cell_of(context);
  co_return co_await cell->get(context, build_);
}

void ClientCache::forget(std::string_view context) {
  std::shared_ptr<ClientCell> dropped;  // freed after the lock is released
  std::lock_guard lock(mutex_);
  if (auto it = cells_.find(std::string(context)); it != cells_.end()) {
    dropped = std::move(it->second);
    cells_.erase(it);
  }
}

void ClientCache::clear() {
  std::unordered_map<std::string, std::shared_ptr<ClientCell>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(cells_);
}

ClientBuilder kubeconfig_client_builder(std::function<boost::json::object()> kubeconfig, kube::ClientOptions options) {
  return [kubeconfig = std::move(kubeconfig),
          options = std::move(options)](std::string context) -> net::awaitable<Result<kube::Client>> {
    auto config = kube::config_for_context(kubeconfig(), context);
    if (!config) co_return config.error();
    co_return kube::build_client(std::move(*config), options);
  };
}

}  // namespace qm
