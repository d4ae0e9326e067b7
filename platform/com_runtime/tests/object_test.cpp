/*
 * Runs a small COM class through its whole life: creation by ComObject, reference counting,
 * aggregation under an outer object, and creation through a class factory found in a class table.
 * Counter supplies the hooks and the interface lookup, and ComObject supplies the IUnknown methods
 * around it. The module's lock state, seen through CanUnloadNow, is shared by the tests, so each
 * one must give back its objects and server locks before it ends.
 */
#include "platform/com_runtime/object.h"

#include <gtest/gtest.h>

#include "platform/com_runtime/class_factory.h"

namespace {
using namespace platform::com;

const IID IID_ICounter = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID CLSID_Counter = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

struct ICounter : IUnknown {
  virtual int Next() = 0;

 protected:
  ~ICounter() = default;
};

int g_finalReleases = 0;
bool g_failConstruct = false;

class Counter : public ICounter, public ObjectRoot {
 public:
  HRESULT FinalConstruct() { return g_failConstruct ? E_FAIL : S_OK; }
  void FinalRelease() { ++g_finalReleases; }
  // The cast picks the ICounter base explicitly, because a void pointer loses the type and could
  // not be adjusted later.
  void* InterfaceFor(REFIID riid) { return riid == IID_ICounter ? static_cast<ICounter*>(this) : nullptr; }
  int Next() override { return ++n_; }

 protected:
  ~Counter() = default;

 private:
  int n_ = 0;
};

const ClassEntry kTable[] = {{&CLSID_Counter, &ComObject<Counter>::CreateInstance}};

// An outer object that aggregates a Counter and exposes its ICounter.
struct Outer final : IUnknown {
  ULONG count = 1;
  IUnknown* inner = nullptr;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    // inner must hold the Counter's own IUnknown, since a delegating one would send the query
    // straight back here without end.
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++count; }
  // Does not delete at zero, as the outer object lives on the test's stack.
  ULONG Release() override { return --count; }
};

TEST(ComObject, CountsReferencesAndLocksModuleWhileAlive) {
  g_finalReleases = 0;
  ASSERT_EQ(CanUnloadNow(), S_OK);
  ICounter* c = nullptr;
  ASSERT_EQ(ComObject<Counter>::CreateInstance(nullptr, IID_ICounter, reinterpret_cast<void**>(&c)), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(c->Next(), 1);
  IUnknown* unk = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(c->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // Two references are held, c and unk, so the first release leaves 1 and the second ends the
  // object.
  EXPECT_EQ(unk->Release(), 1u);
  EXPECT_EQ(c->Release(), 0u);
  EXPECT_EQ(g_finalReleases, 1);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST(ComObject, FailedFinalConstructGivesNoObjectAndLeavesModuleUnlocked) {
  g_failConstruct = true;
  void* p = nullptr;
  EXPECT_EQ(ComObject<Counter>::CreateInstance(nullptr, IID_ICounter, &p), E_FAIL);
  g_failConstruct = false;
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST(ComObject, AggregatedObjectDelegatesToOuter) {
  Outer outer;
  void* p = nullptr;
  // With an outer object, creation may ask only for IUnknown, the interface through which the
  // outer controls the inner one.
  EXPECT_EQ(ComObject<Counter>::CreateInstance(&outer, IID_ICounter, &p), CLASS_E_NOAGGREGATION);
  ASSERT_EQ(ComObject<Counter>::CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  ICounter* c = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_ICounter, reinterpret_cast<void**>(&c)), S_OK);
  EXPECT_EQ(outer.count, 2u);  // the interface's AddRef went to the outer object
  IUnknown* viaInner = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaInner)), S_OK);
  EXPECT_EQ(viaInner, &outer);  // identity is the outer's
  // The outer's count went from 1 to 2 to 3 with the two queries and drops back to 1 here; the
  // inner object keeps its own count of 1 until the last release.
  c->Release();
  viaInner->Release();
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST(ClassFactory, CreatesRegisteredClassAndHonoursServerLocks) {
  IClassFactory* f = nullptr;
  const CLSID other = {1, 2, 3, {0}};
  void* p = nullptr;
  EXPECT_EQ(GetClassObject(kTable, 1, other, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(GetClassObject(kTable, 1, CLSID_Counter, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  ASSERT_EQ(f->LockServer(1), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  ICounter* c = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_ICounter, reinterpret_cast<void**>(&c)), S_OK);
  f->Release();
  EXPECT_EQ(c->Next(), 1);
  c->Release();
  // The object and the factory are released, so only the server lock holds the module.
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  // The lock outlives the factory, as a host's server lock does.
  ASSERT_EQ(GetClassObject(kTable, 1, CLSID_Counter, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  f->LockServer(0);
  f->Release();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST(Guid, TextFormRoundTrips) {
  auto g = GuidFromString("{454cd8c1-29da-43ab-ac34-10a51dad1c66}");
  ASSERT_TRUE(g);
  EXPECT_EQ(GuidToString(*g), "{454CD8C1-29DA-43AB-AC34-10A51DAD1C66}");
  // Refused in turn: a text without braces, one whose last digit G is not hexadecimal, and one
  // with a 0 where the first hyphen belongs.
  EXPECT_FALSE(GuidFromString("454CD8C1-29DA-43AB-AC34-10A51DAD1C66"));
  EXPECT_FALSE(GuidFromString("{454CD8C1-29DA-43AB-AC34-10A51DAD1C6G}"));
  EXPECT_FALSE(GuidFromString("{454CD8C1029DA-43AB-AC34-10A51DAD1C66}"));
}

}  // namespace
