/*
 * Runs the commands the tests send. Bridge::invoke offers a call that is not a plugin's to the
 * returned handler before the application's dispatch; false passes the call on. A stream command
 * is answered at once, then a detached thread sends the items, waiting while the channel is
 * congested. When the thread ends, its hold on the channel goes, which lets the end notice out.
 */
#include "shell/automation.hpp"

#include <atomic>
#include <boost/json.hpp>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "shell/bridge.hpp"

namespace qm::shell {
namespace json = boost::json;

namespace {
std::atomic<int> streams_running{0};

// Blocks while the page is behind on the channel, as a followed log waits for the page.
void wait_for_page(seam::Channel& channel) {
  // Checked again after each wake-up, since the backlog may have filled up anew; a closed channel
  // is not congested, so a page that goes ends the wait.
  while (channel.congested()) {
    // Shared because std::function needs a copyable callable and a promise cannot be copied.
    auto ready = std::make_shared<std::promise<void>>();
    std::future<void> done = ready->get_future();
    channel.when_ready([ready] { ready->set_value(); });
    done.wait();
  }
}
}  // namespace

std::function<bool(seam::Invocation&, Bridge&)> automation_test_commands() {
  return [](seam::Invocation& invocation, Bridge& host) {
    if (invocation.name == "__e2e_streams_running") {
      invocation.reply->resolve(std::to_string(streams_running.load()));
      return true;
    }
    if (invocation.name == "__e2e_outbox_load") {
      Outbox::Load load = host.outbox_load();
      invocation.reply->resolve("{\"bytes\":" + std::to_string(load.bytes) +
                                ",\"peakBytes\":" + std::to_string(load.peak_bytes) +
                                ",\"channelLimit\":" + std::to_string(channel_backlog_limit) + "}");
      return true;
    }
    if (invocation.name != "__e2e_stream") return false;
    boost::system::error_code error;
    json::value args = json::parse(invocation.payload, error);
    const json::object* object = error ? nullptr : args.if_object();
    const json::value* reference = object ? object->if_contains("onEvent") : nullptr;
    const json::value* count = object ? object->if_contains("count") : nullptr;
    const json::value* size = object ? object->if_contains("size") : nullptr;
    // A failed parse leaves these pointers null and is refused here too. Only JSON integers pass,
    // so 5.0 does not; `size` may reach 64 << 20, which is 67108864.
    if (!reference || !reference->is_string() || !count || !count->is_int64() || !size || !size->is_int64() ||
        count->as_int64() < 0 || size->as_int64() < 0 || size->as_int64() > (64 << 20)) {
      invocation.reply->reject("\"invalid arguments\"");
      return true;
    }
    std::shared_ptr<seam::Channel> channel = host.channel(reference->as_string(), invocation.page);
    if (!channel) {
      invocation.reply->reject(json::serialize(
          json::string("invalid channel value `" + std::string(reference->as_string()) +
                       "`, expected a string in the `" + std::string(seam::channel_reference_prefix) + "ID` format")));
      return true;
    }
    // Answered before the worker starts, so the answer is queued ahead of the first item.
    invocation.reply->resolve("null");
    // Raised before the thread exists, so its decrement cannot come first.
    ++streams_running;
    std::thread([channel = std::move(channel), n = count->as_int64(), pad = std::string(size->as_int64(), 'x')] {
      for (std::int64_t i = 0; i < n && !channel->closed(); ++i) {
        wait_for_page(*channel);
        channel->send("{\"type\":\"item\",\"n\":" + std::to_string(i) + ",\"pad\":\"" + pad + "\"}");
      }
      --streams_running;
    }).detach();
    return true;
  };
}

}  // namespace qm::shell
