#pragma once
// The base COM interfaces as C++ abstract classes: their virtual tables have
// the slot order of the Windows ones (IUnknown's three entries first).
#include <cstdint>

#include "platform/com_runtime/bstr.h"
#include "platform/com_runtime/guid.h"
#include "platform/com_runtime/hresult.h"

using ULONG = uint32_t;
using LONG = int32_t;
using DISPID = int32_t;
using BOOL = int32_t;

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID IID_IDispatch;
extern const IID IID_ISupportErrorInfo;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects die through Release, never delete
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// IDispatch keeps its four slots so that the methods of a dual interface sit
// where a Windows caller expects them. There is no type library and no
// VARIANT layer here: a caller finds a method's dispid by name and calls the
// virtual method itself.
struct ITypeInfo;
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, uint32_t lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, const OLECHAR** names, UINT count, uint32_t lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, uint32_t lcid, uint16_t flags, void* params, void* result,
                         void* exception, UINT* argError) = 0;

 protected:
  ~IDispatch() = default;
};

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};
