#pragma once
// The bridge between the page and native code: invocations by name with JSON arguments, answered exactly once;
// channels the page passes as arguments; application events. Page-bound traffic from any thread goes through one
// outbox that the main loop drains at most once per pass, one batch per call into the page.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seam/host.hpp"
#include "shell/outbox.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;

namespace qm::shell {

class Plugins;

// Answers to the page that asked, reached by its callback ids. Keeps the promise of "exactly once": later answers
// are ignored, and an answer slot dropped unanswered rejects with a text instead of leaving the page waiting.
struct PendingAnswer;

// How many bytes of one channel's messages may wait undelivered before its stream is held back (Channel::congested).
// Batches to the page are half this size, so a stream keeps the next two ready while the page takes one.
inline constexpr std::size_t channel_backlog_limit = 1 << 20;

// The id in a channel reference (seam::channel_reference_prefix and the id in decimal); none when the text is not
// one.
std::optional<std::uint64_t> parse_channel_reference(std::string_view reference);

class Bridge final : public seam::Host {
 public:
  // Decides whether a command name is the core's and then answers it; false leaves it to the shell.
  using Dispatch = std::function<bool(seam::Invocation&)>;

  explicit Bridge(std::string origin);
  ~Bridge() override;

  std::shared_ptr<seam::Channel> channel(std::string_view reference, seam::PageId page) override;
  void emit(std::string_view event, std::string json_payload) override;
  void on_page_gone(std::function<void()> gone) override;

  // Main thread. The view whose page the bridge serves. The bridge lives as long as the process.
  void attach(WebKitWebView* view, Plugins* plugins);
  // Main thread. The page went away (a new page announced itself, the web process crashed, the window closed):
  // its channels close, what still waited for it is dropped, its listeners go, and then the page-gone observer is
  // told (the core stops the streams that answered to that page).
  void page_changed();
  // Main thread. One message the page posted.
  void on_message(JSCValue* message);
  // Main thread. A call of the current page (as `on_message` hands it over once it has checked the message): the
  // command `name` with the JSON text `args`, answered through the page's callbacks `ok` and `err`. The call carries
  // the page it came from to wherever it is answered.
  void invoke(std::string name, std::string args, std::uint64_t ok, std::uint64_t err);

  // The page the bridge serves now. A call is stamped with it when it arrives (on the main thread, where pages
  // change), and carries it to the thread that answers it.
  seam::PageId page() const { return generation_.load(); }

  // A reply for callbacks `ok` and `err` of `page`; `name` is for the dropped-answer text. The answer goes to that
  // page only: once it has gone, the answer is dropped.
  std::unique_ptr<seam::Reply> make_reply(std::string name, std::uint64_t ok, std::uint64_t err, seam::PageId page);

  // Main thread. The next batch for the current page ("[[callback,payload],...]", valid UTF-8); empty when nothing
  // waits. The drain carries each into the page.
  std::string next_batch();

  // Application events (plugin:event|listen and unlisten). Main thread.
  std::uint64_t listen(std::string event, std::uint64_t handler);
  void unlisten(std::string_view event, std::uint64_t event_id);

  // The core's command handler; until it is set (by the setup step) every command name is unknown.
  void set_dispatch(Dispatch dispatch);
  // Main thread. A plugin command whose work the core does (the updater's), handed to the core's command handler
  // after the plugin's permission check. False, with the invocation untouched, before the handler is set.
  bool forward_to_core(seam::Invocation& invocation) { return dispatch_ && dispatch_(invocation); }
  // Test hooks that the automation flag enables (commands the end-to-end tests need).
  void set_test_commands(std::function<bool(seam::Invocation&, Bridge&)> commands);
  // What waits for the page (the automation commands report it).
  Outbox::Load outbox_load() { return outbox_.take_load(); }

 private:
  struct Listener {
    std::string event;
    std::uint64_t id;
    std::uint64_t handler;
  };

  bool message_from_our_page() const;
  void schedule_drain();
  void drain();
  static int on_idle(void* self);

  std::string origin_;
  Dispatch dispatch_;
  std::function<bool(seam::Invocation&, Bridge&)> test_commands_;
  WebKitWebView* view_ = nullptr;
  Plugins* plugins_ = nullptr;
  Outbox outbox_;

  // The current page: its generation tags every notice, its flag tells its channels that it is gone.
  std::atomic<std::uint64_t> generation_{1};
  mutable std::mutex page_mutex_;
  std::shared_ptr<std::atomic<bool>> page_closed_;
  std::vector<Listener> listeners_;
  std::function<void()> page_gone_;
  std::uint64_t next_event_id_ = 1;

  bool in_flight_ = false;
};

}  // namespace qm::shell
