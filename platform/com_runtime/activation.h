#pragma once
// Creating COM objects as a host does: ProgID to CLSID through HKCR, the
// class's InprocServer32 library loaded with dlopen, its DllGetClassObject
// asked for the class factory.
#include <cstdint>
#include <string>

#include "platform/com_runtime/interfaces.h"

namespace platform::com {

constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;

// HKCR\<progId>\CLSID. CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid);
// Loads the class's library (once per process) and asks it for the factory.
// REGDB_E_CLASSNOTREG when the class has no InprocServer32, CO_E_DLLNOTFOUND
// when its library does not load, CO_E_ERRORINDLL without the entry point.
// Run as root, E_ACCESSDENIED when another user may change the library, a
// folder on the way to it or a file beside it (root_loads.h): it is not
// loaded, and ActivationRefusal says why.
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID riid, void** ppv);
// Why the last activation of this thread that answered E_ACCESSDENIED
// refused the class's library (who may change what, and what to do; UTF-8).
std::string ActivationRefusal();
// Unloads the loaded libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Registers a server library as regsvr32 does: loads it (it stays mapped
// for the rest of the process) and calls its DllRegisterServer, or
// DllUnregisterServer when `unregister`. The entry point's result; CO_E_DLLNOTFOUND when the
// library does not load (the loader's reason in `*error`), E_ACCESSDENIED
// when root may not load it (the refusal in `*error`), CO_E_ERRORINDLL
// without the entry point. When the entry point fails, `*error` says why the
// registry store takes no change, when that is so (else it is empty).
HRESULT CallServerRegistration(const std::string& library, bool unregister, std::string* error = nullptr);

}  // namespace platform::com
