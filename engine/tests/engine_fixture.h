#pragma once
// An engine against the stand-in services (the QELN one on its fixed port
// 17007) and the stand-in card and PIN-pad exports, in a private registry.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/tests/fake_devices.h"
#include "engine/trade_base.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "standin.h"
#include "update_standin.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake().Reset();
    Fake().person.card_no = "CARD0001";
    Fake().person.ic_no = "IC000001";
    Fake().person.fundtype = 31;
    Fake().person.persontype = 11;
    Fake().person.personname = "\xd5\xc5\xc8\xfd";  // 张三
    server_ = std::make_unique<standins::StandinServer>(std::map<std::string, int>{
        {standins::kQELNDivide, 17007}, {standins::kMZDivide, 0}, {standins::kCountryDiagDivide, 0},
        {standins::kNationDivide, 0}});
    Set("Ice.Default.Host", "127.0.0.1");
    Set("Ice.Warn.Connections", "0");
    Set("MZDivide.Proxy", server_->ProxyText(standins::kMZDivide));
    Set("CountryDivide.Proxy", server_->ProxyText(standins::kCountryDiagDivide));
    Set("NationMZDivide.Proxy", server_->ProxyText(standins::kNationDivide));
    Set("SystemVar", "1.00.0100");
    // The update service holds the component's own version: Open goes on.
    std::string release = (std::filesystem::temp_directory_path() / "tuvak-release-XXXXXX").string();
    ASSERT_NE(mkdtemp(release.data()), nullptr);
    updateRelease_ = release;
    std::ofstream(updateRelease_ / "filelist.xml") << "<files/>";
    updateService_ = std::make_unique<standins::UpdateStandin>(0, updateRelease_.string(), "1.00.0100");
    Set("FileServer.Proxy", updateService_->ProxyText("-t 10000"));
    Set("DrugStoreID", "12345678901");
    Set("KeyBoardFlag", "1");
    Set("ZEBUseSoftKB", "0");
  }

  // The update service from now on names `version` as the newest.
  void ServeUpdateVersion(const std::string& version) {
    updateService_.reset();
    updateService_ = std::make_unique<standins::UpdateStandin>(0, updateRelease_.string(), version);
    Set("FileServer.Proxy", updateService_->ProxyText("-t 10000"));
  }

  void TearDown() override {
    engine_.reset();
    server_.reset();
    updateService_.reset();
    std::error_code ec;
    if (!updateRelease_.empty()) std::filesystem::remove_all(updateRelease_, ec);
  }

  static void Set(const char* name, const std::string& value) {
    ASSERT_TRUE(platform::registry::SetValue(platform::registry::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy",
                                             name, platform::registry::Value::String(value)));
  }

  TradeBase& Engine() {
    if (!engine_) engine_ = std::make_unique<TradeBase>();
    return *engine_;
  }

  TradeBase& Opened() {
    Engine().Open();
    EXPECT_EQ(Engine().resultState, 2) << Engine().resultMessage;
    return Engine();
  }

  TradeBase& PersonRead(int buyMode) {
    TradeBase& e = Opened();
    e.GetPersonInfo_Drugstore(buyMode);
    EXPECT_EQ(e.resultState, 2) << e.resultMessage;
    e.qelnPersonResult.redlist.personcount = 100;
    return e;
  }

  // Keeps the trade on the stand-in outpatient service (its divide keeps
  // what it is sent), as a confirmation would have left it.
  void Keep(TradeBase& e, const LCYB::Trade& trade) {
    LCYB::Trade echo;
    LCYB::StatInfoSeq list;
    ASSERT_EQ(e.mzClient->DrugDivide(trade, echo, list), 0);
    server_->recorder().Clear();
  }

  int Calls(const char* operation) {
    int n = 0;
    for (const auto& r : server_->recorder().Records()) n += r.operation == operation;
    return n;
  }

  // What each call of `operation` sent as `argument`, in the order of the calls.
  std::vector<std::string> Sent(const char* operation, const char* argument) {
    std::vector<std::string> values;
    for (const auto& r : server_->recorder().Records())
      if (r.operation == operation) values.push_back(r.arguments.at(argument));
    return values;
  }

  // The level and number of each message of `list` that says `text`.
  static std::vector<std::pair<int, int>> LevelsAndCodes(const LCYB::StatInfoSeq& list, const wchar_t* text) {
    std::vector<std::pair<int, int>> found;
    for (const auto& m : list)
      if (m.text == text) found.emplace_back(m.level, m.code);
    return found;
  }

  platform::testing::TempWorld world_;
  std::unique_ptr<standins::StandinServer> server_;
  std::unique_ptr<standins::UpdateStandin> updateService_;
  std::filesystem::path updateRelease_;
  std::unique_ptr<TradeBase> engine_;
};
