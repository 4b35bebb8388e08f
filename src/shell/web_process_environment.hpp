#pragma once
// What the program tells the web process through the environment it inherits: where it paints, and how much memory
// its JavaScript engine sizes the page's heap for.
//
// Painting: WebKit paints with Skia through GL; on a machine without a GPU, GL is Mesa's software rasteriser, and
// painting through it holds about 70 MB more in the web process at rest on the overview than Skia's own CPU painting,
// which WebKit offers for such machines. Compositing goes through GL either way.
//
// Heap: JavaScriptCore lets its heap double between two full collections until the heap is most of the memory it was
// sized for (80 %; then it grows by half up to 90 %, and by a quarter beyond), and sizes for the machine's memory. On a
// desktop with gigabytes of memory the table's replaced rows, which outlive the young generation's collections, pile
// up to gigabytes before a full collection frees them. Sized for the page's own budget, a table of 100,000 rows under
// churn is collected in full once its heap grew by a quarter, and the page at rest, far below, keeps the default.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::shell {

// The name WebKit reads in the web process: "1" paints on the CPU.
inline constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// The name JavaScriptCore reads at start: the memory in bytes it sizes its heap's growth for, instead of the machine's.
inline constexpr const char* heap_memory_variable = "JSC_forceRAMSize";
// The memory the page's heap is sized for.
inline constexpr std::uint64_t page_heap_memory = std::uint64_t{512} << 20;

// What the choices read and change, so that tests hand in their own machine.
struct WebProcessSeams {
  // The EGL extension text of each rendering device; none when the EGL library cannot list its devices.
  std::function<std::optional<std::vector<std::string>>()> device_extensions;
  // The machine's physical memory in bytes; none when it cannot be read.
  std::function<std::optional<std::uint64_t>()> physical_memory;
  std::function<const char*(const char*)> get_env;
  std::function<void(const char*, const char*)> set_env;
};

WebProcessSeams system_web_process_seams();

// Asks the web processes started from now on to paint on the CPU when every rendering device is a software one,
// unless the user set the variable already.
void paint_on_cpu_without_gpu(const WebProcessSeams& seams);

// Asks the JavaScript engines started from now on to size their heaps for `page_heap_memory`, or for the machine's
// memory where it is less, unless the user set the variable already.
void size_page_heap(const WebProcessSeams& seams);

// Both of the above. They change the environment: call it before any other thread runs.
void prepare_web_process_environment(const WebProcessSeams& seams = system_web_process_seams());

}  // namespace qm::shell
