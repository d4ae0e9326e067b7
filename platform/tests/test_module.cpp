// A library for the tests to load: one exported function, one that names
// the library's own folder as the library finds it, and the two
// registration entry points of a server, which write and remove one key of
// HKCR.
#include <cstring>
#include <string>

#include "platform/com_runtime/hresult.h"
#include "platform/export.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace reg = platform::registry;

TVK_EXPORT int TestModuleAnswer();
TVK_EXPORT void TestModuleFolder(char* folder, int size);
TVK_EXPORT HRESULT DllRegisterServer();
TVK_EXPORT HRESULT DllUnregisterServer();

TVK_EXPORT int TestModuleAnswer() { return 42; }

TVK_EXPORT void TestModuleFolder(char* folder, int size) {
  const std::string found = platform::ModuleDir(reinterpret_cast<const void*>(&TestModuleFolder));
  std::strncpy(folder, found.c_str(), static_cast<std::size_t>(size) - 1);
  folder[size - 1] = '\0';
}

TVK_EXPORT HRESULT DllRegisterServer() {
  return reg::SetValue(reg::Hive::ClassesRoot, "TuvakTestModule.Server", "", reg::Value::String("registered")) ? S_OK
                                                                                                               : E_FAIL;
}

TVK_EXPORT HRESULT DllUnregisterServer() {
  return reg::DeleteKey(reg::Hive::ClassesRoot, "TuvakTestModule.Server") ? S_OK : E_FAIL;
}
