#pragma once
// Where the web process paints the page. WebKit paints with Skia through GL; on a machine without a GPU, GL is
// Mesa's software rasteriser, and painting through it holds about 70 MB more in the web process at rest on the overview
// than Skia's own CPU painting, which WebKit offers for such machines. Compositing goes through GL either way.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::shell {

// The name WebKit reads in the web process: "1" paints on the CPU.
inline constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// What the choice reads and changes, so that tests hand in their own machine.
struct PaintingSeams {
  // The EGL extension text of each rendering device; none when the EGL library cannot list its devices.
  std::function<std::optional<std::vector<std::string>>()> device_extensions;
  std::function<const char*(const char*)> get_env;
  std::function<void(const char*, const char*)> set_env;
};

PaintingSeams system_painting_seams();

// Asks the web processes started from now on to paint on the CPU when every rendering device is a software one,
// unless the user set the variable already. It changes the environment: call it before any other thread runs.
void paint_on_cpu_without_gpu(const PaintingSeams& seams = system_painting_seams());

}  // namespace qm::shell
