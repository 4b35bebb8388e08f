/*
 * Finds out which kinds a cluster serves and keeps the list per context. discover_kinds answers
 * from the cache unless a refresh is asked for; otherwise it binds a fetch function to the
 * context's client and passes it to discover_with. That tries the aggregated documents first and
 * falls back to asking for each group version separately. Both ways fill the same group structure,
 * from which build_kinds makes the list, and only a complete result is cached.
 */
#include "commands/discovery.hpp"

#include <memory>
#include <utility>

#include "commands/discovery_documents.hpp"
#include "kube/client.hpp"
#include "kube/errors.hpp"

namespace qm {

namespace net = boost::asio;

namespace {

// Two requests cover all groups, and both answers add to the same `groups`. A failed request or an
// answer the reader refuses ends the attempt.
net::awaitable<Result<DiscoveredGroups>> aggregated_discovery(const DiscoveryFetch& fetch) {
  DiscoveredGroups groups;
  for (const char* path : {"/apis", "/api"}) {
    auto answer = co_await fetch(path, true);
    if (!answer) co_return answer.error();
    if (auto read = read_aggregated_discovery(answer->content_type, answer->body, groups); !read) {
      co_return read.error();
    }
  }
  co_return groups;
}

// The top-level resources of one group version ("/apis/apps/v1", "/api/v1"); both segments come from the server
// and are checked like any other.
net::awaitable<Result<DiscoveredVersion>> plain_version(const DiscoveryFetch& fetch, std::string_view group,
                                                        std::string version) {
  // The empty plural ends the path at the version, so the answer is the version's resource list.
  auto path = kube::resource_path(group, version, {});
  if (!path) co_return path.error();
  auto answer = co_await fetch(std::move(*path), false);
  if (!answer) co_return answer.error();
  auto resources = read_resource_list(answer->body);
  if (!resources) co_return resources.error();
  co_return DiscoveredVersion{std::move(version), std::move(*resources)};
}

net::awaitable<Result<DiscoveredGroups>> plain_discovery(const DiscoveryFetch& fetch) {
  DiscoveredGroups groups;
  auto apis = co_await fetch("/apis", false);
  if (!apis) co_return apis.error();
  auto list = read_plain_group_list(apis->body);
  if (!list) co_return list.error();
  // Requests run one after another, and the first failure ends the discovery, so a partial list is
  // not returned. Three groups of two versions each and one core version take 9 requests: "/apis",
  // six versions, "/api" and "v1".
  for (PlainGroup& plain : *list) {
    DiscoveredGroup group{std::move(plain.preferred_version), {}};
    for (std::string& name : plain.versions) {
      auto version = co_await plain_version(fetch, plain.name, std::move(name));
      if (!version) co_return version.error();
      group.versions.push_back(std::move(*version));
    }
    // The name is moved only now, because plain_version read it as the group of each version. A
    // repeated group name replaces the earlier entry.
    groups.insert_or_assign(std::move(plain.name), std::move(group));
  }

  auto api = co_await fetch("/api", false);
  if (!api) co_return api.error();
  auto core_versions = read_core_versions(api->body);
  if (!core_versions) co_return core_versions.error();
  // The core group has "v1" as its preferred version whatever the server lists, and is stored
  // under the empty name.
  DiscoveredGroup core{"v1", {}};
  for (std::string& name : *core_versions) {
    auto version = co_await plain_version(fetch, "", std::move(name));
    if (!version) co_return version.error();
    core.versions.push_back(std::move(*version));
  }
  groups.insert_or_assign("", std::move(core));
  co_return groups;
}

// Takes the client by value, so the suspended request does not depend on the function object that
// started it.
net::awaitable<Result<kube::Response>> fetch_from(kube::Client client, std::string path, bool aggregated) {
  kube::Request request;
  request.path = std::move(path);
  if (aggregated) request.headers.emplace_back("Accept", aggregated_discovery_accept);
  auto response = co_await client.send(std::move(request));
  if (!response) co_return response.error();
  // Integer division accepts 200 to 299. Turning other statuses into errors is what lets a refused
  // aggregated request lead to the plain discovery.
  if (response->status / 100 != 2) co_return kube::status_error(response->status, response->body);
  co_return std::move(*response);
}

}  // namespace

net::awaitable<Result<std::vector<KindRef>>> discover_with(const DiscoveryFetch& fetch) {
  auto groups = co_await aggregated_discovery(fetch);
  // Whatever the aggregated attempt gathered is dropped with its error: the plain discovery starts from nothing.
  if (!groups) groups = co_await plain_discovery(fetch);
  // When both attempts fail, the error given is that of the plain discovery.
  if (!groups) co_return groups.error();
  co_return build_kinds(*groups);
}

net::awaitable<Result<KindList>> discover_kinds(ClientCache& clients, DiscoveryCache& discovery, std::string context,
                                                bool refresh) {
  if (!refresh) {
    if (KindList cached = discovery.find(context)) co_return cached;
  }
  auto client = co_await clients.client_for(context);
  if (!client) co_return client.error();
  // `fetch` is passed on by reference and has to live in this frame until discover_with is done.
  DiscoveryFetch fetch = [client = *client](std::string path, bool aggregated) {
    return fetch_from(client, std::move(path), aggregated);
  };
  auto kinds = co_await discover_with(fetch);
  if (!kinds) co_return kinds.error();
  auto list = std::make_shared<const std::vector<KindRef>>(std::move(*kinds));
  // Reached only on success, so a failed refresh leaves an earlier cached list in place.
  discovery.store(std::move(context), list);
  co_return list;
}

// Both go together, so that the next discovery asks the cluster again instead of answering from
// the old list.
void forget_client(ClientCache& clients, DiscoveryCache& discovery, std::string_view context) {
  clients.forget(context);
  discovery.forget(context);
}

}  // namespace qm
