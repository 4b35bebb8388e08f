/*
 * Decides how the web process paints and how large its JavaScript heap may grow, and passes both
 * choices on as environment variables. Each choice goes through the seams: it leaves a variable
 * that is already set alone, asks about the machine, then writes. The default seams answer from
 * EGL, sysconf and the process environment.
 */
#include "shell/web_process_environment.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace qm::shell {
namespace {

// Whether the space-separated extension list names `extension` (a whole name, not a prefix of a longer one).
bool lists_extension(const std::string& extensions, std::string_view extension) {
  std::istringstream names(extensions);
  std::string name;
  while (names >> name) {
    if (name == extension) return true;
  }
  return false;
}

// Mesa marks its software rasteriser with this device extension; a GPU's device never carries it.
bool is_software_device(const std::string& extensions) {
  return lists_extension(extensions, "EGL_MESA_device_software");
}

// No value means the devices cannot be listed, while an empty list means EGL found none.
std::optional<std::vector<std::string>> egl_device_extensions() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !lists_extension(client, "EGL_EXT_device_enumeration") ||
      !lists_extension(client, "EGL_EXT_device_query")) {
    return std::nullopt;
  }
  // Extension functions are looked up by name at run time, and the lookup can come back empty.
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !query_string) return std::nullopt;
  EGLint count = 0;
  // The first call only counts the devices; the second fills the array and sets `count` to the
  // number it stored.
  if (!query_devices(0, nullptr, &count) || count < 0) return std::nullopt;
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (count > 0 && !query_devices(count, devices.data(), &count)) return std::nullopt;
  std::vector<std::string> extensions;
  for (EGLint i = 0; i < count; ++i) {
    const char* text = query_string(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS);
    // A device without readable text keeps its place: leaving it out could make the remaining ones
    // look all software.
    extensions.emplace_back(text ? text : "");
  }
  return extensions;
}

// sysconf reports failure as -1, which the check catches. Both factors are widened before
// multiplying: 4,194,304 pages of 4,096 bytes give 17,179,869,184.
std::optional<std::uint64_t> physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

// The final 0 in setenv keeps a value that already exists.
WebProcessSeams system_web_process_seams() {
  return WebProcessSeams{
      .device_extensions = egl_device_extensions,
      .physical_memory = physical_memory,
      .get_env = [](const char* name) -> const char* { return std::getenv(name); },
      .set_env = [](const char* name, const char* value) { setenv(name, value, 0); },
  };
}

void paint_on_cpu_without_gpu(const WebProcessSeams& seams) {
  if (seams.get_env(cpu_painting_variable)) return;  // the user's own choice
  // A machine whose devices cannot be listed, or that lists none, keeps WebKit's default.
  const std::optional<std::vector<std::string>> devices = seams.device_extensions();
  // The test for an empty list is needed because all_of is true for one.
  if (!devices || devices->empty() || !std::all_of(devices->begin(), devices->end(), is_software_device)) return;
  seams.set_env(cpu_painting_variable, "1");
}

void size_page_heap(const WebProcessSeams& seams) {
  if (seams.get_env(heap_memory_variable)) return;  // the user's own choice
  std::uint64_t memory = page_heap_memory;
  // With 8 GiB the limit stays 536,870,912; with 256 MiB it drops to 268,435,456. An unreadable
  // size keeps the default.
  if (const std::optional<std::uint64_t> machine = seams.physical_memory()) memory = std::min(memory, *machine);
  seams.set_env(heap_memory_variable, std::to_string(memory).c_str());
}

void prepare_web_process_environment(const WebProcessSeams& seams) {
  paint_on_cpu_without_gpu(seams);
  size_page_heap(seams);
}

}  // namespace qm::shell
