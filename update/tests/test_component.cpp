// A component as a release carries one: registering it notes that it ran in
// the file TUVAK_TEST_REGISTERED names, and, when TUVAK_TEST_CLASS names a
// ProgID, registers a class as a COM server's registration does: the ProgID
// and a second one (the ProgID and ".2") lead to the class
// TUVAK_TEST_CLSID ("new" when unset), whose server is this library's own
// file by its resolved path. With TUVAK_TEST_REGISTRATION_FAILS set it fails
// after it wrote all that.
#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry.h"

extern "C" __attribute__((visibility("default"))) int DllRegisterServer();

int DllRegisterServer() {
  if (const char* marker = std::getenv("TUVAK_TEST_REGISTERED")) {
    if (std::FILE* f = std::fopen(marker, "a")) {
      std::fputs("registered\n", f);
      std::fclose(f);
    }
  }
  if (const char* name = std::getenv("TUVAK_TEST_CLASS")) {
    namespace reg = platform::registry;
    const std::string progId(name);
    const char* clsidSet = std::getenv("TUVAK_TEST_CLSID");
    const std::string clsid = clsidSet ? clsidSet : "new";
    Dl_info self{};
    char resolved[PATH_MAX];
    const bool named = dladdr(reinterpret_cast<void*>(&DllRegisterServer), &self) != 0 && self.dli_fname &&
                       realpath(self.dli_fname, resolved);
    if (!named ||
        !reg::Change([&](reg::Edit& edit) {
          edit.SetValue(reg::Hive::ClassesRoot, progId + "\\CLSID", "", reg::Value::String(clsid));
          edit.SetValue(reg::Hive::ClassesRoot, progId + ".2\\CLSID", "", reg::Value::String(clsid));
          edit.SetValue(reg::Hive::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32", "",
                        reg::Value::String(resolved));
          return true;
        }))
      return -1;  // a failure HRESULT
    if (std::getenv("TUVAK_TEST_REGISTRATION_FAILS")) return -1;
  }
  return 0;
}
