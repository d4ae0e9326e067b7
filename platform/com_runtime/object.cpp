#include "platform/com_runtime/object.h"

namespace platform::com {
namespace {
// Apartment-threaded objects: the host calls on one thread, no interlocking.
long g_locks = 0;
}  // namespace

void Module::Lock() { ++g_locks; }
void Module::Unlock() { --g_locks; }
long Module::LockCount() { return g_locks; }

}  // namespace platform::com
