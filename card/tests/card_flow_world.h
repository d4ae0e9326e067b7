#pragma once
// The card library's one terminal over an in-process simulator, with a
// private registry and log folder, and the central services stood in by
// scripted answers.
#include <string>
#include <vector>

#include "card/library_state.h"
#include "card/online_services.h"
#include "card/readers/library_dir.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "tools/card_simulator/sim_reader.h"

namespace chip::testing {

using Bytes = std::vector<unsigned char>;

struct DealCall {
  std::string business;
  LCYBCountryEC::StringMap request;
};

struct DealAnswer {
  int result = 0;
  LCYBCountryEC::StringMap reply;
  std::vector<std::pair<int, std::wstring>> messages;
};

class CardWorld {
 public:
  CardWorld() {
    SetLibraryDirForTesting(world_.dir().string() + "/");
    SetIceFlag("1");
    ResetOnlineServices();
    Online().deal = [this](const std::string& business, const LCYBCountryEC::StringMap& request,
                           LCYBCountryEC::StringMap& reply, LCYBCountryEC::StatInfoSeq& messages,
                           std::string&) {
      calls.push_back({business, request});
      const DealAnswer& a = business == "GET_HOSPCODE" ? hospCode : business == "POWER_ON_AUTH"
                                                                         ? powerOn
                                                                         : cardAuth;
      reply = a.reply;
      for (const auto& [code, text] : a.messages) {
        LCYBCountryEC::StatInfo info;
        info.level = 0;
        info.code = code;
        info.text = text;
        messages.push_back(info);
      }
      return a.result;
    };
    hospCode.reply[L"HospCode"] = L"H0000001";
    powerOn.reply[L"encryptData"] = L"OK";
    cardAuth.reply[L"encryptData"] = L"OK";
  }
  ~CardWorld() {
    Terminal().CloseReader(Terminal().readerHandle);
    Terminal().currentSlot = -1;
    ResetOnlineServices();
    SetLibraryDirForTesting("");
  }

  void SetIceFlag(const std::string& flag) {
    namespace reg = platform::registry;
    reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Config", "iceFlag",
                  reg::Value::String(flag));
  }

  // The terminal as the device opening leaves it, over `simulator`.
  void Attach(sim::CardSimulator& simulator, int mode = 1, unsigned char psamKind = 0) {
    CardTerminal& t = Terminal();
    t.AdoptReader(std::make_unique<sim::SimReader>(simulator));
    t.readerHandle = 1;
    t.currentSlot = 2;
    t.psamKind = psamKind;
    t.deviceMode = mode;
    t.modeKeyVersion = mode == 1 ? 0x83 : mode == 2 ? 0x82 : 0x00;
    t.modeKeyId = mode == 1 ? 0x87 : mode == 2 ? 0x86 : 0x00;
    simulator.Reset(2);  // the PSAM is powered by the opening
  }

  std::string dir() const { return world_.dir().string(); }
  // Where the libraries' logs go (platform::DataFolder under the world's root).
  std::string dataFolder() const { return world_.dataFolder().string(); }

  std::vector<DealCall> calls;
  DealAnswer hospCode, powerOn, cardAuth;

 private:
  platform::testing::TempWorld world_;
};

// Every file under `dir` (recursively) that holds `needle`.
std::vector<std::string> FilesHolding(const std::string& dir, const std::string& needle);

}  // namespace chip::testing
