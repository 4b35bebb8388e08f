#include "shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>

#include "shell/plugins.hpp"

namespace qm::shell {
namespace {

// A batch stays within this size unless a single notice is larger; large notices travel alone.
constexpr std::size_t max_batch_bytes = 512 * 1024;

std::string json_text(std::string_view text) { return boost::json::serialize(boost::json::string(text)); }

class PageChannel final : public seam::Channel {
 public:
  PageChannel(Outbox& outbox, std::uint64_t generation, std::uint64_t callback,
              std::shared_ptr<std::atomic<bool>> page_closed)
      : outbox_(outbox),
        generation_(generation),
        callback_(callback),
        page_closed_(std::move(page_closed)),
        backlog_(std::make_shared<Backlog>(channel_backlog_limit)) {}

  // The end notice tells the page how many messages came before it.
  ~PageChannel() override {
    if (closed()) return;
    outbox_.push(generation_, callback_, "{\"index\":" + std::to_string(next_index_) + ",\"end\":true}", backlog_);
  }

  void send(std::string json) override {
    if (closed()) return;
    std::lock_guard lock(mutex_);  // indices and queue order agree even with several senders
    std::string notice;
    notice.reserve(json.size() + 40);
    notice += "{\"index\":";
    notice += std::to_string(next_index_++);
    notice += ",\"message\":";
    notice += json;
    notice += '}';
    outbox_.push(generation_, callback_, std::move(notice), backlog_);
  }

  bool closed() const override { return page_closed_->load(std::memory_order_acquire); }

  bool congested() const override { return !closed() && backlog_->over_limit(); }

  // A page that goes drops its notices (Outbox::drop_other_pages), which empties the backlog: a waiter queued
  // before that runs then, one queued after finds the page closed or the backlog empty.
  void when_ready(std::function<void()> ready) override {
    if (closed()) return ready();
    backlog_->when_within(std::move(ready));
  }

 private:
  Outbox& outbox_;
  std::uint64_t generation_;
  std::uint64_t callback_;
  std::shared_ptr<std::atomic<bool>> page_closed_;
  std::shared_ptr<Backlog> backlog_;
  std::mutex mutex_;
  std::uint64_t next_index_ = 0;
};

}  // namespace

struct PendingAnswer {
  Outbox* outbox;
  std::uint64_t generation;  // the page that asked
  std::string name;
  std::uint64_t ok;
  std::uint64_t err;
  std::atomic<bool> answered{false};
  // While the shell still holds the invocation (inside dispatch) it gives the missing answer itself.
  std::atomic<bool> in_dispatch{false};
  std::atomic<bool> dropped{false};

  void answer(std::uint64_t callback, std::string json) {
    if (answered.exchange(true)) return;
    outbox->push(generation, callback, std::move(json));
  }
};

namespace {

class PageReply final : public seam::Reply {
 public:
  explicit PageReply(std::shared_ptr<PendingAnswer> pending) : pending_(std::move(pending)) {}
  ~PageReply() override {
    pending_->dropped = true;
    if (!pending_->in_dispatch && !pending_->answered) {
      pending_->answer(pending_->err, json_text("command " + pending_->name + " ended without an answer"));
    }
  }
  void resolve(std::string json) override { pending_->answer(pending_->ok, std::move(json)); }
  void reject(std::string json) override { pending_->answer(pending_->err, std::move(json)); }
  const std::shared_ptr<PendingAnswer>& pending() const { return pending_; }

 private:
  std::shared_ptr<PendingAnswer> pending_;
};

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  g_autofree char* text = jsc_value_to_string(value);
  return std::string(text);
}

std::optional<std::uint64_t> id_property(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  if (!value || !jsc_value_is_number(value)) return std::nullopt;
  double number = jsc_value_to_double(value);
  if (!(number >= 0 && number <= 9007199254740992.0) ||
      number != static_cast<double>(static_cast<std::uint64_t>(number))) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(number);
}

}  // namespace

std::optional<std::uint64_t> parse_channel_reference(std::string_view reference) {
  if (!reference.starts_with(seam::channel_reference_prefix)) return std::nullopt;
  std::string_view digits = reference.substr(seam::channel_reference_prefix.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

Bridge::Bridge(std::string origin)
    : origin_(std::move(origin)),
      outbox_([this] { schedule_drain(); }),
      page_closed_(std::make_shared<std::atomic<bool>>(false)) {}

Bridge::~Bridge() = default;

std::shared_ptr<seam::Channel> Bridge::channel(std::string_view reference, seam::PageId page) {
  auto id = parse_channel_reference(reference);
  if (!id) return nullptr;
  std::lock_guard lock(page_mutex_);
  if (page == generation_.load()) return std::make_shared<PageChannel>(outbox_, page, *id, page_closed_);
  // The call came from a page that has gone since: the number names that page's channel, not the new page's
  // channel of the same number. Its stream finds it closed and stops.
  return std::make_shared<PageChannel>(outbox_, page, *id, std::make_shared<std::atomic<bool>>(true));
}

void Bridge::emit(std::string_view event, std::string json_payload) {
  std::lock_guard lock(page_mutex_);
  for (const Listener& listener : listeners_) {
    if (listener.event != event) continue;
    outbox_.push(generation_.load(), listener.handler,
                 "{\"event\":" + json_text(event) + ",\"id\":" + std::to_string(listener.id) +
                     ",\"payload\":" + json_payload + "}");
  }
}

void Bridge::on_page_gone(std::function<void()> gone) {
  std::lock_guard lock(page_mutex_);
  page_gone_ = std::move(gone);
}

void Bridge::attach(WebKitWebView* view, Plugins* plugins) {
  view_ = view;
  plugins_ = plugins;
  if (outbox_.pending()) schedule_drain();
}

void Bridge::page_changed() {
  std::uint64_t generation = 0;
  std::function<void()> gone;
  {
    std::lock_guard lock(page_mutex_);
    page_closed_->store(true, std::memory_order_release);
    page_closed_ = std::make_shared<std::atomic<bool>>(false);
    generation = generation_.fetch_add(1) + 1;
    listeners_.clear();
    gone = page_gone_;
  }
  outbox_.drop_other_pages(generation);
  // Told once the channels are closed, so that the observer tells the old page's channels from the new one's; and
  // with the page's lock let go, since the observer takes locks of its own.
  if (gone) gone();
}

std::unique_ptr<seam::Reply> Bridge::make_reply(std::string name, std::uint64_t ok, std::uint64_t err,
                                                seam::PageId page) {
  auto pending = std::make_shared<PendingAnswer>();
  pending->outbox = &outbox_;
  pending->generation = page;
  pending->name = std::move(name);
  pending->ok = ok;
  pending->err = err;
  return std::make_unique<PageReply>(std::move(pending));
}

std::uint64_t Bridge::listen(std::string event, std::uint64_t handler) {
  std::lock_guard lock(page_mutex_);
  std::uint64_t id = next_event_id_++;
  listeners_.push_back(Listener{std::move(event), id, handler});
  return id;
}

void Bridge::unlisten(std::string_view event, std::uint64_t event_id) {
  std::lock_guard lock(page_mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

void Bridge::set_dispatch(Dispatch dispatch) { dispatch_ = std::move(dispatch); }

void Bridge::set_test_commands(std::function<bool(seam::Invocation&, Bridge&)> commands) {
  test_commands_ = std::move(commands);
}

bool Bridge::message_from_our_page() const {
  if (!view_) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri) return false;
  std::string_view text(uri);
  return text.starts_with(origin_) && text.size() > origin_.size() && text[origin_.size()] == '/';
}

void Bridge::on_message(JSCValue* message) {
  // Only our own page may talk to native code; navigation elsewhere is refused, this is the second wall.
  if (!message_from_our_page() || !jsc_value_is_object(message)) return;
  auto op = string_property(message, "op");
  if (!op) return;
  if (*op == "hello") {
    page_changed();
  } else if (*op == "invoke") {
    auto name = string_property(message, "cmd");
    auto args = string_property(message, "args");
    auto ok = id_property(message, "ok");
    auto err = id_property(message, "err");
    if (!name || !args || !ok || !err) return;
    invoke(std::move(*name), std::move(*args), *ok, *err);
  }
}

void Bridge::invoke(std::string name, std::string args, std::uint64_t ok, std::uint64_t err) {
  const seam::PageId asking = page();
  auto reply = make_reply(name, ok, err, asking);
  std::shared_ptr<PendingAnswer> pending = static_cast<PageReply&>(*reply).pending();
  if (name.starts_with("plugin:")) {
    if (plugins_) plugins_->invoke(name, args, std::move(reply), asking);
    return;
  }
  pending->in_dispatch = true;
  seam::Invocation invocation{name, std::move(args), std::move(reply), false, asking};
  bool known = (test_commands_ && test_commands_(invocation, *this)) || (dispatch_ && dispatch_(invocation));
  pending->in_dispatch = false;
  if (pending->answered) return;
  if (!known) pending->answer(err, json_text("Command " + name + " not found"));
  else if (pending->dropped) pending->answer(err, json_text("command " + name + " ended without an answer"));
}

void Bridge::schedule_drain() { g_idle_add_full(G_PRIORITY_DEFAULT, &Bridge::on_idle, this, nullptr); }

int Bridge::on_idle(void* self) {
  static_cast<Bridge*>(self)->drain();
  return G_SOURCE_REMOVE;
}

std::string Bridge::next_batch() {
  std::string batch = outbox_.take_batch(generation_.load(), max_batch_bytes);
  if (!g_utf8_validate_len(batch.data(), batch.size(), nullptr)) {
    g_autofree char* valid = g_utf8_make_valid(batch.data(), static_cast<gssize>(batch.size()));
    batch = valid;
  }
  return batch;
}

// One call into the page at a time: the next batch waits for the page to have taken the previous one, so a slow
// page is never flooded with calls; notices wait in the outbox meanwhile.
void Bridge::drain() {
  if (in_flight_ || !view_) return;
  std::string batch = next_batch();
  if (batch.empty()) return;
  in_flight_ = true;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "batch", g_variant_new_string(batch.c_str()));
  webkit_web_view_call_async_javascript_function(
      view_, "window.__QM_IPC__.deliver(batch)", -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        auto* bridge = static_cast<Bridge*>(self);
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        bridge->in_flight_ = false;
        if (bridge->outbox_.pending()) bridge->schedule_drain();
      },
      this);
}

}  // namespace qm::shell
