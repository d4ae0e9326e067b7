#pragma once
// Reference-counted COM objects for the single-threaded apartment model: the
// count is a plain integer (calls arrive one at a time on the host's thread).
//
// A class T derives from its interfaces and from ObjectRoot and offers
//   void* InterfaceFor(REFIID riid);   // its interfaces other than IUnknown, or null
// and, if it needs them, FinalConstruct()/FinalRelease(). ComObject<T> adds
// IUnknown, the module lock and aggregation: an aggregated object delegates
// its IUnknown to the outer object and hands the outer its own inner one.
#include <new>

#include "platform/com_runtime/interfaces.h"

namespace platform::com {

// The count of live objects and server locks of this module; the library may
// be unloaded when it is zero.
class Module {
 public:
  static void Lock();
  static void Unlock();
  static long LockCount();
};

class ObjectRoot {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
};

template <class T>
class ComObject final : public T {
 public:
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregating outer object may only ask for the inner IUnknown.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* obj = new (std::nothrow) ComObject(outer);
    if (!obj) return E_OUTOFMEMORY;
    obj->inner_.AddRef();  // keeps the object alive through FinalConstruct
    HRESULT hr;
    try {
      hr = obj->FinalConstruct();
    } catch (...) {
      hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) hr = obj->inner_.QueryInterface(riid, ppv);
    obj->inner_.Release();
    return hr;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return controlling_->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return controlling_->AddRef(); }
  ULONG Release() override { return controlling_->Release(); }

 private:
  // The object's own IUnknown: identity, the real count and the interface map.
  struct Inner final : IUnknown {
    ComObject* self;
    ULONG count = 0;
    explicit Inner(ComObject* s) : self(s) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        ++count;
        return S_OK;
      }
      *ppv = self->InterfaceFor(riid);
      if (!*ppv) return E_NOINTERFACE;
      // The interface's own AddRef: the outer object's count when aggregated.
      self->AddRef();
      return S_OK;
    }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override {
      ULONG n = --count;
      if (n == 0) {
        count = 1;  // a stray AddRef/Release in the destructor must not re-enter
        delete self;
      }
      return n;
    }
  };

  explicit ComObject(IUnknown* outer) : inner_(this), controlling_(outer ? outer : &inner_) { Module::Lock(); }
  ~ComObject() {
    try {
      this->FinalRelease();
    } catch (...) {
    }
    Module::Unlock();
  }

  Inner inner_;
  IUnknown* controlling_;
};

}  // namespace platform::com
