/*
 * Carries out the page's "plugin:" commands. Plugins::invoke checks the permission, parses the
 * arguments and then picks a branch by name, which answers at once, hands the reply to the core
 * through the bridge, or leaves it to a later GTK or GIO callback. In the last case the reply
 * travels as a raw pointer in the callback's user data, and the callback takes it back into a
 * unique_ptr before answering. Results and errors both reach the page as JSON text, so plain
 * strings go through json_text first.
 */
#include "shell/plugins.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>

#include "platform/process_start.hpp"
#include "shell/bridge.hpp"

namespace qm::shell {
namespace json = boost::json;

namespace {

// Adds the quotes and escapes, since a reply's text is placed unchanged into the batch that the
// page parses; a bare word there would break the parsing of the whole batch.
std::string json_text(std::string_view text) { return json::serialize(json::string(text)); }

void reject_text(seam::Reply& reply, std::string_view text) { reply.reject(json_text(text)); }

// The arguments object, or a rejection already given.
std::optional<json::object> parse_args(std::string_view name, std::string_view args, seam::Reply& reply) {
  boost::system::error_code error;
  // The overload with an error code reports bad JSON through it instead of throwing.
  json::value value = json::parse(args, error);
  if (error || !value.is_object()) {
    reject_text(reply, "invalid arguments for " + std::string(name));
    return std::nullopt;
  }
  return std::move(value.as_object());
}

// Gives null both for a missing member and for one that is not a string, so callers need one
// check.
const json::string* string_member(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  return value ? value->if_string() : nullptr;
}

// Boost.JSON stores a number as signed, unsigned or double depending on its text, so all three are
// accepted when the value is a whole number from zero up. 7 and 7.0 both give 7, while -1, 7.5 and
// "7" give none.
std::optional<std::uint64_t> id_member(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  if (!value) return std::nullopt;
  if (value->is_uint64()) return value->as_uint64();
  if (value->is_int64() && value->as_int64() >= 0) return static_cast<std::uint64_t>(value->as_int64());
  if (value->is_double()) {
    double d = value->as_double();
    // The bound is 2^53, up to which a double holds every whole number exactly. It is tested
    // before the cast, because casting a double outside the integer's range is undefined.
    if (d >= 0 && d <= 9007199254740992.0 && d == static_cast<double>(static_cast<std::uint64_t>(d))) {
      return static_cast<std::uint64_t>(d);
    }
  }
  return std::nullopt;
}

// Event names are short words; anything else is refused before it is stored.
bool valid_event_name(std::string_view name) {
  return !name.empty() && name.size() <= 128 && std::all_of(name.begin(), name.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// The display name is valid UTF-8 whatever bytes the file name holds, which JSON text requires.
std::string path_text(const char* path) {
  g_autofree char* text = g_filename_display_name(path);
  return text;
}

// Lives on the heap from the moment the dialog is shown until its response arrives.
struct DialogCall {
  std::unique_ptr<seam::Reply> reply;
  bool multiple;
};

void on_dialog_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
  // Stays null when the user cancels. On acceptance the page gets an array if it asked for several
  // files, even for a single pick, and otherwise one string.
  json::value result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json::array paths;
    for (GSList* item = files; item; item = item->next) paths.emplace_back(path_text(static_cast<char*>(item->data)));
    // GTK hands over both the list and its strings; path_text has copied them by now.
    g_slist_free_full(files, g_free);
    if (call->multiple) result = std::move(paths);
    else if (!paths.empty()) result = paths.front();
  }
  call->reply->resolve(json::serialize(result));
  // Drops the reference that creating the chooser gave us; nothing else here releases it.
  g_object_unref(dialog);
}

// The new process leads a session of its own, so that it outlives this one and whatever started it.
void start_own_session(gpointer) { setsid(); }

void on_uri_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<seam::Reply> reply(static_cast<seam::Reply*>(data));
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) reply->resolve("null");
  else reject_text(*reply, error->message);
}

}  // namespace

bool url_permitted(std::span<const std::string_view> scopes, std::string_view url) {
  // Without the cast, bytes of non-ASCII UTF-8 text would be negative where char is signed and
  // would count as control characters.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return false;
  }
  return std::any_of(scopes.begin(), scopes.end(), [&](std::string_view scope) { return url.starts_with(scope); });
}

Plugins::Plugins(const package::Context& context, Bridge& bridge, std::vector<app::Plugin> enabled,
                 std::vector<std::string> argv)
    : context_(context), bridge_(bridge), enabled_(std::move(enabled)), argv_(std::move(argv)) {}

void Plugins::set_window(GtkWindow* window) { window_ = window; }

// Starts the new process first and quits only if that worked, so a failed start leaves the running
// program open with a rejection for the page.
void Plugins::restart(std::unique_ptr<seam::Reply> reply) {
  // The file the program was started from: after an update it holds the new program (the running one's own image
  // is the replaced file by then).
  const std::filesystem::path& executable = platform::running_executable();
  if (executable.empty()) return reject_text(*reply, "restart failed: the running program's file cannot be found");
  std::vector<char*> args;
  std::string program = executable.string();
  args.push_back(program.data());
  // Starts at 1 because the executable's path has taken the place of the original first argument.
  // The pointers refer to `program` and `argv_`, which both outlive the spawn call.
  for (std::size_t i = 1; i < argv_.size(); ++i) args.push_back(argv_[i].data());
  args.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, start_own_session, nullptr, nullptr, &error)) {
    return reject_text(*reply, std::string("restart failed: ") + error->message);
  }
  reply->resolve("null");
  // Leaves as closing the window does, once the answer is on its way.
  if (!window_) return gtk_main_quit();
  // Destroying the window is put off to an idle callback, so that this call can return first. The
  // extra reference keeps the pointer valid if the window is closed in the meantime, and the
  // callback gives it back.
  g_idle_add(
      [](gpointer window) {
        gtk_widget_destroy(GTK_WIDGET(window));
        g_object_unref(window);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window_));
}

// Two conditions must hold: the exact command is listed in the context, and its plugin is enabled.
// A listed "plugin:dialog|open" is still refused when app::Plugin::dialogs is not among the
// enabled ones.
bool Plugins::permitted(std::string_view name) const {
  const auto& listed = context_.permitted_commands;
  if (std::find(listed.begin(), listed.end(), name) == listed.end()) return false;
  auto enabled = [&](app::Plugin plugin) {
    return std::find(enabled_.begin(), enabled_.end(), plugin) != enabled_.end();
  };
  if (name.starts_with("plugin:opener|")) return enabled(app::Plugin::link_opener);
  if (name.starts_with("plugin:dialog|")) return enabled(app::Plugin::dialogs);
  if (name.starts_with("plugin:updater|")) return enabled(app::Plugin::updater);
  if (name.starts_with("plugin:process|")) return enabled(app::Plugin::process);
  return true;  // the shell's own modules: app, event, window
}

// Owns the reply from here on; a branch must answer it or move it on exactly once. The permission
// check comes before parsing, so a refused command's arguments are not looked at.
void Plugins::invoke(std::string_view name, std::string_view args, std::unique_ptr<seam::Reply> reply,
                     seam::PageId page) {
  if (!permitted(name)) {
    reject_text(*reply, std::string(name) + " not allowed");
    return;
  }
  auto parsed = parse_args(name, args, *reply);
  if (!parsed) return;
  const json::object& a = *parsed;

  if (name == "plugin:app|version") {
    reply->resolve(json_text(context_.version));
  } else if (name == "plugin:updater|check" || name == "plugin:updater|download_and_install") {
    // The network, the signature check and the file replacement are the core's work.
    seam::Invocation invocation{std::string(name), std::string(args), std::move(reply), false, page};
    // The reply now belongs to the invocation, so the refusal has to go through it; `reply` itself
    // is empty.
    if (!bridge_.forward_to_core(invocation)) reject_text(*invocation.reply, "the updater is not ready yet");
  } else if (name == "plugin:event|listen") {
    const json::string* event = string_member(a, "event");
    auto handler = id_member(a, "handler");
    if (!event || !valid_event_name(*event) || !handler) return reject_text(*reply, "invalid event listener");
    // The page gets the listener's id as a JSON number and sends it back as "eventId" to unlisten.
    reply->resolve(std::to_string(bridge_.listen(std::string(*event), *handler)));
  } else if (name == "plugin:event|unlisten") {
    const json::string* event = string_member(a, "event");
    auto event_id = id_member(a, "eventId");
    if (!event || !event_id) return reject_text(*reply, "invalid event listener");
    bridge_.unlisten(*event, *event_id);
    reply->resolve("null");
  } else if (name == "plugin:opener|open_url") {
    const json::string* url = string_member(a, "url");
    if (!url) return reject_text(*reply, "open_url needs a url");
    const json::value* with = a.if_contains("with");
    // Opening with a named program would let the page choose what runs; only the system's handler is used.
    if (with && !with->is_null()) return reject_text(*reply, "opening a url with a named program is not allowed");
    if (!url_permitted(context_.opener_scopes, *url)) {
      return reject_text(*reply, "not allowed to open " + std::string(*url));
    }
    // Ownership passes to on_uri_launched, which answers once the system reports the outcome.
    g_app_info_launch_default_for_uri_async(url->c_str(), nullptr, nullptr, on_uri_launched, reply.release());
  } else if (name == "plugin:dialog|open") {
    const json::value* options_value = a.if_contains("options");
    // Missing options, or options that are not an object, count as empty, so the dialog opens with
    // its defaults.
    json::object options = options_value && options_value->is_object() ? options_value->as_object() : json::object{};
    const json::string* title = string_member(options, "title");
    const json::value* directory = options.if_contains("directory");
    const json::value* multiple = options.if_contains("multiple");
    const json::string* default_path = string_member(options, "defaultPath");
    bool pick_folder = directory && directory->is_bool() && directory->as_bool();
    bool pick_many = multiple && multiple->is_bool() && multiple->as_bool();
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title ? title->c_str() : (pick_folder ? "Open Folder" : "Open File"), window_,
        pick_folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), pick_many);
    if (default_path) {
      // An existing directory is opened as the starting folder; any other path is taken as a file
      // to preselect.
      if (g_file_test(default_path->c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), default_path->c_str());
      } else {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), default_path->c_str());
      }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The answer comes later from on_dialog_response; showing the dialog does not block.
    // `pick_many` is kept because the response handler needs it to shape the result.
    auto* call = new DialogCall{std::move(reply), pick_many};
    g_signal_connect(chooser, "response", G_CALLBACK(on_dialog_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  } else if (name == "plugin:window|set_theme") {
    const json::value* value = a.if_contains("value");
    PageTheme theme = PageTheme::follow_system;  // null: follow the system again
    if (value && value->is_string() && value->as_string() == "dark") theme = PageTheme::dark;
    else if (value && value->is_string() && value->as_string() == "light") theme = PageTheme::light;
    else if (value && !value->is_null()) return reject_text(*reply, "unknown theme " + json::serialize(*value));
    color_scheme_.set_page_theme(theme);
    reply->resolve("null");
  } else if (name == "plugin:window|start_dragging") {
    if (!window_) return reject_text(*reply, "no window");
    // The command carries no pointer event, so the pointer's current screen position is asked from
    // GDK to start the drag, with button 1 assumed to be the one held.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
    reply->resolve("null");
  } else if (name == "plugin:window|internal_toggle_maximize") {
    if (!window_) return reject_text(*reply, "no window");
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
    reply->resolve("null");
  } else if (name == "plugin:process|restart") {
    restart(std::move(reply));
  } else {
    // Reached by a command that passed the permission check but has no branch above; the page sees
    // the same text as for a refused one.
    reject_text(*reply, std::string(name) + " not allowed");
  }
}

}  // namespace qm::shell
