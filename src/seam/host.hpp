#pragma once
// The seam between the window shell and the core. The shell knows nothing of Kubernetes and sees only this file;
// the core knows nothing of GTK and reaches the page only through these interfaces. Every method may be called from
// any thread unless it says otherwise; the shell hands page-bound traffic to its main loop itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qm::seam {

// The answer slot of one invocation: exactly one of resolve or reject is called, once.
class Reply {
 public:
  virtual ~Reply() = default;
  // `json` is a complete JSON value (compact).
  virtual void resolve(std::string json) = 0;
  // `json` is a complete JSON value, normally a string holding the error text.
  virtual void reject(std::string json) = 0;
};

// Which page an invocation came from. The shell numbers its pages in the order they announce themselves; a call
// carries the number of the page that made it, so that what the call looks up or answers later (on another thread,
// after a reload perhaps) belongs to that page and never to the one that replaced it.
using PageId = std::uint64_t;

// A channel travels in an argument as this prefix followed by the channel's id ("qm-channel:7"); the page's bridge
// client writes it, the shell resolves it (Host::channel), and the core names the form in its rejection text.
inline constexpr std::string_view channel_reference_prefix = "qm-channel:";

// A channel the page created and passed as an argument: messages arrive in the order they were sent.
class Channel {
 public:
  virtual ~Channel() = default;
  // Queues one message (a complete JSON value). Messages sent after the page went away are dropped.
  virtual void send(std::string json) = 0;
  // True once the page that owns the channel has gone (reloaded, crashed, or the window closed).
  virtual bool closed() const = 0;
  // True while more of this channel's messages wait undelivered than the page may be sent ahead. A stream that can
  // wait (a log, a command's output) then waits for `when_ready` before it sends or reads more; one whose messages
  // merge (a live table) keeps merging and sends later. A channel without a bound is never congested.
  virtual bool congested() const { return false; }
  // Calls `ready` once, from any thread, as soon as the channel is not congested or its page has gone; at once, on
  // the calling thread, when that holds already.
  virtual void when_ready(std::function<void()> ready) { ready(); }
};

// What the core needs of the shell.
class Host {
 public:
  virtual ~Host() = default;
  // Resolves the shell's text reference to a channel of `page`, as it appears in an argument of that page's call;
  // null when the text is not a channel reference. The channel of a page that has gone is closed from the start,
  // even when the page that replaced it has a channel of the same number.
  virtual std::shared_ptr<Channel> channel(std::string_view reference, PageId page) = 0;
  // Raises an application-wide event for every listener of the page.
  virtual void emit(std::string_view event, std::string json_payload) = 0;
  // Calls `gone` on the main thread each time the page goes (reloaded, its web process ended, the window closed),
  // once that page's channels are closed. One observer: a later call replaces the earlier one. A host whose page
  // never goes never calls it.
  virtual void on_page_gone(std::function<void()> gone) { (void)gone; }
};

// One invocation as the shell delivers it. `payload` is the JSON text of the arguments object, or raw bytes when
// `bytes_payload` is set (every command that has arguments rejects those).
struct Invocation {
  std::string name;
  std::string payload;
  std::unique_ptr<Reply> reply;
  bool bytes_payload = false;
  PageId page = 0;  // the page that made the call
};

}  // namespace qm::seam
