#pragma once
// The class factory and the module-side halves of DllGetClassObject and
// DllCanUnloadNow over a table of the module's creatable classes.
#include <cstddef>

#include "platform/com_runtime/interfaces.h"

namespace platform::com {

using CreatorFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

struct ClassEntry {
  const CLSID* clsid;
  CreatorFunction create;
};

// Hands out a new class factory for the class `clsid` of the table.
HRESULT GetClassObject(const ClassEntry* table, size_t count, REFCLSID clsid, REFIID riid, void** ppv);
// S_OK when no object and no server lock of the module remain, else S_FALSE.
HRESULT CanUnloadNow();

}  // namespace platform::com
