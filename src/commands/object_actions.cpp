/*
 * Builds and sends the changes of a cluster object that take a single request, a merge patch or a
 * delete. Both senders turn the address into a client and a path through addressed_request, fill
 * in method, headers and body, and report success only after the answer has been read. The patch
 * builders send nothing: they return JSON bodies fit for patch_object.
 */
#include "commands/object_actions.hpp"

#include <boost/json/object.hpp>
#include <cstdio>

#include "codec/json.hpp"
#include "kube/client.hpp"

namespace qm {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

// A delete that removed the object at once answers with a status record; every other answer must read as a dynamic
// object. Its content is not used.
Result<void> answer_reads(std::string_view body, bool may_be_status) {
  if (may_be_status) {
    // A body that does not parse gives a null object here and falls through to the check below,
    // which reports the error.
    auto document = json_parse(body);
    const json::object* object = document ? document->if_object() : nullptr;
    if (object && object->contains("kind") && object->at("kind") == "Status") return {};
  }
  auto object = answered_object(body);
  if (!object) return object.error();
  return {};
}

// A merge patch leaves absent members alone, so only the fields named under spec change:
// scale_patch(3) gives {"spec":{"replicas":3}}.
json::value spec_of(json::object members) { return json::object{{"spec", std::move(members)}}; }

}  // namespace

// Nodes belong to the core API group, whose name is the empty string.
KindRef node_kind() { return KindRef{"", "v1", "Node", "nodes", false, {}}; }
KindRef cron_job_kind() { return KindRef{"batch", "v1", "CronJob", "cronjobs", true, {}}; }

net::awaitable<Result<void>> patch_object(ClientCache& clients, ObjectAddress address, json::value patch) {
  auto target = co_await addressed_request(clients, address);
  if (!target) co_return target.error();
  kube::Request& request = target->request;
  request.method = "PATCH";
  request.query.add("fieldManager", field_manager);
  // The content type selects the patch rules: objects merge member by member, and an array is
  // replaced whole.
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/merge-patch+json"}};
  request.body = json_compact(patch);
  auto body = co_await target->client.request(std::move(request));
  if (!body) co_return body.error();
  co_return answer_reads(*body, false);
}

net::awaitable<Result<void>> delete_from_cluster(ClientCache& clients, ObjectAddress address, bool force) {
  auto target = co_await addressed_request(clients, address);
  if (!target) co_return target.error();
  kube::Request& request = target->request;
  request.method = "DELETE";
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  // Without force the empty options object leaves the grace period to the server.
  request.body = force ? R"({"gracePeriodSeconds":0})" : "{}";
  auto body = co_await target->client.request(std::move(request));
  if (!body) co_return body.error();
  co_return answer_reads(*body, true);
}

json::value scale_patch(std::int32_t replicas) { return spec_of({{"replicas", replicas}}); }

// The annotation goes on the pod template, not on the workload itself, because a changed template
// is what starts a rollout.
json::value restart_patch(std::string restarted_at) {
  json::object annotations{{"kubectl.kubernetes.io/restartedAt", std::move(restarted_at)}};
  return spec_of({{"template", json::object{{"metadata", json::object{{"annotations", std::move(annotations)}}}}}});
}

json::value cordon_patch(bool cordon) { return spec_of({{"unschedulable", cordon}}); }

json::value suspend_patch(bool suspend) { return spec_of({{"suspend", suspend}}); }

std::string restart_time_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto nanos = time_point_cast<nanoseconds>(time);
  // Rounding down, not towards zero, keeps times before 1970 right: one second before the epoch is
  // the previous day at 23:59:59.
  const auto day = floor<days>(nanos);
  const year_month_day date{day};
  const hh_mm_ss clock{nanos - day};
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                             static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                             static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                             static_cast<int>(clock.seconds().count()));
  const long long fraction = clock.subseconds().count();
  // The shortest exact form is tried first: 120,000,000 ns prints as .120, 120,500,000 as .120500
  // and 120,500,001 as .120500001.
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
