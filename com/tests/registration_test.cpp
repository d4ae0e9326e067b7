// The server library's entry points: registration into HKCR, the class
// factory, creation by ProgID and the unload answer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "com/ipharmecy.h"
#include "com/tests/console_harness.h"
#include "platform/com_runtime/activation.h"
#include "platform/registry.h"
#include "platform/testing/file_replacements.h"

namespace {
namespace reg = platform::registry;

// Every key and value below the given HKCR keys, as "path" and "path|name=text".
std::set<std::string> Dump(std::initializer_list<const char*> tops) {
  // Being a set, the result ignores the order in which the store lists keys, and two dumps compare
  // directly with ==.
  std::set<std::string> out;
  // A std::function, because the lambda calls itself and must have a name it can capture by
  // reference.
  std::function<void(const std::string&)> walk = [&](const std::string& path) {
    auto key = reg::Key::Open(reg::Hive::ClassesRoot, path);
    // A missing key contributes no entry, so a removed tree shows as absent from the set rather
    // than as a failure.
    if (!key) return;
    out.insert(path);
    // A key's default value has an empty name and so appears as "path|=text", the form used in the
    // expected sets below.
    for (const auto& [name, value] : key->Values()) out.insert(path + "|" + name + "=" + value.Text());
    auto subs = key->SubKeys();
    // The subkey names are already in subs, so the key is closed before going deeper. Nested
    // levels then hold no chain of open keys.
    key.reset();
    for (const auto& s : subs) walk(path + "\\" + s);
  };
  for (const char* t : tops) walk(t);
  return out;
}

// Loads the server library afresh for a test and calls its exports directly, while object creation
// goes through the runtime. The dlopen reference taken in SetUp keeps the function pointers valid
// even after the runtime drops its own reference in CoFreeUnusedLibraries.
class ServerLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    path = console_test::BinDir() + "libTuvakRxStandin.so";
    // RTLD_NOW makes an unresolved function fail here, with dlerror() to explain it, instead of in
    // the middle of a test. RTLD_LOCAL keeps the exports out of global lookup, so they are fetched
    // through the handle.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllUnregisterServer"));
    canUnloadNow = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
    // DllGetClassObject is only checked for being exported; the tests reach the class factory
    // through CoCreateInstance.
    ASSERT_TRUE(registerServer && unregisterServer && canUnloadNow && dlsym(handle, "DllGetClassObject"));
  }
  // GoogleTest builds a new fixture for each test, so each starts with its own world, whose
  // directory holds registry.json. As a member it exists before SetUp runs.
  platform::testing::TempWorld world;
  std::string path;
  void* handle = nullptr;
  HRESULT (*registerServer)() = nullptr;
  HRESULT (*unregisterServer)() = nullptr;
  HRESULT (*canUnloadNow)() = nullptr;
};

// Compares the full dump with an exact set, so a surplus key or value fails the test just as a
// missing one does.
TEST_F(ServerLibrary, RegistrationWritesAndRemovesExactlyItsKeys) {
  ASSERT_EQ(registerServer(), S_OK);
  const std::string cls = "CLSID\\{454CD8C1-29DA-43AB-AC34-10A51DAD1C66}";
  const std::set<std::string> expected = {
      "AppID",
      "AppID\\{C0F5878A-3D54-4DFA-BAEE-16133CD2C575}",
      "AppID\\{C0F5878A-3D54-4DFA-BAEE-16133CD2C575}|=TuvakRx",
      "AppID\\TuvakRx.DLL",
      "AppID\\TuvakRx.DLL|AppID={C0F5878A-3D54-4DFA-BAEE-16133CD2C575}",
      "TuvakRx.Pharmecy.1",
      "TuvakRx.Pharmecy.1|=Pharmecy Class",
      "TuvakRx.Pharmecy.1\\CLSID",
      "TuvakRx.Pharmecy.1\\CLSID|={454CD8C1-29DA-43AB-AC34-10A51DAD1C66}",
      "TuvakRx.Pharmecy",
      "TuvakRx.Pharmecy|=Pharmecy Class",
      "TuvakRx.Pharmecy\\CLSID",
      "TuvakRx.Pharmecy\\CLSID|={454CD8C1-29DA-43AB-AC34-10A51DAD1C66}",
      "TuvakRx.Pharmecy\\CurVer",
      "TuvakRx.Pharmecy\\CurVer|=TuvakRx.Pharmecy.1",
      "CLSID",
      cls,
      cls + "|=Pharmecy Class",
      cls + "|AppID={C0F5878A-3D54-4DFA-BAEE-16133CD2C575}",
      cls + "\\ProgID",
      cls + "\\ProgID|=TuvakRx.Pharmecy.1",
      cls + "\\VersionIndependentProgID",
      cls + "\\VersionIndependentProgID|=TuvakRx.Pharmecy",
      cls + "\\Programmable",
      cls + "\\InprocServer32",
      cls + "\\InprocServer32|=" + path,
      cls + "\\InprocServer32|ThreadingModel=Apartment",
      cls + "\\TypeLib",
      cls + "\\TypeLib|={2FB00DCA-A537-4EE2-929B-0EE2F4FF1C21}",
  };
  auto dumped = Dump({"AppID", "TuvakRx.Pharmecy.1", "TuvakRx.Pharmecy", "CLSID"});
  // The module path is the library's real path.
  std::set<std::string> normalised;
  // The library may register its path in another spelling than BinDir() gives. From
  // "...\InprocServer32|=/x/lib.so", p is the position of "|", and p + 2 starts the absolute path
  // "/x/lib.so". The entry is rewritten only if both paths resolve to the same file; otherwise it
  // stays as it is and the comparison shows it.
  for (auto s : dumped) {
    auto p = s.find("|=/");
    if (p != std::string::npos && s.find("InprocServer32") != std::string::npos) {
      char* real = realpath(s.substr(p + 2).c_str(), nullptr);
      char* want = realpath(path.c_str(), nullptr);
      if (real && want && std::string(real) == want) s = s.substr(0, p + 2) + path;
      // realpath with a null buffer allocates its result, which the caller must free; free accepts
      // the null of a failed lookup.
      free(real);
      free(want);
    }
    normalised.insert(s);
  }
  EXPECT_EQ(normalised, expected);
  // Registration and Dump must both have closed the keys they opened.
  EXPECT_EQ(reg::OpenKeyCount(), 0);

  ASSERT_EQ(unregisterServer(), S_OK);
  // The shared parents AppID and CLSID stay, because other servers register below them too; only
  // the library's own keys go.
  EXPECT_EQ(Dump({"AppID", "TuvakRx.Pharmecy.1", "TuvakRx.Pharmecy", "CLSID"}),
            (std::set<std::string>{"AppID", "CLSID"}));
}

// A registration, and its removal, is one change of the store: stopped
// part-way it cannot leave the class key without its server, its threading
// model or its type library.
TEST_F(ServerLibrary, RegistrationIsOneWriteOfTheStore) {
  const std::string cls = "CLSID\\{454CD8C1-29DA-43AB-AC34-10A51DAD1C66}";
  // An earlier registration of another library, with a key since dropped.
  ASSERT_EQ(registerServer(), S_OK);
  // Replaces the server path by a foreign one, so the later check on InprocServer32 passes only if
  // the second registration writes the value again.
  ASSERT_TRUE(reg::SetValue(reg::Hive::ClassesRoot, cls + "\\InprocServer32", "",
                            reg::Value::String("/opt/tuvak/1.00.0100/libTuvakRx.so")));
  // Registration does not write this key. Its absence afterwards shows that the class key is
  // replaced, not merged into.
  ASSERT_TRUE(reg::SetValue(reg::Hive::ClassesRoot, cls + "\\Stale", "", reg::Value::String("old")));

  // Created after the preparing writes, so that these do not count towards the single write
  // expected below.
  platform::testing::FileReplacements writes(world.dir() / "registry.json");
  ASSERT_EQ(registerServer(), S_OK);
  EXPECT_EQ(writes.Count(), 1);
  // Compares the files, not the texts, so another spelling of the library's path is accepted.
  EXPECT_TRUE(std::filesystem::equivalent(reg::GetValue(reg::Hive::ClassesRoot, cls + "\\InprocServer32", "")->Text(),
                                          path));
  EXPECT_EQ(reg::GetValue(reg::Hive::ClassesRoot, cls + "\\InprocServer32", "ThreadingModel")->Text(), "Apartment");
  EXPECT_EQ(reg::GetValue(reg::Hive::ClassesRoot, cls + "\\TypeLib", "")->Text(),
            "{2FB00DCA-A537-4EE2-929B-0EE2F4FF1C21}");
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, cls + "\\Stale"));

  ASSERT_EQ(unregisterServer(), S_OK);
  // The count runs on from the registration: one write for that and one for the removal.
  EXPECT_EQ(writes.Count(), 2);
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, cls));
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, "TuvakRx.Pharmecy"));
}

// A file size limit on the process for the scope: writes past it fail
// (EFBIG) instead of stopping the process.
class FileSizeLimit {
 public:
  // The order matters: the signal is ignored before the limit applies, and the destructor lifts
  // the limit before restoring the handler, so the limit is not in force with the signal's default
  // action. The hard limit is kept, since an unprivileged process could not raise it again.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  // A copy would restore the old limit when it is destroyed, ending the restriction early.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

// A registration that cannot be written whole (the store's new text is cut
// off by the file size limit) leaves the earlier registration whole, and
// the HIS can still make its object from it.
TEST_F(ServerLibrary, ARegistrationThatCannotBeWrittenLeavesTheEarlierOneWhole) {
  const std::string cls = "CLSID\\{454CD8C1-29DA-43AB-AC34-10A51DAD1C66}";
  const std::filesystem::path earlier = world.dir() / "a.so";  // a shorter path than the library's own
  // The link leads to the same library, so the earlier registration has a different, shorter path
  // and can still be loaded.
  std::filesystem::create_symlink(path, earlier);
  ASSERT_EQ(registerServer(), S_OK);
  ASSERT_TRUE(reg::SetValue(reg::Hive::ClassesRoot, cls + "\\InprocServer32", "",
                            reg::Value::String(earlier.string())));
  // Taken after the path was changed, since that state is the one that must survive.
  const auto before = Dump({"AppID", "TuvakRx.Pharmecy.1", "TuvakRx.Pharmecy", "CLSID"});
  {
    // Room for the store as it is, not for the new registration, which names
    // the longer path; a key-by-key registration would fail part-way.
    FileSizeLimit limit(std::filesystem::file_size(world.dir() / "registry.json"));
    EXPECT_EQ(registerServer(), SELFREG_E_CLASS);
  }
  EXPECT_EQ(Dump({"AppID", "TuvakRx.Pharmecy.1", "TuvakRx.Pharmecy", "CLSID"}), before);

  IPharmecy* pharmecy = nullptr;
  // The runtime finds the server through the registered link, which shows the surviving
  // registration to be usable and not just unchanged.
  ASSERT_EQ(platform::com::CoCreateInstance(CLSID_Pharmecy, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                            IID_IPharmecy, reinterpret_cast<void**>(&pharmecy)),
            S_OK);
  EXPECT_EQ(pharmecy->Release(), 0u);
  platform::com::CoFreeUnusedLibraries();
}

TEST_F(ServerLibrary, ObjectMadeFromProgIdKeepsTheLibraryLoaded) {
  ASSERT_EQ(registerServer(), S_OK);
  CLSID clsid;
  ASSERT_EQ(platform::com::CLSIDFromProgID(kPharmecyProgId, &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Pharmecy);
  // An unknown ProgID gives an error. The calls below use the constant CLSID_Pharmecy, so they
  // don't depend on what this lookup leaves in clsid.
  EXPECT_EQ(platform::com::CLSIDFromProgID(u"TuvakRx.Nothing", &clsid), CO_E_CLASSSTRING);

  IPharmecy* pharmecy = nullptr;
  ASSERT_EQ(platform::com::CoCreateInstance(CLSID_Pharmecy, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                            IID_IPharmecy, reinterpret_cast<void**>(&pharmecy)),
            S_OK);
  // The runtime loads the same file that the fixture has open, so both share one module and this
  // export sees the live object.
  EXPECT_EQ(canUnloadNow(), S_FALSE);

  ISupportErrorInfo* errorInfo = nullptr;
  ASSERT_EQ(pharmecy->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errorInfo)), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IPharmecy), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  // QueryInterface added a reference; it must be given back for the final Release below to reach
  // 0.
  errorInfo->Release();

  const OLECHAR* names[] = {u"gethisfinishednotice", u"HISFinishedNotice"};
  DISPID id = 0;
  // names + 1 passes only the second entry, which the interface knows as 25. The first entry,
  // passed alone below, is unknown to it.
  EXPECT_EQ(pharmecy->GetIDsOfNames(IID_IPharmecy, names + 1, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 25);
  EXPECT_EQ(pharmecy->GetIDsOfNames(IID_IPharmecy, names, 1, 0, &id), DISP_E_UNKNOWNNAME);

  EXPECT_EQ(pharmecy->Release(), 0u);
  // With its last object gone the library agrees to be unloaded, the counterpart of the S_FALSE
  // above.
  EXPECT_EQ(canUnloadNow(), S_OK);
  platform::com::CoFreeUnusedLibraries();
}

// Does not call registerServer, so the test's own registry has no class key to find. The out
// pointer must be null after the failure.
TEST_F(ServerLibrary, UnregisteredClassCannotBeCreated) {
  void* p = nullptr;
  EXPECT_EQ(platform::com::CoCreateInstance(CLSID_Pharmecy, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                            IID_IPharmecy, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
