#pragma once
// One cluster client per context, built on first use and shared by every command and stream of that context.
// Concurrent first lookups of a context wait, in the order they came, for the one build; a failed build is not
// remembered. Dropping an entry (forget, reload) never disturbs the handles already given out.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error/result.hpp"
#include "kube/client.hpp"
#include "kube/gate.hpp"

namespace qm {

// Builds the client of a context; injected so that tests can count and fail builds.
using ClientBuilder = std::function<boost::asio::awaitable<Result<kube::Client>>(std::string context)>;

// The slot of one context's client: empty until the first successful build, then filled for good.
class ClientCell {
 public:
  // The stored client, or the client this caller built; a failed build answers this caller alone.
  [[nodiscard]] boost::asio::awaitable<Result<kube::Client>> get(const std::string& context,
                                                                 const ClientBuilder& build);

 private:
  std::atomic<bool> ready_{false};  // set once `client_` holds the client; never cleared
  std::optional<kube::Client> client_;
  // One permit, held by the building lookup. Once the client is stored, each waiter that gets the permit finds
  // it and hands the permit straight on, so every waiter wakes, in order.
  kube::Gate gate_;
};

class ClientCache {
 public:
  explicit ClientCache(ClientBuilder build) : build_(std::move(build)) {}

  [[nodiscard]] boost::asio::awaitable<Result<kube::Client>> client_for(std::string context);
  // Drops the context's cell; the next lookup builds a new client. A name without an entry is no error.
  void forget(std::string_view context);
  // Drops every cell (a reload of the contexts).
  void clear();

 private:
  std::shared_ptr<ClientCell> cell_of(std::string_view context);

  ClientBuilder build_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<ClientCell>> cells_;
};

// The builder of the application: the named context of a copy of the merged kubeconfig, taken when the build
// starts. `kubeconfig` returns that copy.
ClientBuilder kubeconfig_client_builder(std::function<boost::json::object()> kubeconfig,
                                        kube::ClientOptions options = {});

}  // namespace qm
