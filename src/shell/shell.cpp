/*
 * Puts the embedded page in a GTK window and connects it to native code. GtkShell first gathers
 * the plugins, the setup hook and the command handler; run() hands them to one Application, which
 * builds the WebKit context and the page's scripts, opens the window unless a driver is to ask for
 * it, runs the hook and gives the handler to the bridge, all before the main loop starts. Messages
 * from the page arrive as a WebKit signal and go to the bridge. The signal callbacks share the
 * Application as a raw pointer, so it must outlive their connections. Destroying the window
 * detaches the bridge and the plugins and ends the loop.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "error/fatal.hpp"
#include "package/window_icons.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/automation.hpp"
#include "shell/bridge.hpp"
#include "shell/page_scripts.hpp"
#include "shell/plugins.hpp"
#include "shell/web_process_environment.hpp"

namespace qm::shell {
namespace {

// Members are constructed in the order of their declaration: `plugins_` takes a reference to
// `bridge_`, so the bridge must stay declared before it.
class Application {
 public:
  Application(const package::Context& context, std::vector<app::Plugin> plugins, app::SetupHook setup_hook,
              app::CommandHandler command_handler, std::vector<std::string> argv, bool automation)
      : context_(context),
        setup_hook_(std::move(setup_hook)),
        command_handler_(std::move(command_handler)),
        bridge_(context.origin),
        plugins_(context, bridge_, plugins, std::move(argv)),
        start_uri_(context.origin + "/") {
    web_context_ = create_web_context();
    // `plugins` is still whole here because `plugins_` was given a copy of it, not the vector
    // itself.
    content_manager_ = create_content_manager(plugins);
    if (automation) {
      bridge_.set_test_commands(automation_test_commands());
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
  }

  // The window "main" with a view of the page.
  WebKitWebView* open_window(bool controlled_by_automation) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The web context, the content manager and the automation flag can be set only while the view
    // is constructed, hence properties here instead of setters afterwards.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              content_manager_, "settings", settings, "is-controlled-by-automation",
                                              controlled_by_automation, nullptr));
    g_object_unref(settings);
    // Files dropped on the window are not opened as pages.
    gtk_drag_dest_unset(GTK_WIDGET(view));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), context_.window.title.c_str());
    gtk_window_set_role(GTK_WINDOW(window), context_.window.label.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), context_.window.width, context_.window.height);
    GdkGeometry geometry{};
    geometry.min_width = context_.window.min_width;
    geometry.min_height = context_.window.min_height;
    // GDK_HINT_MIN_SIZE makes GTK read the two minimum fields alone, so the zeros in the rest of
    // `geometry` set no limit.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // When the page closes itself, the swapped connection passes `window` to gtk_widget_destroy,
    // which leads on to on_window_destroyed.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);

    set_window_icons(GTK_WINDOW(window));
    window_ = GTK_WINDOW(window);
    // The plugins and the bridge learn of the window and the view before the load starts, so the
    // page's first message finds both in place.
    plugins_.set_window(window_);
    bridge_.attach(view, &plugins_);
    webkit_web_view_load_uri(view, start_uri_.c_str());
    gtk_widget_show_all(window);
    return view;
  }

  // Commands are served only once the hook has returned; it ends the process itself when set-up fails.
  void run_setup_hook() {
    // An empty hook is skipped. The handler is moved into the bridge on the next line, so this
    // method can run only once.
    if (setup_hook_) setup_hook_(bridge_);
    bridge_.set_dispatch(std::move(command_handler_));
  }

 private:
  // The window's icon at every embedded size; an image that cannot be read is left out.
  static void set_window_icons(GtkWindow* window) {
    GList* icons = nullptr;
    for (const package::IconImage& image : package::window_icons()) {
      g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      if (!loader || !gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr) ||
          !gdk_pixbuf_loader_close(loader, nullptr)) {
        continue;
      }
      // The loader owns the pixbuf and is freed at the end of this round; the extra reference
      // keeps the image alive for the list.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pixbuf));
    }
    gtk_window_set_icon_list(window, icons);
    // The window holds its own references by now, so the list is freed together with the ones
    // taken above.
    g_list_free_full(icons, g_object_unref);
  }

  // Keeps the web data apart for each application: the identifier "a.b" gives "a.b/webview" under
  // the user's data folder and "a.b" under the cache folder.
  WebKitWebContext* create_web_context() {
    g_autofree char* data_dir =
        g_build_filename(g_get_user_data_dir(), context_.identifier.c_str(), "webview", nullptr);
    g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), context_.identifier.c_str(), nullptr);
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Registered before any view exists, so that the first load already finds the scheme.
    register_asset_scheme(web_context, context_);
    return web_context;
  }

  WebKitUserContentManager* create_content_manager(const std::vector<app::Plugin>& plugins) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Scripts are added in the order of this list, with the bridge ahead of the plugin scripts.
    std::vector<std::string_view> scripts{bridge_script};
    auto enabled = [&](app::Plugin plugin) {
      return std::find(plugins.begin(), plugins.end(), plugin) != plugins.end();
    };
    if (enabled(app::Plugin::link_opener)) scripts.push_back(link_opener_script);
    // Declared outside the condition because `scripts` holds only views: the text must live until
    // the loop below has copied it.
    const std::string updater = updater_script(context_.update_service.has_value());
    if (enabled(app::Plugin::updater)) scripts.push_back(updater);
    for (std::string_view source : scripts) {
      std::string text(source);
      // Runs in the top frame alone, before the page's own scripts, so those find the bridge ready
      // and embedded frames do not get it.
      WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(manager, script);
      webkit_user_script_unref(script);
    }
    // Connected before the name is registered, so that no message can arrive without a listener.
    // The signal's detail and the registered name must stay the same.
    g_signal_connect(manager, "script-message-received::quillmarsh", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(manager, "quillmarsh");
    return manager;
  }

  bool same_origin(std::string_view uri) const { return uri.starts_with(start_uri_); }

  // The value is borrowed from `result`, which belongs to WebKit, so it must not be used after the
  // callback without a reference of its own.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, Application* self) {
    self->bridge_.on_message(webkit_javascript_result_get_js_value(result));
  }

  // Only our own pages load in the window; links elsewhere go through the link opener.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   Application* self) {
    // Requests for a new window are dropped whatever their address, even one of our own origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // FALSE leaves the other decisions, such as those on responses, to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A request without an address is refused like a foreign one.
    if (uri && self->same_origin(uri)) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Returning no view makes a script's attempt to open a window come to nothing.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // TRUE tells WebKit the request has been answered, so its default handler does not run.
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Walks a copy, because removing an item changes the menu's own list under the loop. The copy
    // is shallow: the items still belong to the menu.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
      auto* menu_item = static_cast<WebKitContextMenuItem*>(item->data);
      switch (webkit_context_menu_item_get_stock_action(menu_item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: webkit_context_menu_remove(menu, menu_item); break;
        default: break;
      }
    }
    g_list_free(items);
    // FALSE lets WebKit show the menu with the items that remain.
    return FALSE;
  }

  // The page's streams end with its web process; the window shows the page again in a new one.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        Application* self) {
    // The bridge drops the old page's state before the new load, so that nothing of it is carried
    // over to the new page.
    self->bridge_.page_changed();
    // A process that was ended on request through WebKit's API is not brought back.
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_load_uri(view, self->start_uri_.c_str());
  }

  // Clears the pointers to the view and the window before the loop ends, since both widgets are
  // going away; quitting then lets gtk_main return in run().
  static void on_window_destroyed(GtkWidget*, Application* self) {
    self->bridge_.page_changed();
    self->bridge_.attach(nullptr, &self->plugins_);
    self->plugins_.set_window(nullptr);
    self->window_ = nullptr;
    gtk_main_quit();
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Application* self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "quillmarsh");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  }

  // The driver's request for a view opens the window. WebKit expects a view created as controlled
  // by automation, hence `true`.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, Application* self) {
    return self->open_window(true);
  }

  // Only a reference: run() releases the context from its owner so that it stays valid.
  const package::Context& context_;
  app::SetupHook setup_hook_;
  // Held back here until run_setup_hook moves it to the bridge; empty afterwards.
  app::CommandHandler command_handler_;
  Bridge bridge_;
  Plugins plugins_;
  // The origin plus "/": both the first page to load and the prefix same_origin compares with.
  std::string start_uri_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  GtkWindow* window_ = nullptr;
};

}  // namespace

// Keeps the caller's pointers without copying the strings, so they must stay valid until run()
// reads them.
GtkShell::GtkShell(int argc, char** argv) : argc_(argc), argv_(argv) {
  // While the process has one thread: setenv is unsafe beside threads that may read the environment, and the web
  // process, started later, inherits it.
  prepare_web_process_environment();
}

void GtkShell::add_plugin(app::Plugin plugin) { plugins_.push_back(plugin); }

void GtkShell::set_setup_hook(app::SetupHook hook) { setup_hook_ = std::move(hook); }

void GtkShell::set_command_handler(app::CommandHandler handler) { command_handler_ = std::move(handler); }

// The context made here is of the one type that run() accepts.
std::unique_ptr<app::AppContext> GtkShell::build_context() {
  auto context = std::make_unique<PackageContext>();
  context->package = package::build_context();
  return context;
}

int GtkShell::run(std::unique_ptr<app::AppContext> context) {
  // The context, like the application, lives as long as the process.
  auto* package_context = dynamic_cast<PackageContext*>(context.release());
  // The cast also yields null when no context was passed, so that case ends here too.
  if (!package_context) fatal("Quillmarsh could not be run: the application context is not the package's");
  // Copied before gtk_init_check, which may remove the options it recognises from `argv_`; a
  // restart thus gets the full command line.
  std::vector<std::string> arguments(argv_, argv_ + argc_);
  // The search skips the program's own name, which requires at least one argument in `argv_`.
  bool automation = std::find(arguments.begin() + 1, arguments.end(), automation_flag) != arguments.end();
  if (!gtk_init_check(&argc_, &argv_)) fatal("Quillmarsh could not be run: no display to open the window on");

  // Lives as long as the process: nothing is torn down at exit.
  auto* application = new Application(package_context->package, plugins_, std::move(setup_hook_),
                                      std::move(command_handler_), std::move(arguments), automation);
  // Under WebKitWebDriver the driver asks for the window itself; closing it ends the program as always.
  if (!automation) application->open_window(false);
  // Runs before the main loop, which is what delivers the page's messages.
  application->run_setup_hook();
  gtk_main();
  return 0;
}

}  // namespace qm::shell
