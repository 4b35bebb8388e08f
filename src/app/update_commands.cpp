// The updater plugin's commands: the check answers the offered update under a resource handle, and
// download_and_install fetches, verifies and installs the offer that handle names, reporting its progress on the
// page's channel as "Started" (with the announced size) and "Progress" (with each chunk's size).
#include <boost/json/object.hpp>

#include "app/answer.hpp"
#include "app/args.hpp"
#include "app/dispatch.hpp"
#include "codec/json.hpp"
#include "platform/process_start.hpp"
#include "runtime/runtime.hpp"
#include "update/offers.hpp"
#include "update/service.hpp"
#include "update/updater.hpp"

namespace qm::app {
namespace {

namespace json = boost::json;
namespace net = boost::asio;

constexpr std::string_view check_name = "plugin:updater|check";
constexpr std::string_view install_name = "plugin:updater|download_and_install";

// One process, one executable to replace: the offers live as long as the process.
update::Offers& offers() {
  // Allocated once and never deleted, so no destructor runs at exit while a coroutine may still
  // use the offers.
  static update::Offers* offers = new update::Offers;
  return *offers;
}

std::string update_record(std::uint64_t handle, const update::Update& update) {
  json::object record{{"rid", handle},
                      {"currentVersion", update.current_version},
                      {"version", update.version},
                      {"date", update.date},
                      {"body", update.notes}};
  return json_compact(record);
}

// Answers null both when there is no update service and when the service has nothing newer to
// offer. An offer is stored first, because the record sent to the page carries the handle under
// which it was added.
net::awaitable<void> check(Answer answer) {
  auto service = update::service_config();
  if (!service) co_return answer.resolve("null");  // this build has no update service
  auto found = co_await update::check_for_update(*service, QM_VERSION);
  if (!found) co_return answer.reject(display_app_error(found.error()));
  // The result has two layers: the test above catches a failed check, this one a successful check
  // that found no update.
  if (!*found) co_return answer.resolve("null");
  std::uint64_t handle = offers().add(**found);
  answer.resolve(update_record(handle, **found));
}

// Leaves out the "data" member when there is none: "Finished" goes out as {"event":"Finished"}, a
// chunk of 4096 bytes as {"event":"Progress","data":{"chunkLength":4096}}.
void send_event(seam::Channel& channel, std::string_view event, json::object data) {
  json::object message{{"event", event}};
  if (!data.empty()) message["data"] = std::move(data);
  channel.send(json_compact(message));
}

// Checks the service, the key and the executable before it claims the download, so none of those
// early rejections has a claim to give back. The parameters are taken by value because the
// coroutine goes on after the dispatcher has returned.
net::awaitable<void> install(Answer answer, std::shared_ptr<seam::Channel> channel, update::Update update) {
  auto service = update::service_config();
  if (!service) co_return answer.reject("this build of Quillmarsh has no update service");
  auto key = update::parse_public_key(service->public_key);
  if (!key) co_return answer.reject(display_app_error(key.error()));
  const std::filesystem::path& executable = platform::running_executable();
  if (executable.empty()) co_return answer.reject("the running program's file cannot be found");
  if (!offers().begin_download()) co_return answer.reject("an update is being downloaded already");
  update::DownloadProgress progress{
      .started =
          [channel](std::optional<std::uint64_t> length) {
            json::object data;
            // An unknown size is sent as an explicit null, so "Started" still has its "data"
            // member.
            data["contentLength"] = length ? json::value(*length) : json::value(nullptr);
            send_event(*channel, "Started", std::move(data));
          },
      .received =
          [channel](std::uint64_t length) {
            send_event(*channel, "Progress", json::object{{"chunkLength", length}});
          },
  };
  auto installed = co_await update::download_and_install(std::move(update), *key, executable, std::move(progress));
  // Ends the claim before the result is looked at, so a failed install also lets the page try
  // again.
  offers().end_download();
  if (!installed) co_return answer.reject(display_app_error(installed.error()));
  send_event(*channel, "Finished", {});
  answer.resolve("null");
}

}  // namespace

// Returns false with the invocation untouched when the name is neither of the two commands.
// Otherwise it returns true, even for a rejection, since the answer is then given here or by the
// spawned coroutine.
bool dispatch_updater_command(Core& core, seam::Invocation& invocation) {
  if (invocation.name != check_name && invocation.name != install_name) return false;
  // The name and the reply are moved out here, so later code reads the name from `answer`.
  Answer answer(std::move(invocation.name), std::move(invocation.reply));
  ArgDecoder args(answer.command(), invocation.payload, invocation.bytes_payload, core.host(), invocation.page);
  if (answer.command() == check_name) {
    rt::spawn(check(std::move(answer)));
    return true;
  }
  std::shared_ptr<seam::Channel> channel = args.channel("onEvent");
  std::uint64_t handle = args.u64("rid");
  if (args.failed()) {
    answer.reject(args.rejection());
    return true;
  }
  // The handle comes from the page and may match no offer, so it is looked up before anything is
  // spawned.
  auto update = offers().find(handle);
  if (!update) {
    answer.reject("no update is on offer under the handle " + std::to_string(handle));
    return true;
  }
  rt::spawn(install(std::move(answer), std::move(channel), std::move(*update)));
  return true;
}

}  // namespace qm::app
