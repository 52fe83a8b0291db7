// Linked into every unit test. The Vulkan loader unloads the driver's library
// when the last instance is destroyed, while memory that the driver keeps in
// its own globals is still referenced from there. LeakSanitizer then finds
// the references gone and reports the driver's memory as a direct leak of an
// "<unknown module>", which no suppression can name. Keeping the driver mapped
// until the process ends leaves those references visible, so only leaks of
// our own code are reported. The tests run on Mesa's software device, which
// scripts/install-deps.sh installs.
#include <dlfcn.h>

namespace {
struct KeepVulkanDriverMapped {
    KeepVulkanDriverMapped() { dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE); }
};
const KeepVulkanDriverMapped keepVulkanDriverMapped;
}  // namespace
