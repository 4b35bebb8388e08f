/*
 * Checks the two decisions that prepare the environment of the web process: whether the page
 * paints on the CPU and how much memory its heap is sized for. A Machine supplies devices, memory
 * and variables through callbacks and records what is set in its own map, so the real machine has
 * no influence. The first test calls the painting step alone; the second calls
 * prepare_web_process_environment and also checks that sizing the heap leaves painting untouched.
 */
#include "shell/web_process_environment.hpp"

#include <gtest/gtest.h>

#include <map>

namespace qm::shell {
namespace {

// One string per device, extension names separated by spaces. A device counts as software by a
// whole name: the case with EGL_MESA_device_software_x must not match.
constexpr const char* software = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
constexpr const char* gpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
constexpr const char* other_vendor_gpu = "EGL_NV_device_cuda EGL_EXT_device_drm";

// A machine with the given devices, memory and environment; what was set is read back from `environment`.
struct Machine {
  // No value stands for a failed listing and an empty vector for a machine without devices;
  // neither may turn on CPU painting.
  std::optional<std::vector<std::string>> devices;
  std::map<std::string, std::string> environment;
  // In bytes; no value means the size could not be read.
  std::optional<std::uint64_t> memory;

  // The callbacks point back to this machine, so it has to stay alive and in place while they are
  // used.
  WebProcessSeams seams() {
    return WebProcessSeams{
        .device_extensions = [this] { return devices; },
        .physical_memory = [this] { return memory; },
        .get_env = [this](const char* name) -> const char* {
          // A read through operator[] would insert an empty entry, and the variable would then
          // look as if the user had set it.
          auto it = environment.find(name);
          return it == environment.end() ? nullptr : it->second.c_str();
        },
        .set_env = [this](const char* name, const char* value) { environment[name] = value; },
    };
  }
};

TEST(WebProcessEnvironment, PaintsOnTheCpuOnlyWhenEveryDeviceIsASoftwareRasteriserAndTheUserChoseNothing) {
  const struct {
    const char* description;
    std::optional<std::vector<std::string>> devices;
    std::map<std::string, std::string> environment;
    std::optional<std::string> expected;
  } cases[] = {
      {"only the software rasteriser", std::vector<std::string>{software}, {}, "1"},
      {"a GPU beside the software rasteriser", std::vector<std::string>{software, gpu}, {}, std::nullopt},
      {"another vendor's GPU", std::vector<std::string>{software, other_vendor_gpu}, {}, std::nullopt},
      {"a name that only starts like the software one",
       std::vector<std::string>{"EGL_MESA_device_software_x EGL_EXT_device_drm"},
       {},
       std::nullopt},
      {"devices that cannot be listed", std::nullopt, {}, std::nullopt},
      {"no device at all", std::vector<std::string>{}, {}, std::nullopt},
      {"the user asked for GPU painting", std::vector<std::string>{software}, {{cpu_painting_variable, "0"}}, "0"},
      {"the user set it empty", std::vector<std::string>{software}, {{cpu_painting_variable, ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    Machine machine{c.devices, c.environment, std::nullopt};
    paint_on_cpu_without_gpu(machine.seams());
    // Searching the map tells an unset variable from an empty one, which the last row needs: a
    // user's empty value must survive as it is.
    auto it = machine.environment.find(cpu_painting_variable);
    std::optional<std::string> value;
    if (it != machine.environment.end()) value = it->second;
    EXPECT_EQ(value, c.expected);
  }
}

TEST(WebProcessEnvironment, SizesThePageHeapForAtMostTheMachinesMemoryUnlessTheUserChoseASize) {
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  // The expected size is the smaller of page_heap_memory and the machine's memory. With 256 << 20
  // bytes the variable becomes 268435456; with 24 GiB, or with unreadable memory, it is
  // page_heap_memory. A size already in the environment is kept.
  const struct {
    const char* description;
    std::optional<std::uint64_t> memory;
    std::map<std::string, std::string> environment;
    std::string expected;
  } cases[] = {
      {"a desktop with more memory than the page's size", 24 * gib, {}, std::to_string(page_heap_memory)},
      {"a machine with less memory than that", 256 << 20, {}, std::to_string(256 << 20)},
      {"memory that cannot be read", std::nullopt, {}, std::to_string(page_heap_memory)},
      {"the user's own size", 24 * gib, {{heap_memory_variable, "8589934592"}}, "8589934592"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    Machine machine{std::vector<std::string>{}, c.environment, c.memory};
    prepare_web_process_environment(machine.seams());
    // If the variable was not set, operator[] yields an empty string, which matches none of the
    // expected sizes.
    EXPECT_EQ(machine.environment[heap_memory_variable], c.expected);
    // The heap's size leaves where the page paints alone: a machine without devices keeps WebKit's default.
    EXPECT_FALSE(machine.environment.contains(cpu_painting_variable));
  }
}

}  // namespace
}  // namespace qm::shell
