// A desktop portal on a private session bus, for the window tests. It stands in for three of the desktop's services:
// - the appearance setting: it answers reads of "org.freedesktop.appearance" "color-scheme" and announces a change
//   for every number (0 no preference, 1 dark, 2 light) read from its standard input;
// - the file chooser: "choose PATH" on its input is the answer to the next request (the user picks PATH), "cancel"
//   makes it a cancelled one; every request is reported as a line "chooser TITLE" on its output;
// - the link opener: every link the program asks to open is reported as a line "open URI", and nothing is opened;
// - the proxy resolver, which GLib asks for every connection once it uses the portals: no proxy, ever.
// It ends when its standard input closes.
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static guint32 scheme;
static GDBusConnection* bus;
static char* next_choice;  // NULL: the next chooser request is cancelled

static const char introspection[] =
    "<node>"
    "<interface name='org.freedesktop.portal.Settings'>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface>"
    "<interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.portal.OpenURI'>"
    "<method name='OpenURI'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.portal.ProxyResolver'>"
    "<method name='Lookup'><arg type='s' direction='in'/><arg type='as' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "</node>";

static void report(const char* what, const char* text) {
  g_print("%s %s\n", what, text);
  fflush(stdout);
}

// The request object a caller listens on: its unique name without ":" and with "_" for ".", and its token.
static char* request_path(const char* sender, GVariant* options) {
  const char* token = "t";
  g_variant_lookup(options, "handle_token", "&s", &token);
  char* name = g_strdup(sender + 1);
  g_strdelimit(name, ".", '_');
  char* path = g_strdup_printf("/org/freedesktop/portal/desktop/request/%s/%s", name, token);
  g_free(name);
  return path;
}

static void respond(const char* sender, const char* path, guint32 response, GVariant* results) {
  g_dbus_connection_emit_signal(bus, sender, path, "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", response, results), NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
}

static void read_setting(GVariant* parameters, const char* method, GDBusMethodInvocation* invocation) {
  const char* name_space = NULL;
  const char* key = NULL;
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  if (g_strcmp0(name_space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(scheme);
  // The older "Read" wraps the value in one more variant.
  if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// Both requests take (parent window, text, options): the text is reported as `what`, the request object answered,
// and its response given at once. A chooser answers with the chosen file, or is cancelled when none is set.
static void answer_request(const char* what, const char* sender, GVariant* parameters,
                           GDBusMethodInvocation* invocation) {
  const char* text = NULL;
  GVariant* options = NULL;
  g_variant_get(parameters, "(&s&s@a{sv})", NULL, &text, &options);
  char* path = request_path(sender, options);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path));
  report(what, text);
  gboolean chooser = strcmp(what, "chooser") == 0;
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (chooser) {
    // The desktop's portal sends "uris" with every answer, an empty list when the user cancelled, and GTK 3 reads
    // the list without checking that it came: a cancel without it makes the program read an unset pointer.
    char* uri = next_choice ? g_filename_to_uri(next_choice, NULL, NULL) : NULL;
    const char* uris[] = {uri, NULL};
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, uri ? 1 : 0));
    g_free(uri);
  }
  respond(sender, path, chooser && !next_choice ? 1 : 0, g_variant_builder_end(&results));
  g_variant_unref(options);
  g_free(path);
}

static void on_call(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                    const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(interface, "org.freedesktop.portal.FileChooser") == 0) {
    answer_request("chooser", sender, parameters, invocation);
  } else if (g_strcmp0(interface, "org.freedesktop.portal.OpenURI") == 0) {
    answer_request("open", sender, parameters, invocation);
  } else if (g_strcmp0(interface, "org.freedesktop.portal.ProxyResolver") == 0) {
    const char* direct[] = {"direct://", NULL};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", direct));
  } else {
    read_setting(parameters, method, invocation);
  }
}

// Version 3 of the file chooser is the first that picks folders.
static GVariant* on_get_property(GDBusConnection* connection, const char* sender, const char* path,
                                 const char* interface, const char* property, GError** error, gpointer data) {
  return g_variant_new_uint32(3);
}

static void set_scheme(guint32 value) {
  scheme = value;
  g_dbus_connection_emit_signal(
      bus, NULL, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
}

static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer loop) {
  char* line = NULL;
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  g_strchomp(line);
  if (g_str_has_prefix(line, "choose ")) {
    g_free(next_choice);
    next_choice = g_strdup(line + strlen("choose "));
  } else if (strcmp(line, "cancel") == 0) {
    g_clear_pointer(&next_choice, g_free);
  } else {
    set_scheme((guint32)strtoul(line, NULL, 10));
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  scheme = argc > 1 ? (guint32)strtoul(argv[1], NULL, 10) : 0;
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    g_printerr("fake portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, on_get_property, NULL, {0}};
  for (int i = 0; node->interfaces[i]; i++) {
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[i], &vtable, NULL, NULL,
                                      NULL);
  }
  GVariant* owned =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
  if (!owned) {
    g_printerr("fake portal: %s\n", error->message);
    return 1;
  }
  g_variant_unref(owned);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input, loop);
  report("ready", "");
  g_main_loop_run(loop);
  return 0;
}
