// Linked into every test program. The drivers read their profiles through the installer
// library, which they load and unload; the installer caches what it read in memory of its
// own. Under a Driver Manager the installer stays loaded for the life of the process; the
// tests load drivers without one, so they keep it loaded the same way, and that memory stays
// reachable when a driver goes.
#include <dlfcn.h>

namespace {
void* const installer = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
} // namespace
