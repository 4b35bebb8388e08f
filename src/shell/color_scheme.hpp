#pragma once
// Mirrors the desktop's colour-scheme preference into the window, so that the page's "prefers-color-scheme"
// follows the system while its theme is "auto", and the native frame follows the page's own choice otherwise.
// The preference comes from the desktop portal's appearance setting when a session bus offers it, else from the
// GTK theme the desktop set (a dark theme, or the prefer-dark setting); both are watched for changes.
#include <optional>

typedef struct _GDBusProxy GDBusProxy;

namespace qm::shell {

enum class PageTheme { follow_system, light, dark };

class ColorScheme {
 public:
  ColorScheme();
  ColorScheme(const ColorScheme&) = delete;
  ColorScheme& operator=(const ColorScheme&) = delete;

  // Main thread. The page's theme ("plugin:window|set_theme").
  void set_page_theme(PageTheme theme);

 private:
  static void on_gtk_theme_changed(void* settings, void* spec, ColorScheme* self);
  static void on_portal_ready(void* source, void* result, ColorScheme* self);
  static void on_portal_read(void* source, void* result, ColorScheme* self);
  static void on_portal_signal(GDBusProxy* proxy, const char* sender, const char* signal, void* parameters,
                               ColorScheme* self);

  void apply();
  bool gtk_theme_is_dark() const;

  PageTheme page_theme_ = PageTheme::follow_system;
  // The portal's answer: dark, light, or nothing when it states no preference or is not there.
  std::optional<bool> portal_dark_;
  // The desktop's own GTK setting, read before this class ever changed it.
  bool desktop_prefers_dark_ = false;
  bool applying_ = false;
  GDBusProxy* portal_ = nullptr;
};

}  // namespace qm::shell
