/*
 * Runs paint_on_cpu_without_gpu against a made-up machine and checks what it leaves in one
 * environment variable. Each case fills a Machine with device extension strings and variables,
 * passes its seams to the function and reads the variable back from the map, so neither the real
 * graphics devices nor the process environment take part.
 */
#include "shell/painting.hpp"

#include <gtest/gtest.h>

#include <map>

namespace qm::shell {
namespace {

// Each constant is one device's extension list, names separated by spaces. Only this one contains
// the software device name as a whole word.
constexpr const char* software = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
constexpr const char* gpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
constexpr const char* other_vendor_gpu = "EGL_NV_device_cuda EGL_EXT_device_drm";

// A machine with the given devices and environment; what was set is read back from `environment`.
struct Machine {
  // No value means the devices could not be listed, while an empty vector means the listing worked
  // and found none.
  std::optional<std::vector<std::string>> devices;
  std::map<std::string, std::string> environment;

  // The callbacks capture this machine by pointer, so it must outlive the returned seams.
  PaintingSeams seams() {
    return PaintingSeams{
        .device_extensions = [this] { return devices; },
        .get_env = [this](const char* name) -> const char* {
          // Looking up with find keeps a read from creating the variable; null stands for unset,
          // as with getenv.
          auto it = environment.find(name);
          return it == environment.end() ? nullptr : it->second.c_str();
        },
        .set_env = [this](const char* name, const char* value) { environment[name] = value; },
    };
  }
};

TEST(Painting, OnTheCpuOnlyWhenEveryDeviceIsASoftwareRasteriserAndTheUserChoseNothing) {
  const struct {
    const char* description;
    std::optional<std::vector<std::string>> devices;
    std::map<std::string, std::string> environment;
    // No value here means the variable must stay unset, which differs from the empty string in the
    // last row.
    std::optional<std::string> expected;
  } cases[] = {
      {"only the software rasteriser", std::vector<std::string>{software}, {}, "1"},
      {"a GPU beside the software rasteriser", std::vector<std::string>{software, gpu}, {}, std::nullopt},
      {"another vendor's GPU", std::vector<std::string>{software, other_vendor_gpu}, {}, std::nullopt},
      {"a name that only starts like the software one",
       std::vector<std::string>{"EGL_MESA_device_software_x EGL_EXT_device_drm"}, {}, std::nullopt},
      {"devices that cannot be listed", std::nullopt, {}, std::nullopt},
      {"no device at all", std::vector<std::string>{}, {}, std::nullopt},
      {"the user asked for GPU painting", std::vector<std::string>{software}, {{cpu_painting_variable, "0"}}, "0"},
      {"the user set it empty", std::vector<std::string>{software}, {{cpu_painting_variable, ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    Machine machine{c.devices, c.environment};
    paint_on_cpu_without_gpu(machine.seams());
    auto it = machine.environment.find(cpu_painting_variable);
    std::optional<std::string> value;
    if (it != machine.environment.end()) value = it->second;
    EXPECT_EQ(value, c.expected);
  }
}

}  // namespace
}  // namespace qm::shell
