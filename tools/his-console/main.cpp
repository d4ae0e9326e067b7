// his-console: a HIS on the command line. It creates the settlement object
// by its ProgID through the registry, as a HIS does, calls methods by name and
// prints every answer as UTF-8.
//
//   his-console [--register LIB] [--unregister LIB] STEP...
//   his-console [--register LIB] [--unregister LIB] [--cpu KITFILE] --steps FILE|-
//   STEP: new                      a further object (the first is made before the first call)
//         <Method> [ARG...]        one argument per [in] BSTR of the method:
//                                  @FILE  the text of a UTF-8 file (an empty
//                                         file is an empty text)
//                                  -      a null BSTR
//                                  TEXT   the text itself
// Documents are printed after a line "== <Method>", with an XML declaration
// that names the UTF-8 they are printed in; value methods print their value
// and ErrMsg. Exit status: 0 when every call returned S_OK and no answer was
// a failure document (<state success="false">), 1 when a call failed so (the
// later steps still run), 2 for a step that cannot be run (an unknown method,
// a missing or an extra argument, a file that cannot be read). The steps
// given on the command line are all checked before the first is run; there
// an argument that is a step word (a method name or "new") counts as a
// missing argument, as in "Open Divide_Drugstore Close".
//
// With "--steps FILE" (or "-" for standard input) the steps come one a line,
// the method and its arguments separated by tabs (a line whose words are
// separated by spaces is refused as an unknown method, with that said);
// blank lines and lines starting with "#" are skipped. Each line is checked
// and run as soon as it is read; after each answer a line
// "-- <Method> <milliseconds> ms" follows and the output is flushed. A HIS script can so take a trade number from one
// answer into a later call.
//
// Whenever his-console stops before the end of its steps, it first calls
// Close on every object whose devices an Open opened and no Close closed
// since, so that the card reader and the PIN pad are not left open.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com/ipharmecy.h"
#include "platform/codepage.h"
#include "platform/com_runtime/activation.h"
#include "platform/com_runtime/bstr.h"
#include "platform/program_usage.h"
#include "platform/registry.h"
#include "platform/regular_file.h"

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

// The answer as printed: UTF-8, so a declaration naming the BSTR's UTF-16
// is made to name UTF-8, or no XML tool would read the printed text.
std::string AsPrinted(const std::u16string& text) {
  std::string out = platform::Utf16ToUtf8(text);
  if (out.rfind("<?xml", 0) != 0) return out;
  const size_t end = out.find("?>");
  const size_t name = out.find("encoding", 5);
  if (end == std::string::npos || name == std::string::npos || name > end) return out;
  const size_t open = out.find_first_of("\"'", name);
  if (open == std::string::npos || open > end) return out;
  const size_t close = out.find(out[open], open + 1);
  if (close == std::string::npos || close > end) return out;
  return out.replace(open + 1, close - open - 1, "UTF-8");
}

void PrintDocument(std::ostream& out, const Bstr& doc) {
  if (doc.IsNull())
    out << "(null)\n";
  else
    out << AsPrinted(doc.Text()) << "\n";
}

// A document answering the HIS that the call failed.
bool IsFailureDocument(const Bstr& doc) {
  return !doc.IsNull() && platform::Utf16ToUtf8(doc.Text()).find("<state success=\"false\"") != std::string::npos;
}

// A document method with n [in] BSTRs and one [out] BSTR. A call that
// returned S_OK with a failure document counts as failed: S_FALSE.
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

// A step checked and ready to run: "new", or a method with its arguments read.
struct Step {
  std::string name;
  const std::pair<int, Caller>* method = nullptr;  // null for "new"
  Args args;
};

bool IsStepWord(const std::string& word) { return word == "new" || Methods().count(word) != 0; }

// One argument as the method gets it. False, with the reason in `why`, when
// its file cannot be read; an empty file is an empty text, not a null BSTR.
bool ReadArgument(const std::string& arg, Bstr& out, std::string& why) {
  if (arg == "-") {
    out = Bstr();
    return true;
  }
  if (!arg.empty() && arg[0] == '@') {
    // Read to its end, so a folder (which opens) or a read error is told
    // apart from an empty file.
    const platform::FileDescriptor file(open(arg.c_str() + 1, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!file || !platform::ReadAll(file.get(), text)) {
      why = std::strerror(errno);
      return false;
    }
    out = Bstr(platform::Utf8ToUtf16(text));
    return true;
  }
  out = Bstr(platform::Utf8ToUtf16(arg));
  return true;
}

// Says that a step cannot run because its method is unknown. A name with a
// blank in it is most likely a method and its arguments run together.
void SayUnknownMethod(const std::string& name, const std::string& where, bool fromLine) {
  std::cerr << "his-console: " << where << "unknown method " << name;
  if (name.find_first_of(" \t") != std::string::npos) {
    if (fromLine)
      std::cerr << " (in a steps line the arguments follow the method after tabs, not spaces)";
    else
      std::cerr << " (the method and each argument are words of their own)";
  }
  std::cerr << "\n";
}

// Reads the step at words[i] and the arguments its method takes, and moves i
// past them. `where` prefixes the messages ("" or "line N: "); `fromLine`:
// the words are one line of steps, all of them the step's own. Says why and
// returns nothing when the step cannot be run.
std::optional<Step> ReadStep(const std::vector<std::string>& words, size_t& i, const std::string& where,
                             bool fromLine) {
  Step step;
  step.name = words[i++];
  if (step.name != "new") {
    auto m = Methods().find(step.name);
    if (m == Methods().end()) {
      SayUnknownMethod(step.name, where, fromLine);
      return std::nullopt;
    }
    step.method = &m->second;
    const size_t needed = static_cast<size_t>(step.method->first);
    const size_t given = fromLine ? words.size() - i : std::min(needed, words.size() - i);
    size_t usable = 0;
    // On the command line a step word is the next step, not an argument.
    while (usable < given && (fromLine || !IsStepWord(words[i + usable]))) ++usable;
    if (usable < needed) {
      std::cerr << "his-console: " << where << step.name << " needs " << needed << " argument(s)";
      if (usable < given) std::cerr << ", and " << words[i + usable] << " is a step, not an argument";
      std::cerr << "\n";
      return std::nullopt;
    }
    if (given > needed) {
      std::cerr << "his-console: " << where << step.name << " takes " << needed << " argument(s), not " << given
                << "\n";
      return std::nullopt;
    }
    step.args.in.resize(needed);
    for (auto& b : step.args.in) {
      std::string why;
      if (!ReadArgument(words[i], b, why)) {
        std::cerr << "his-console: " << where << "cannot read " << words[i].substr(1) << " for " << step.name << ": "
                  << why << "\n";
        return std::nullopt;
      }
      ++i;
    }
  } else if (fromLine && i < words.size()) {
    std::cerr << "his-console: " << where << "new takes no arguments\n";
    return std::nullopt;
  }
  return step;
}

// Calls DllRegisterServer or DllUnregisterServer of a server library.
bool CallRegistration(const std::string& library, const char* entry) {
  std::string reason;
  const bool unregister = std::string(entry) == "DllUnregisterServer";
  HRESULT hr = platform::com::CallServerRegistration(library, unregister, &reason);
  if (hr == CO_E_DLLNOTFOUND) {
    std::cerr << "his-console: cannot load " << library << ": " << reason << "\n";
    return false;
  }
  if (hr == E_ACCESSDENIED) {
    std::cerr << "his-console: " << reason << "\n";
    return false;
  }
  if (hr != S_OK) {
    std::cerr << "his-console: " << entry << " failed (0x" << std::hex << static_cast<uint32_t>(hr) << std::dec << ")\n";
    if (!reason.empty())
      std::cerr << "his-console: " << platform::registry::StorePath() << " not written: " << reason << "\n";
  }
  return hr == S_OK;
}

// The objects of the session and whether an Open left each one's devices
// open. The current object is the last one made.
class Session {
 public:
  explicit Session(bool timed) : timed_(timed) {}
  ~Session() {
    for (auto& o : objects_) o.p->Release();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  int status() const { return status_; }

  // Runs one step. False when the session cannot go on: no object could be
  // made (status 1).
  bool Run(Step& step) {
    if (step.name == "new" || objects_.empty()) {
      if (!Create()) return false;
      if (step.name == "new") return true;
    }
    Call(objects_.back(), step);
    return true;
  }

  // Stops before the end of the steps with `status`: first closes the devices
  // that an Open left open.
  int Stop(int status) {
    Step close;
    close.name = "Close";
    close.method = &Methods().at("Close");
    for (auto& o : objects_) {
      if (!o.devicesOpen) continue;
      std::cerr << "his-console: closing the devices before stopping\n";
      Call(o, close);
    }
    std::cout.flush();
    return status;
  }

 private:
  struct Object {
    IPharmecy* p;
    bool devicesOpen;
  };

  void Call(Object& object, Step& step) {
    std::cout << "== " << step.name << "\n";
    const bool measure = !g_kitCpuFile.empty();
    g_lastCall = CallCpu();
    const auto start = std::chrono::steady_clock::now();
    HRESULT hr = step.method->second(object.p, step.args, std::cout);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (hr == S_FALSE) {
      status_ = 1;  // the failure document says why
    } else if (hr != S_OK) {
      std::cout << "HRESULT 0x" << std::hex << static_cast<uint32_t>(hr) << std::dec << "\n";
      status_ = 1;
    }
    if (step.name == "Open" && hr == S_OK) object.devicesOpen = true;
    if (step.name == "Close") object.devicesOpen = false;
    if (timed_) {
      std::cout << "-- " << step.name << " " << elapsed << " ms";
      if (measure) std::cout << " cpu " << g_lastCall.cpuUs << " us kit " << g_lastCall.kitUs << " us";
      std::cout << std::endl;
    }
  }

  bool Create() {
    CLSID clsid;
    HRESULT hr = platform::com::CLSIDFromProgID(kPharmecyProgId, &clsid);
    IPharmecy* p = nullptr;
    if (SUCCEEDED(hr))
      hr = platform::com::CoCreateInstance(clsid, nullptr, platform::com::CLSCTX_INPROC_SERVER, IID_IPharmecy,
                                           reinterpret_cast<void**>(&p));
    if (FAILED(hr)) {
      std::cerr << "his-console: cannot create TuvakRx.Pharmecy (0x" << std::hex << static_cast<uint32_t>(hr)
                << std::dec << ")";
      // A store that cannot be read holds no registration: its reason is
      // the one to mend.
      const std::string storeProblem = platform::registry::StoreProblem();
      if (!storeProblem.empty())
        std::cerr << ": the registry store cannot be read: " << storeProblem;
      else if (hr == E_ACCESSDENIED)
        std::cerr << ": " << platform::com::ActivationRefusal();
      else if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG)
        std::cerr << ": the component is not registered in the registry store "
                  << platform::registry::StorePath()
                  << " (TUVAK_REGISTRY); register the installation's component with its own tool, or with\n"
                     "--register and the path of its library:\n"
                     "  /opt/tuvak/1.00.0100/tuvak-reg register /opt/tuvak/1.00.0100/libTuvakRx.so\n"
                     "  his-console --register /opt/tuvak/1.00.0100/libTuvakRx.so STEP...";
      std::cerr << "\n";
      status_ = 1;
      return false;
    }
    objects_.push_back({p, false});
    return true;
  }

  bool timed_;
  std::vector<Object> objects_;
  int status_ = 0;
};

// The usage: on standard output when asked for (--help), else after a
// command line that cannot be run.
int Usage(std::ostream& to = std::cerr, int status = 2) {
  to << "usage: his-console [--register LIB] [--unregister LIB] STEP...\n"
        "       his-console [--register LIB] [--unregister LIB] [--cpu KITFILE] --steps FILE|-\n"
        "  STEP: new | <Method> [@FILE | - | TEXT]...\n"
        "  --steps: one step a line, the method and its arguments separated by tabs;\n"
        "    blank lines and lines starting with # are skipped\n"
        "exit status: 0 all calls succeeded; 1 a call failed (COM error or a failure\n"
        "  document); 2 a step cannot be run (unknown method, missing or extra\n"
        "  arguments, a file that cannot be read)\n";
  return status;
}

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

bool IsBlankOrComment(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[first] == '#';
}

// Runs the steps of a steps file line by line as they arrive.
int RunLines(std::istream& lines) {
  Session session(true);
  size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsBlankOrComment(line)) continue;
    const std::vector<std::string> words = SplitTabs(line);
    size_t i = 0;
    std::optional<Step> step = ReadStep(words, i, "line " + std::to_string(number) + ": ", true);
    if (!step) return session.Stop(2);
    if (!session.Run(*step)) return session.Stop(session.status());
  }
  std::cout.flush();
  return session.status();
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::AsksForUsage(argc, argv)) return Usage(std::cout, 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  std::vector<std::pair<const char*, std::string>> registrations;
  std::string stepsFile;
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    // A misplaced option, or an empty word, is no library's path nor a
    // file's name; "-" is standard input where --steps reads it.
    if (i + 1 >= args.size()) return Usage();
    if (!platform::IsNamingValue(args[i + 1].c_str()) && !(args[i] == "--steps" && args[i + 1] == "-"))
      return Usage();
    if (args[i] == "--register") {
      registrations.emplace_back("DllRegisterServer", args[i + 1]);
    } else if (args[i] == "--unregister") {
      registrations.emplace_back("DllUnregisterServer", args[i + 1]);
    } else if (args[i] == "--cpu") {
      g_kitCpuFile = args[i + 1];
    } else if (args[i] == "--steps") {
      stepsFile = args[i + 1];
    } else {
      return Usage();
    }
  }
  // Steps come either on the command line or from a steps file; a command
  // line without either only registers.
  if (!stepsFile.empty() && i < args.size()) return Usage();
  if (stepsFile.empty() && i == args.size() && registrations.empty()) return Usage();

  std::vector<Step> steps;
  while (i < args.size()) {
    std::optional<Step> step = ReadStep(args, i, "", false);
    // It said why: the usage would bury the reason.
    if (!step) return 2;
    steps.push_back(std::move(*step));
  }
  std::ifstream file;
  if (!stepsFile.empty() && stepsFile != "-") {
    file.open(stepsFile);
    if (!file) {
      std::cerr << "his-console: cannot read the steps file " << stepsFile << "\n";
      return 2;
    }
  }

  for (const auto& [entry, library] : registrations)
    if (!CallRegistration(library, entry)) return 1;
  if (!stepsFile.empty()) return RunLines(stepsFile == "-" ? std::cin : file);
  Session session(false);
  for (auto& step : steps)
    if (!session.Run(step)) return session.Stop(session.status());
  std::cout.flush();
  return session.status();
}
