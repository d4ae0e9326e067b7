// his-console: a HIS on the command line. It creates the settlement object
// by its ProgID through the registry, as a HIS does, calls methods by name and
// prints every answer as UTF-8.
//
//   his-console [--register LIB] [--unregister LIB] STEP...
//   his-console [--register LIB] [--unregister LIB] [--cpu KITFILE] --steps -
//   STEP: new                      a further object (the first is made before the first call)
//         <Method> [ARG...]        one argument per [in] BSTR of the method:
//                                  @FILE  the text of a UTF-8 file
//                                  -      a null BSTR
//                                  TEXT   the text itself
// Documents are printed after a line "== <Method>"; value methods print their
// value and ErrMsg. Exit status: 0 when every call returned S_OK and no
// answer was a failure document (<state success="false">), 1 when a call
// failed so (the later steps still run), 2 for a step that cannot be run (an
// unknown method, missing arguments): the steps given on the command line
// are all checked before the first is run.
//
// With "--steps -" the steps come from standard input, one a line, the method
// and its arguments separated by tabs, and each is run as soon as its line is
// read; after each answer a line "-- <Method> <milliseconds> ms" follows and
// the output is flushed. A HIS script can so take a trade number from one
// answer into a later call.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "com/ipharmecy.h"
#include "platform/codepage.h"
#include "platform/com_runtime/activation.h"
#include "platform/com_runtime/bstr.h"

using platform::com::Bstr;

namespace {

// The file of the kit's CPU counter; empty unless measuring.
std::string g_kitCpuFile;

int64_t ProcessCpuUs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * int64_t{1000000} + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

int64_t KitCpuUs() {
  uint64_t ns = 0;
  const int fd = open(g_kitCpuFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (pread(fd, &ns, sizeof ns, 0) != static_cast<ssize_t>(sizeof ns)) ns = 0;
    close(fd);
  }
  return static_cast<int64_t>(ns / 1000);
}

// With --cpu: the CPU time of the last call into the object, and the kit's
// share of it. Only the call itself: reading the arguments and printing the
// answer are the HIS's own work.
struct CallCpu {
  int64_t cpuUs = 0, kitUs = 0;
};
CallCpu g_lastCall;

template <class F>
HRESULT Measured(F call) {
  if (g_kitCpuFile.empty()) return call();
  const int64_t kitBefore = KitCpuUs();
  const int64_t cpuBefore = ProcessCpuUs();
  HRESULT hr = call();
  g_lastCall.cpuUs = ProcessCpuUs() - cpuBefore;
  g_lastCall.kitUs = KitCpuUs() - kitBefore;
  return hr;
}

struct Args {
  std::vector<Bstr> in;
};

using Caller = std::function<HRESULT(IPharmecy*, Args&, std::ostream&)>;

void PrintDocument(std::ostream& out, const Bstr& doc) {
  if (doc.IsNull())
    out << "(null)\n";
  else
    out << platform::Utf16ToUtf8(doc.Text()) << "\n";
}

// A document method with n [in] BSTRs and one [out] BSTR.
// A document answering the HIS that the call failed.
bool IsFailureDocument(const Bstr& doc) {
  return !doc.IsNull() && platform::Utf16ToUtf8(doc.Text()).find("<state success=\"false\"") != std::string::npos;
}

// A call that returned S_OK with a failure document counts as failed: S_FALSE.
template <class F>
std::pair<int, Caller> Doc(int inputs, F call) {
  return {inputs, [call](IPharmecy* p, Args& a, std::ostream& out) {
            Bstr result;
            HRESULT hr = Measured([&] { return call(p, a, result.Out()); });
            PrintDocument(out, result);
            if (hr == S_OK && IsFailureDocument(result)) return S_FALSE;
            return hr;
          }};
}

const std::map<std::string, std::pair<int, Caller>>& Methods() {
  static const std::map<std::string, std::pair<int, Caller>> methods = {
      {"Open", Doc(0, [](IPharmecy* p, Args&, BSTR* o) { return p->Open(o); })},
      {"Close", Doc(0, [](IPharmecy* p, Args&, BSTR* o) { return p->Close(o); })},
      {"GetCardInfo", Doc(0, [](IPharmecy* p, Args&, BSTR* o) { return p->GetCardInfo(o); })},
      {"InitPB6Env", {0, [](IPharmecy* p, Args&, std::ostream&) { return Measured([&] { return p->InitPB6Env(); }); }}},
      {"RefundmentDivide_Drugstore",
       Doc(2, [](IPharmecy* p, Args& a, BSTR* o) { return p->RefundmentDivide_Drugstore(a.in[0].get(), a.in[1].get(), o); })},
      {"TuvakReceipt_Drugstore", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->TuvakReceipt_Drugstore(a.in[0].get(), o); })},
      {"GetPersonInfo_Drugstore", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->GetPersonInfo_Drugstore(a.in[0].get(), o); })},
      {"Divide_Drugstore", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->Divide_Drugstore(a.in[0].get(), o); })},
      {"Trade_Drugstore", Doc(0, [](IPharmecy* p, Args&, BSTR* o) { return p->Trade_Drugstore(o); })},
      {"CommitTradeState_Drugstore",
       Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->CommitTradeState_Drugstore(a.in[0].get(), o); })},
      {"GetExRxInfo", Doc(0, [](IPharmecy* p, Args&, BSTR* o) { return p->GetExRxInfo(o); })},
      {"CardInsertState", {0, [](IPharmecy* p, Args&, std::ostream& out) {
                             int value = -99;  // what the HIS passes in, so an untouched value shows
                             Bstr msg;
                             HRESULT hr = Measured([&] { return p->CardInsertState(&value, msg.Out()); });
                             out << "iResult: " << value << "\nErrMsg: ";
                             PrintDocument(out, msg);
                             return hr;
                           }}},
      {"GetDevIdAfterOpen", {0, [](IPharmecy* p, Args&, std::ostream& out) {
                               LONG value = -99;
                               Bstr msg;
                               HRESULT hr = Measured([&] { return p->GetDevIdAfterOpen(&value, msg.Out()); });
                               out << "lDevId: " << value << "\nErrMsg: ";
                               PrintDocument(out, msg);
                               return hr;
                             }}},
      {"GetDrugStoreID", {0, [](IPharmecy* p, Args&, std::ostream& out) {
                            Bstr id, msg;
                            HRESULT hr = Measured([&] { return p->GetDrugStoreID(id.Out(), msg.Out()); });
                            out << "DrugStoreID: ";
                            PrintDocument(out, id);
                            out << "ErrMsg: ";
                            PrintDocument(out, msg);
                            return hr;
                          }}},
      {"GetPersonClass_Multimedia", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->GetPersonClass_Multimedia(a.in[0].get(), o); })},
      {"GetPersonInfoNation_Multimedia",
       Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->GetPersonInfoNation_Multimedia(a.in[0].get(), o); })},
      {"DivideNation", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->DivideNation(a.in[0].get(), o); })},
      {"TradeNation", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->TradeNation(a.in[0].get(), o); })},
      {"TuvakReceiptNation", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->TuvakReceiptNation(a.in[0].get(), o); })},
      {"RefundmentTradeAllNation",
       Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->RefundmentTradeAllNation(a.in[0].get(), o); })},
      {"TradeCheckNation", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->TradeCheckNation(a.in[0].get(), o); })},
      {"CommitTradeStateNation", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->CommitTradeStateNation(a.in[0].get(), o); })},
      {"EXDivideNation", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->EXDivideNation(a.in[0].get(), o); })},
      {"GetPersonInfo_DSMultimedia",
       Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->GetPersonInfo_DSMultimedia(a.in[0].get(), o); })},
      {"HISFinishedNotice", Doc(1, [](IPharmecy* p, Args& a, BSTR* o) { return p->HISFinishedNotice(a.in[0].get(), o); })},
  };
  return methods;
}

bool ReadArgument(const std::string& arg, Bstr& out) {
  if (arg == "-") {
    out = Bstr();
    return true;
  }
  if (!arg.empty() && arg[0] == '@') {
    std::ifstream in(arg.substr(1), std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = Bstr(platform::Utf8ToUtf16(text.str()));
    return true;
  }
  out = Bstr(platform::Utf8ToUtf16(arg));
  return true;
}

// Calls DllRegisterServer or DllUnregisterServer of a server library.
bool CallRegistration(const std::string& library, const char* entry) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::cerr << "his-console: cannot load " << library << ": " << dlerror() << "\n";
    return false;
  }
  auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(handle, entry));
  HRESULT hr = fn ? fn() : E_FAIL;
  if (hr != S_OK) std::cerr << "his-console: " << entry << " failed (0x" << std::hex << static_cast<uint32_t>(hr) << std::dec << ")\n";
  return hr == S_OK;
}

struct Objects {
  std::vector<IPharmecy*> all;
  ~Objects() {
    for (auto* p : all) p->Release();
  }
  IPharmecy* Create() {
    CLSID clsid;
    HRESULT hr = platform::com::CLSIDFromProgID(kPharmecyProgId, &clsid);
    IPharmecy* p = nullptr;
    if (SUCCEEDED(hr))
      hr = platform::com::CoCreateInstance(clsid, nullptr, platform::com::CLSCTX_INPROC_SERVER, IID_IPharmecy,
                                           reinterpret_cast<void**>(&p));
    if (FAILED(hr)) {
      std::cerr << "his-console: cannot create TuvakRx.Pharmecy (0x" << std::hex << static_cast<uint32_t>(hr)
                << std::dec << ")\n";
      return nullptr;
    }
    all.push_back(p);
    return p;
  }
};

int Usage() {
  std::cerr << "usage: his-console [--register LIB] [--unregister LIB] STEP...\n"
               "       his-console [--register LIB] [--unregister LIB] [--cpu KITFILE] --steps -\n"
               "  STEP: new | <Method> [@FILE | - | TEXT]...\n"
               "exit status: 0 all calls succeeded; 1 a call failed (COM error or a failure\n"
               "  document); 2 a step cannot be run (unknown method, missing arguments)\n";
  return 2;
}

// Whether the steps name known methods with their arguments, before any runs.
bool CheckSteps(const std::vector<std::string>& words, size_t i) {
  while (i < words.size()) {
    const std::string& step = words[i++];
    if (step == "new") continue;
    auto m = Methods().find(step);
    if (m == Methods().end()) {
      std::cerr << "his-console: unknown method " << step << "\n";
      return false;
    }
    if (words.size() - i < static_cast<size_t>(m->second.first)) {
      std::cerr << "his-console: " << step << " needs " << m->second.first << " argument(s)\n";
      return false;
    }
    i += m->second.first;
  }
  return true;
}

// Runs one step: "new" or a method with its arguments. Returns false when the
// step cannot be run at all (exit status in `status`).
class Runner {
 public:
  bool Run(const std::vector<std::string>& words, size_t& i, bool timed, int& status) {
    const std::string& step = words[i++];
    if (step == "new") {
      if (!(current_ = objects_.Create())) return (status = 1), false;
      return true;
    }
    auto m = Methods().find(step);
    if (m == Methods().end()) {
      std::cerr << "his-console: unknown method " << step << "\n";
      return (status = 2), false;
    }
    Args a;
    a.in.resize(m->second.first);
    for (auto& b : a.in) {
      if (i >= words.size() || !ReadArgument(words[i], b)) {
        std::cerr << "his-console: " << step << " needs " << m->second.first << " readable argument(s)\n";
        return (status = 2), false;
      }
      ++i;
    }
    if (!current_ && !(current_ = objects_.Create())) return (status = 1), false;
    std::cout << "== " << step << "\n";
    const bool measure = !g_kitCpuFile.empty();
    g_lastCall = CallCpu();
    const auto start = std::chrono::steady_clock::now();
    HRESULT hr = m->second.second(current_, a, std::cout);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (hr == S_FALSE) {
      status = 1;  // the failure document says why
    } else if (hr != S_OK) {
      std::cout << "HRESULT 0x" << std::hex << static_cast<uint32_t>(hr) << std::dec << "\n";
      status = 1;
    }
    if (timed) {
      std::cout << "-- " << step << " " << elapsed << " ms";
      if (measure) std::cout << " cpu " << g_lastCall.cpuUs << " us kit " << g_lastCall.kitUs << " us";
      std::cout << std::endl;
    }
    return true;
  }

 private:
  Objects objects_;
  IPharmecy* current_ = nullptr;
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    words.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  bool fromInput = false;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    if (i + 1 >= args.size()) return Usage();
    if (args[i] == "--register") {
      if (!CallRegistration(args[i + 1], "DllRegisterServer")) return 1;
    } else if (args[i] == "--unregister") {
      if (!CallRegistration(args[i + 1], "DllUnregisterServer")) return 1;
    } else if (args[i] == "--cpu") {
      g_kitCpuFile = args[i + 1];
    } else if (args[i] == "--steps" && args[i + 1] == "-") {
      fromInput = true;
    } else {
      return Usage();
    }
  }
  int status = 0;
  {
    Runner runner;
    if (fromInput) {
      for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> words = SplitTabs(line);
        size_t w = 0;
        if (!runner.Run(words, w, true, status)) return status;
        if (w != words.size()) {
          std::cerr << "his-console: too many arguments for " << words[0] << "\n";
          return 2;
        }
      }
    } else {
      if (!CheckSteps(args, i)) return Usage();
      while (i < args.size())
        if (!runner.Run(args, i, false, status)) return status;
    }
  }
  std::cout.flush();
  return status;
}
