// The command that opens a live table: one watch stream per table the page shows.
#include <boost/json.hpp>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "codec/json.hpp"
#include "commands/api_for_kind.hpp"
#include "kube/request.hpp"
#include "rows/kinds.hpp"
#include "runtime/clock.hpp"
#include "streams/stream_control.hpp"
#include "streams/watch_stream.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

namespace {

// An empty selector selects everything: it is not sent at all.
std::optional<std::string> selector(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// For a namespaced kind across all namespaces: its collection path in one namespace. Empty for every other table.
table::NamespacePath namespace_path(const KindRef& kind, const std::optional<std::string>& namespace_name) {
  if (!kind.namespaced || (namespace_name && !namespace_name->empty())) return {};
  return
      [group = kind.group, version = kind.version, plural = kind.plural](std::string_view name) -> Result<std::string> {
        // An empty name would make the path one of every namespace.
        if (auto segment = kube::checked_segment(name); !segment) return segment.error();
        return kube::resource_path(group, version, plural, name);
      };
}

// The rows in error of a table of every pod of the cluster, for the cluster's issue list; none for other tables.
std::shared_ptr<streams::RowsInError> pod_rows_in_error(const std::string& context, const kube::Client& client,
                                                        const KindRef& kind,
                                                        const std::optional<std::string>& namespace_name,
                                                        const table::Selectors& selectors) {
  const bool every_pod = kind.group.empty() && kind.kind == "Pod" && (!namespace_name || namespace_name->empty()) &&
                         !selectors.label && !selectors.field;
  return every_pod ? std::make_shared<streams::RowsInError>(context, client) : nullptr;
}

}  // namespace

net::awaitable<void> watch_start(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  KindRef kind = args.kind_ref("kind");
  std::optional<std::string> namespace_name = args.optional_text("namespace");
  std::optional<std::string> label_selector = args.optional_text("labelSelector");
  std::optional<std::string> field_selector = args.optional_text("fieldSelector");
  std::shared_ptr<seam::Channel> page = args.channel("onEvent");
  if (call.rejected(args)) co_return;

  auto client = co_await state->clients.client_for(context);
  if (!client) co_return call.answer.reject(display_app_error(client.error()));
  auto api = api_for_kind(*client, kind, namespace_name);
  if (!api) co_return call.answer.reject(display_app_error(api.error()));

  const std::uint64_t id = state->streams.take_id();
  table::LoopInputs inputs{api->client,
                           api->collection_path,
                           kind.group,
                           kind.kind,
                           {selector(std::move(label_selector)), selector(std::move(field_selector))},
                           namespace_path(kind, namespace_name)};
  auto rows_in_error = pod_rows_in_error(context, api->client, kind, namespace_name, inputs.selectors);
  StreamRegistry& registry = state->streams;
  register_stream(registry, id, StreamEntry{{}, {}, nullptr, nullptr, page, rows_in_error},
                  streams::run_watch_stream(
                      std::move(inputs), page, rt::steady_clock(), [&registry, id] { unregister_stream(registry, id); },
                      rows_in_error));

  boost::json::array columns;
  for (auto title : display_columns(kind.group, kind.kind)) columns.emplace_back(title);
  call.answer.resolve(json_compact(boost::json::object{{"id", id}, {"columns", std::move(columns)}}));
}

}  // namespace qm::app::commands
