#include "platform/com_runtime/activation.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/shared_library.h"

namespace platform::com {
namespace {
namespace reg = platform::registry;

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT (*)();
using RegistrationFn = HRESULT (*)();

// Loaded server libraries by path, as the host's COM runtime keeps them.
std::map<std::string, std::unique_ptr<SharedLibrary>>& Loaded() {
  static std::map<std::string, std::unique_ptr<SharedLibrary>> libraries;
  return libraries;
}

thread_local std::string lastRefusal;

const SharedLibrary* Load(const std::string& path, bool& refused) {
  auto& loaded = Loaded();
  auto it = loaded.find(path);
  if (it != loaded.end()) return it->second.get();
  std::string why;
  auto library = SharedLibrary::Open(path, &why, &refused);
  if (refused) lastRefusal = why;
  if (!library) return nullptr;
  return loaded.emplace(path, std::move(library)).first->second.get();
}

}  // namespace

HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  std::string name = Utf16ToNarrow(std::u16string_view(progId));
  if (name.empty() || name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  auto value = reg::GetValue(reg::Hive::ClassesRoot, name + "\\CLSID", "");
  if (!value) return CO_E_CLASSSTRING;
  auto guid = GuidFromString(value->Text());
  if (!guid) return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  auto server = reg::GetValue(reg::Hive::ClassesRoot, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "");
  if (!server || server->Text().empty()) return REGDB_E_CLASSNOTREG;
  bool refused = false;
  const SharedLibrary* library = Load(server->Text(), refused);
  if (refused) return E_ACCESSDENIED;
  if (!library) return CO_E_DLLNOTFOUND;
  auto get = library->Function<GetClassObjectFn>("DllGetClassObject");
  if (!get) return CO_E_ERRORINDLL;
  return get(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

HRESULT CallServerRegistration(const std::string& library, bool unregister, std::string* error) {
  // The server stays mapped for the rest of the process, as a host that
  // registered it and makes its objects next expects: its libraries' state
  // is not dropped while the process runs.
  bool refused = false;
  void* handle = OpenLibrary(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE, error, &refused);
  if (!handle) return refused ? E_ACCESSDENIED : CO_E_DLLNOTFOUND;
  auto entry = reinterpret_cast<RegistrationFn>(dlsym(handle, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
  const HRESULT result = entry ? entry() : CO_E_ERRORINDLL;
  dlclose(handle);
  // The server wrote through its own copy of the store's code, and its
  // result says only that it failed: why the store takes no change is
  // asked of the store itself.
  if (entry && FAILED(result) && error) *error = reg::WhyNoChangeCanBeWritten();
  return result;
}

std::string ActivationRefusal() { return lastRefusal; }

void CoFreeUnusedLibraries() {
  auto& loaded = Loaded();
  for (auto it = loaded.begin(); it != loaded.end();) {
    auto canUnload = it->second->Function<CanUnloadNowFn>("DllCanUnloadNow");
    if (canUnload && canUnload() == S_OK) {
      it = loaded.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace platform::com
