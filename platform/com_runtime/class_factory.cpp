/*
 * Answers requests for a module's class objects: finds the class in a table, wraps its creator
 * function in a new reference-counted factory and hands that out through QueryInterface. The
 * factory passes CreateInstance on to the creator, while LockServer moves the module-wide count
 * that CanUnloadNow tests.
 */
#include "platform/com_runtime/class_factory.h"

#include <new>

#include "platform/com_runtime/object.h"

namespace platform::com {
namespace {

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(CreatorFunction create) : create_(create) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    // Held in a local because count_ no longer exists after the delete.
    ULONG n = --count_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override { return create_(outer, riid, ppv); }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      Module::Lock();
    else
      Module::Unlock();
    return S_OK;
  }

 private:
  ~ClassFactory() = default;
  CreatorFunction create_;
  ULONG count_ = 0;
};

}  // namespace

HRESULT GetClassObject(const ClassEntry* table, size_t count, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (*table[i].clsid != clsid) continue;
    auto* factory = new (std::nothrow) ClassFactory(table[i].create);
    if (!factory) return E_OUTOFMEMORY;
    // The count starts at 0, so this reference keeps the factory alive during QueryInterface. On
    // success it goes 1, 2, then 1 after Release, which the caller owns; for an unsupported riid
    // it goes 1, then 0, and Release deletes the factory.
    factory->AddRef();
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() { return Module::LockCount() == 0 ? S_OK : S_FALSE; }

}  // namespace platform::com
