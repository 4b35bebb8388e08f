#include "commands/object_actions.hpp"

#include <boost/json/object.hpp>
#include <cstdio>
#include <utility>

#include "codec/json.hpp"
#include "commands/api_for_kind.hpp"
#include "commands/dynamic_object.hpp"
#include "commands/objects.hpp"
#include "kube/client.hpp"
#include "state/app_state.hpp"

namespace qm {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

// A successful answer must read: as a status record when it says it is one (a delete that removed the object at
// once), otherwise as a dynamic object. Its content is not used.
Result<void> answer_reads(std::string_view body, bool may_be_status) {
  auto document = json_parse(body);
  std::optional<AppError> failure;
  if (!document) {
    failure = document.error();
  } else if (const json::object* object = document->if_object();
             may_be_status && object && object->contains("kind") && object->at("kind") == "Status") {
    return {};
  } else if (auto read = read_dynamic_object(std::move(*document)); !read) {
    failure = read.error();
  }
  if (!failure) return {};
  return AppError::cluster(
      ClientError::link(ClientErrorKind::other, "Error deserializing response: " + display_app_error(*failure)));
}

// The object's path on the context's client: the client first, then the kind's path, then the name (an empty
// name is refused here, before anything is sent).
net::awaitable<Result<std::pair<kube::Client, std::string>>> object_request_target(
    AppState& state, std::string context, const KindRef& kind, const std::optional<std::string>& namespace_name,
    std::string_view name) {
  auto client = co_await client_for_context(state, std::move(context));
  if (!client) co_return client.error();
  auto api = api_for_kind(*client, kind, namespace_name);
  if (!api) co_return api.error();
  auto path = api->object_path(name);
  if (!path) co_return path.error();
  co_return std::pair{std::move(api->client), std::move(*path)};
}

json::value spec_of(json::object members) { return json::object{{"spec", std::move(members)}}; }

}  // namespace

KindRef node_kind() { return KindRef{"", "v1", "Node", "nodes", false, {}}; }
KindRef cron_job_kind() { return KindRef{"batch", "v1", "CronJob", "cronjobs", true, {}}; }

net::awaitable<Result<void>> patch_object(AppState& state, std::string context, KindRef kind,
                                          std::optional<std::string> namespace_name, std::string name,
                                          json::value patch) {
  auto target = co_await object_request_target(state, std::move(context), kind, namespace_name, name);
  if (!target) co_return target.error();
  kube::Request request;
  request.method = "PATCH";
  request.path = std::move(target->second);
  request.query.add("fieldManager", field_manager);
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/merge-patch+json"}};
  request.body = json_compact(patch);
  auto body = co_await target->first.request(std::move(request));
  if (!body) co_return body.error();
  co_return answer_reads(*body, false);
}

net::awaitable<Result<void>> delete_object(AppState& state, std::string context, KindRef kind,
                                           std::optional<std::string> namespace_name, std::string name, bool force) {
  auto target = co_await object_request_target(state, std::move(context), kind, namespace_name, name);
  if (!target) co_return target.error();
  kube::Request request;
  request.method = "DELETE";
  request.path = std::move(target->second);
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  request.body = force ? R"({"gracePeriodSeconds":0})" : "{}";
  auto body = co_await target->first.request(std::move(request));
  if (!body) co_return body.error();
  co_return answer_reads(*body, true);
}

json::value scale_patch(std::int32_t replicas) { return spec_of({{"replicas", replicas}}); }

json::value restart_patch(std::string restarted_at) {
  json::object annotations{{"kubectl.kubernetes.io/restartedAt", std::move(restarted_at)}};
  return spec_of({{"template", json::object{{"metadata", json::object{{"annotations", std::move(annotations)}}}}}});
}

json::value cordon_patch(bool cordon) { return spec_of({{"unschedulable", cordon}}); }

json::value suspend_patch(bool suspend) { return spec_of({{"suspend", suspend}}); }

std::string restart_time_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto nanos = time_point_cast<nanoseconds>(time);
  const auto day = floor<days>(nanos);
  const year_month_day date{day};
  const hh_mm_ss clock{nanos - day};
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                             static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                             static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                             static_cast<int>(clock.seconds().count()));
  const long long fraction = clock.subseconds().count();
  if (fraction % 1'000'000 == 0 && fraction != 0) {
    length += std::snprintf(text + length, sizeof text - length, ".%03lld", fraction / 1'000'000);
  } else if (fraction % 1'000 == 0 && fraction != 0) {
    length += std::snprintf(text + length, sizeof text - length, ".%06lld", fraction / 1'000);
  } else if (fraction != 0) {
    length += std::snprintf(text + length, sizeof text - length, ".%09lld", fraction);
  }
  return std::string(text, length) + "+00:00";
}

}  // namespace qm
