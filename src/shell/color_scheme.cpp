#include "shell/color_scheme.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>

namespace qm::shell {
namespace {

constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";

// The portal's color-scheme value: 1 prefers dark, 2 prefers light, anything else states no preference.
std::optional<bool> portal_preference(GVariant* value) {
  // "Read" answers one more variant level than "ReadOne".
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<bool> dark;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    guint32 scheme = g_variant_get_uint32(value);
    if (scheme == 1) dark = true;
    else if (scheme == 2) dark = false;
  }
  if (value) g_variant_unref(value);
  return dark;
}

// Asking for the session bus without one would make GLib start a bus of its own on X11.
bool session_bus_available() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  g_autofree char* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  return g_file_test(socket, G_FILE_TEST_EXISTS);
}

}  // namespace

ColorScheme::ColorScheme() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  desktop_prefers_dark_ = dark;
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_gtk_theme_changed), this);
  if (session_bus_available()) {
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
                             "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                             "org.freedesktop.portal.Settings", nullptr,
                             reinterpret_cast<GAsyncReadyCallback>(on_portal_ready), this);
  }
  apply();
}

void ColorScheme::set_page_theme(PageTheme theme) {
  page_theme_ = theme;
  apply();
}

bool ColorScheme::gtk_theme_is_dark() const {
  g_autofree char* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  std::string_view theme = name ? name : "";
  if (theme.ends_with("-dark") || theme.ends_with(":dark")) return true;
  const char* forced = std::getenv("GTK_THEME");
  return forced && std::string_view(forced).ends_with(":dark");
}

// The web view reads "prefers-color-scheme" from GTK's prefer-dark setting and the theme's name, so the setting
// carries the page's choice, or the system's preference while the page follows it.
void ColorScheme::apply() {
  bool system_dark = portal_dark_.value_or(desktop_prefers_dark_ || gtk_theme_is_dark());
  bool dark = page_theme_ == PageTheme::follow_system ? system_dark : page_theme_ == PageTheme::dark;
  applying_ = true;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  applying_ = false;
}

void ColorScheme::on_gtk_theme_changed(void*, void*, ColorScheme* self) {
  if (!self->applying_) self->apply();
}

void ColorScheme::on_portal_ready(void*, void* result, ColorScheme* self) {
  g_autoptr(GError) error = nullptr;
  self->portal_ = g_dbus_proxy_new_for_bus_finish(static_cast<GAsyncResult*>(result), &error);
  if (!self->portal_) return;  // no portal: the GTK theme alone tells the preference
  g_signal_connect(self->portal_, "g-signal", G_CALLBACK(on_portal_signal), self);
  g_dbus_proxy_call(self->portal_, "ReadOne", g_variant_new("(ss)", appearance, color_scheme_key),
                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, reinterpret_cast<GAsyncReadyCallback>(on_portal_read), self);
}

void ColorScheme::on_portal_read(void* source, void* result, ColorScheme* self) {
  g_autoptr(GError) error = nullptr;
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), static_cast<GAsyncResult*>(result), &error);
  if (!reply) return;  // an older portal, or none answering: keep the GTK theme's word
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  self->portal_dark_ = portal_preference(value);
  self->apply();
}

void ColorScheme::on_portal_signal(GDBusProxy*, const char*, const char* signal, void* parameters, ColorScheme* self) {
  if (std::string_view(signal) != "SettingChanged") return;
  auto* args = static_cast<GVariant*>(parameters);
  if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(ssv)"))) return;
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(args, "(&s&sv)", &name_space, &key, &value);
  if (std::string_view(name_space) == appearance && std::string_view(key) == color_scheme_key) {
    self->portal_dark_ = portal_preference(value);
    self->apply();
  } else {
    g_variant_unref(value);
  }
}

}  // namespace qm::shell
