// The four entry points of the in-process server libTuvakRx.so.
#include "com/ipharmecy.h"
#include "com/pharmecy.h"
#include "com/registration.h"
#include "com/tuvak_rx.h"
#include "platform/com_runtime/class_factory.h"
#include "platform/paths.h"

namespace {
// DllGetClassObject passes the count 1 by hand, so a second entry needs that number raised too.
const platform::com::ClassEntry kClasses[] = {{&CLSID_Pharmecy, &CPharmecy::CreateInstance}};
}  // namespace

TVK_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  try {
    return platform::com::GetClassObject(kClasses, 1, rclsid, riid, ppv);
  } catch (...) {
    // Exceptions must not cross this boundary: a COM caller understands only an HRESULT.
    return E_UNEXPECTED;
  }
}

TVK_EXPORT HRESULT DllCanUnloadNow() { return platform::com::CanUnloadNow(); }

TVK_EXPORT HRESULT DllRegisterServer() {
  try {
    // The function's own address lies inside this library, which is how the path to register is
    // found.
    std::string modulePath = platform::ModulePath(reinterpret_cast<const void*>(&DllRegisterServer));
    if (modulePath.empty()) return SELFREG_E_CLASS;
    return platform::com::RegisterScript(PharmecyScripts(modulePath)) ? S_OK : SELFREG_E_CLASS;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

TVK_EXPORT HRESULT DllUnregisterServer() {
  try {
    // Removal works with an empty module path, so it need not look the file up.
    return platform::com::UnregisterScript(PharmecyScripts(std::string())) ? S_OK : SELFREG_E_CLASS;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
