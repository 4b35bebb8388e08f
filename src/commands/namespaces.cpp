/*
 * Lists the namespace names of a cluster with one request and falls back to the context's own
 * namespace when the server answers 403. The context name first picks the client, and only in that
 * fallback is it looked up again in the shared report. Any other failure goes back to the caller
 * unchanged.
 */
#include "commands/namespaces.hpp"

#include <algorithm>
#include <utility>

#include "codec/json.hpp"
#include "codec/json_read.hpp"
#include "kube/client.hpp"
#include "kube/errors.hpp"

namespace qm {

namespace net = boost::asio;

namespace {

// An error that carries no status, such as a failed connection, is not a refusal, so it is
// returned instead of being hidden behind the fallback.
bool is_forbidden(const AppError& error) {
  const StatusDetails* status = error.status_details();
  return status && status->code == 403;
}

Result<std::vector<std::string>> namespace_names(std::string_view body) {
  auto document = kube::answer_json(body);
  if (!document) return document.error();
  std::vector<std::string> names;
  // An answer without an items array gives an empty list, not an error.
  const boost::json::value* items = json_value_at(*document, {"items"});
  if (items && items->is_array()) {
    for (const boost::json::value& item : items->get_array()) {
      const boost::json::value* name = json_value_at(item, {"metadata", "name"});
      if (name && name->is_string()) names.emplace_back(name->get_string());
    }
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

}  // namespace

net::awaitable<Result<std::vector<std::string>>> fetch_namespaces(ClientCache& clients,
                                                                  const SharedLocked<ContextReport>& contexts,
                                                                  std::string context) {
  auto client = co_await clients.client_for(context);
  if (!client) co_return client.error();
  kube::Request request;
  request.path = "/api/v1/namespaces";
  request.headers.emplace_back("Accept", namespace_list_accept);
  auto body = co_await client->request(std::move(request));
  if (!body) {
    if (!is_forbidden(body.error())) co_return body.error();
    std::optional<std::string> own = context_default_namespace(contexts, context);
    co_return own ? std::vector<std::string>{std::move(*own)} : std::vector<std::string>{};
  }
  co_return namespace_names(*body);
}

std::optional<std::string> context_default_namespace(const SharedLocked<ContextReport>& contexts,
                                                     std::string_view context) {
  // The written return type is needed because the two returns differ in type. It also makes the
  // result a copy that outlives the read.
  return contexts.read([&](const ContextReport& report) -> std::optional<std::string> {
    for (const ContextRecord& record : report.contexts) {
      if (record.name == context) return record.namespace_;
    }
    return std::nullopt;
  });
}

}  // namespace qm
