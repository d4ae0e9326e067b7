// his-console: a HIS on the command line. It creates the settlement object
// by its ProgID through the registry, as a HIS does, calls methods by name and
// prints every answer as UTF-8.
//
//   his-console [--register LIB] [--unregister LIB] STEP...
//   STEP: new                      a further object (the first is made before the first call)
//         <Method> [ARG...]        one argument per [in] BSTR of the method:
//                                  @FILE  the text of a UTF-8 file
//                                  -      a null BSTR
//                                  TEXT   the text itself
// Documents are printed after a line "== <Method>"; value methods print their
// value and ErrMsg. The exit status is 0 when every call returned S_OK.
#include <dlfcn.h>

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
#include "platform/com/activation.h"
#include "platform/com/bstr.h"

using platform::com::Bstr;

namespace {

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
template <class F>
std::pair<int, Caller> Doc(int inputs, F call) {
  return {inputs, [call](IPharmecy* p, Args& a, std::ostream& out) {
            Bstr result;
            HRESULT hr = call(p, a, result.Out());
            PrintDocument(out, result);
            return hr;
          }};
}

const std::map<std::string, std::pair<int, Caller>>& Methods() {
  static const std::map<std::string, std::pair<int, Caller>> methods = {
      {"Open", Doc(0, [](IPharmecy* p, Args&, BSTR* o) { return p->Open(o); })},
      {"Close", Doc(0, [](IPharmecy* p, Args&, BSTR* o) { return p->Close(o); })},
      {"GetCardInfo", Doc(0, [](IPharmecy* p, Args&, BSTR* o) { return p->GetCardInfo(o); })},
      {"InitPB6Env", {0, [](IPharmecy* p, Args&, std::ostream&) { return p->InitPB6Env(); }}},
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
                             HRESULT hr = p->CardInsertState(&value, msg.Out());
                             out << "iResult: " << value << "\nErrMsg: ";
                             PrintDocument(out, msg);
                             return hr;
                           }}},
      {"GetDevIdAfterOpen", {0, [](IPharmecy* p, Args&, std::ostream& out) {
                               LONG value = -99;
                               Bstr msg;
                               HRESULT hr = p->GetDevIdAfterOpen(&value, msg.Out());
                               out << "lDevId: " << value << "\nErrMsg: ";
                               PrintDocument(out, msg);
                               return hr;
                             }}},
      {"GetDrugStoreID", {0, [](IPharmecy* p, Args&, std::ostream& out) {
                            Bstr id, msg;
                            HRESULT hr = p->GetDrugStoreID(id.Out(), msg.Out());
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
               "  STEP: new | <Method> [@FILE | - | TEXT]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    if (i + 1 >= args.size()) return Usage();
    if (args[i] == "--register") {
      if (!CallRegistration(args[i + 1], "DllRegisterServer")) return 1;
    } else if (args[i] == "--unregister") {
      if (!CallRegistration(args[i + 1], "DllUnregisterServer")) return 1;
    } else {
      return Usage();
    }
  }
  int status = 0;
  {
    Objects objects;
    IPharmecy* current = nullptr;
    while (i < args.size()) {
      const std::string& step = args[i++];
      if (step == "new") {
        if (!(current = objects.Create())) return 1;
        continue;
      }
      auto m = Methods().find(step);
      if (m == Methods().end()) {
        std::cerr << "his-console: unknown method " << step << "\n";
        return 2;
      }
      Args a;
      a.in.resize(m->second.first);
      for (auto& b : a.in) {
        if (i >= args.size() || !ReadArgument(args[i], b)) {
          std::cerr << "his-console: " << step << " needs " << m->second.first << " readable argument(s)\n";
          return 2;
        }
        ++i;
      }
      if (!current && !(current = objects.Create())) return 1;
      std::cout << "== " << step << "\n";
      HRESULT hr = m->second.second(current, a, std::cout);
      if (hr != S_OK) {
        std::cout << "HRESULT 0x" << std::hex << static_cast<uint32_t>(hr) << std::dec << "\n";
        status = 1;
      }
    }
  }
  std::cout.flush();
  return status;
}
