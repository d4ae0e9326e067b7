/*
 * Answers trade engine calls with outcomes read from a JSON script. CreateTradeEngine loads the
 * script and hands its operations to a StandinEngine, whose methods call Next with their own name.
 * Next picks the outcome, copies what it holds into the engine's result members and may throw;
 * methods with out-parameters then read further keys from the entry it returns. The record helpers
 * change only the members the script names, so records carry over from one call to the next.
 */
#include "tools/standin-engine/standin_engine.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/message_list.h"
#include "support/pharmecy_config.h"
#include "platform/codepage.h"
#include "platform/com_runtime/bstr.h"

namespace {

// Narrow members take ANSI text and wide ones wide text, both converted from the script's UTF-8. A
// JSON null reads as an empty string.
std::string Ansi(const Json::Value& v) { return platform::Utf8ToAnsi(v.asString()); }
std::wstring Wide(const Json::Value& v) { return platform::Utf8ToWide(v.asString()); }

// Replaces a caller's BSTR. The old string is freed first, so *slot must be null or a valid BSTR;
// an uninitialised pointer would go straight to SysFreeString.
void SetOut(BSTR* slot, const Json::Value& v) {
  SysFreeString(*slot);
  *slot = platform::com::AllocFromU16(platform::Utf8ToUtf16(v.asString()));
}

// It has no base class, so a handler for std::exception misses it and outside this file only catch
// (...) can stop it.
struct UnknownFailure {};  // thrown for "throwUnknown": not a standard exception

// The card person record from the script: texts, ints and OLE dates by the
// record's member names; absent members keep their value.
void FillCardPerson(const Json::Value& v, chip::CardPersonInfo& p) {
  // Testing isMember instead of reading a default lets an outcome change one field: {"sex": 2}
  // sets sex and keeps the name from an earlier call.
  auto text = [&](const char* name, std::string& member) {
    if (v.isMember(name)) member = Ansi(v[name]);
  };
  auto number = [&](const char* name, int& member) {
    if (v.isMember(name)) member = v[name].asInt();
  };
  auto date = [&](const char* name, double& member) {
    if (v.isMember(name)) member = v[name].asDouble();
  };
  text("card_no", p.card_no);
  text("card_id", p.card_id);
  text("id_no", p.id_no);
  text("ic_no", p.ic_no);
  text("personname", p.personname);
  number("sex", p.sex);
  date("birthday", p.birthday);
  number("fundtype", p.fundtype);
  number("isyt", p.isyt);
  number("jclevel", p.jclevel);
  number("hospflag", p.hospflag);
  text("fromhosp", p.fromhosp);
  date("fromhospdate", p.fromhospdate);
  number("persontype", p.persontype);
  number("cardcategory", p.cardcategory);
}

// A trade record from the script: the members the sale documents show.
template <class Trade>
void FillTrade(const Json::Value& v, Trade& t) {
  // Members are resolved by name at compile time, so one body serves both LCYB::Trade and
  // LCYBQELN::Trade; a type lacking one of the nine members used here will not compile.
  auto text = [&](const char* name, std::wstring& member) {
    if (v.isMember(name)) member = Wide(v[name]);
  };
  auto amount = [&](const char* name, double& member) {
    if (v.isMember(name)) member = v[name].asDouble();
  };
  text("tradeno", t.tradeno);
  text("feeno", t.feeno);
  text("certid", t.certid);
  text("sign", t.sign);
  amount("feeall", t.feeall);
  amount("fund", t.fund);
  amount("personcountpay", t.personcountpay);
  amount("personcountaftersub", t.personcountaftersub);
  amount("cash", t.cash);
}

// A QELN person from the script: the members the person document shows.
void FillQelnPerson(const Json::Value& v, LCYBQELN::Person& p) {
  auto text = [&](const char* name, std::wstring& member) {
    if (v.isMember(name)) member = Wide(v[name]);
  };
  text("card_no", p.card_no);
  text("ic_no", p.ic_no);
  text("id_no", p.id_no);
  text("personname", p.personname);
  text("birthday", p.birthday);
  if (v.isMember("sex")) p.sex = v["sex"].asInt();
  // persontype and personcount are flat keys in the script, though their members sit in the nested
  // redlist.
  if (v.isMember("persontype")) p.redlist.persontype = v["persontype"].asInt();
  if (v.isMember("personcount")) p.redlist.personcount = v["personcount"].asDouble();
}

// An off-site person from the script: the members the card-less and
// off-site person documents show.
void FillNationPerson(const Json::Value& v, LCYBDSNation::Person& p) {
  auto text = [&](const char* name, std::wstring& member) {
    if (v.isMember(name)) member = Wide(v[name]);
  };
  auto number = [&](const char* name, int& member) {
    if (v.isMember(name)) member = v[name].asInt();
  };
  text("card_no", p.card_no);
  text("personname", p.personname);
  text("id_no", p.id_no);
  text("Id_Type", p.Id_Type);
  text("ServantFlag", p.ServantFlag);
  text("birthday", p.birthday);
  // Key and member differ here: "medium" is stored in text19.
  text("medium", p.text19);
  number("sex", p.sex);
  number("hospflag", p.hospflag);
  number("persontype", p.redlist.persontype);
  if (v.isMember("personcount")) p.redlist.personcount = v["personcount"].asDouble();
  text("AreaCode", p.areainfo.AreaCode);
  text("Person_manage", p.areainfo.Person_manage);
  text("fundtype", p.areainfo.fundtype);
  text("PoorFlag", p.areainfo.PoorFlag);
  number("InHospitalNumber", p.areainfo.InHospitalNumber);
}

// An off-site trade from the script: its numbers, dates, sums and fee lines.
void FillNationTrade(const Json::Value& v, LCYBDSNation::Trade& t) {
  auto text = [&](const char* name, std::wstring& member) {
    if (v.isMember(name)) member = Wide(v[name]);
  };
  auto amount = [&](const char* name, double& member) {
    if (v.isMember(name)) member = v[name].asDouble();
  };
  text("tradeno", t.tradeno);
  text("feeno", t.feeno);
  text("tradedate", t.tradedate);
  text("depatradeno", t.depatradeno);
  text("Histradeno", t.fundpayinfo.Histradeno);
  text("nationtradedate", t.fundpayinfo.nationtradedate);
  amount("feeall", t.feeall);
  amount("cash", t.cash);
  // "fund" lands in amount55 here, while FillTrade stores the same key in a member called fund.
  amount("fund", t.amount55);
  amount("personcountpay", t.personcountpay);
  if (v.isMember("tradestate")) t.tradestate = v["tradestate"].asInt();
  if (v.isMember("feeitems")) {
    // A given list replaces the old lines whole: "feeitems": [] leaves the trade with none, while
    // omitting the key keeps them.
    t.feeitems.clear();
    for (const auto& f : v["feeitems"]) {
      // Unlike the trade's own fields, a line's missing keys become 0 or empty text: {"itemno": 1,
      // "fee": 12.5} gets count 0 and no name.
      LCYBDSNation::FeeItem item{};
      item.itemno = f.get("itemno", 0).asInt();
      item.hiscode = Wide(f.get("hiscode", ""));
      item.itemname = Wide(f.get("itemname", ""));
      item.count = f.get("count", 0).asDouble();
      item.fee = f.get("fee", 0).asDouble();
      item.feein = f.get("feein", 0).asDouble();
      item.feeout = f.get("feeout", 0).asDouble();
      t.feeitems.push_back(item);
    }
  }
}

// Replaces the list instead of adding to it. A message without level or code gets 0, since JsonCpp
// reads a missing member as null and null as 0.
template <class Seq>
void FillMessages(const Json::Value& list, Seq& messages) {
  messages.clear();
  for (const auto& m : list)
    AddStatInfo(Wide(m["text"]), messages, static_cast<short>(m["level"].asInt()),
                static_cast<short>(m["code"].asInt()));
}

}  // namespace


StandinEngine::StandinEngine(Json::Value operations) : operations_(std::move(operations)) {}

Json::Value StandinEngine::Next(const std::string& operation) {
  // This is a copy, so the script stays intact for later calls. An operation the script does not
  // name gets an empty object and thus the defaults below.
  Json::Value entry = operations_.get(operation, Json::Value(Json::objectValue));
  if (entry.isArray()) {
    // Only lists advance the counter. With two entries, calls 1, 2 and 3 have n = 0, 1 and 2 and
    // take entries 0, 1 and 1. An empty list is handled apart because size() - 1 is unsigned and
    // would wrap.
    unsigned n = calls_[operation]++;
    entry = entry.empty() ? Json::Value(Json::objectValue) : entry[std::min(n, entry.size() - 1)];
  }
  // State and message are rewritten at every call, so neither lingers from an earlier operation;
  // the members below change only when the entry has their key.
  resultState = entry.get("state", 2).asInt();
  resultMessage = Ansi(entry.get("message", ""));
  if (entry.isMember("messages")) FillMessages(entry["messages"], messages);
  if (entry.isMember("qelnMessages")) FillMessages(entry["qelnMessages"], qelnMessages);
  if (entry.isMember("routeFlag")) routeFlag = entry["routeFlag"].asInt();
  if (entry.isMember("personRead")) personRead = entry["personRead"].asInt();
  if (entry.isMember("certid")) certSerial = Ansi(entry["certid"]);
  if (entry.isMember("sign")) signature = Ansi(entry["sign"]);
  if (entry.isMember("divideResult")) FillTrade(entry["divideResult"], divideResult);
  if (entry.isMember("qelnRequest")) FillTrade(entry["qelnRequest"], qelnRequest);
  if (entry.isMember("qelnResult")) FillTrade(entry["qelnResult"], qelnResult);
  if (entry.isMember("cardPerson")) FillCardPerson(entry["cardPerson"], cardPerson);
  if (entry.isMember("qelnPersonResult")) FillQelnPerson(entry["qelnPersonResult"], qelnPersonResult);
  // FillQelnPerson does not touch route, so a script can change the person and the route
  // independently.
  if (entry.isMember("qelnRoute")) qelnPersonResult.route = Wide(entry["qelnRoute"]);
  if (entry.isMember("detailReprintFlag")) detailReprintFlag = Ansi(entry["detailReprintFlag"]);
  if (entry.isMember("nationMessages")) FillMessages(entry["nationMessages"], nationMessages);
  if (entry.isMember("nationPerson")) FillNationPerson(entry["nationPerson"], nationPerson);
  if (entry.isMember("nationPersonResult")) FillNationPerson(entry["nationPersonResult"], nationPersonResult);
  if (entry.isMember("nationResult")) FillNationTrade(entry["nationResult"], nationResult);
  if (entry.isMember("checkFlag")) checkFlag = Wide(entry["checkFlag"]);
  if (entry.isMember("checkDate")) checkDate = Wide(entry["checkDate"]);
  if (entry.isMember("nationTradeState")) nationTradeState = entry["nationTradeState"].asInt();
  if (entry.isMember("accountCheckState")) accountCheckState = Wide(entry["accountCheckState"]);
  // Throwing comes last, so state, message and records are already in place when the caller
  // catches it, but the calling method never reaches its out-parameters. With both throw keys
  // given, this one wins.
  if (entry.isMember("throw")) throw std::runtime_error(Ansi(entry["throw"]));
  if (entry.get("throwUnknown", false).asBool()) throw UnknownFailure{};
  return entry;
}

// The trade number plays no part in the answer; different answers for successive calls come from a
// list in the script. The trade is merged into the record the caller passed.
void StandinEngine::CommitTradeState_Drugstore(const std::wstring&, int* state, LCYB::Trade* trade) {
  Json::Value e = Next("CommitTradeState_Drugstore");
  if (e.isMember("tradeState")) *state = e["tradeState"].asInt();
  if (e.isMember("trade")) FillTrade(e["trade"], *trade);
}

// Takes the same keys as CommitTradeState_Drugstore but steps through its own list, because Next
// counts per operation name.
void StandinEngine::CommitTradeStateQeln(int, const std::wstring&, int* state, LCYBQELN::Trade* trade) {
  Json::Value e = Next("CommitTradeStateQeln");
  if (e.isMember("tradeState")) *state = e["tradeState"].asInt();
  if (e.isMember("trade")) FillTrade(e["trade"], *trade);
}

void StandinEngine::GetCardInfo() { Next("GetCardInfo"); }
void StandinEngine::Open() { Next("Open"); }
void StandinEngine::Close() { Next("Close"); }

// iResult is independent of resultState: a script can leave the state at 2 and still report
// another iResult here.
void StandinEngine::CardInsertState(int* iResult, BSTR* ErrMsg) {
  Json::Value e = Next("CardInsertState");
  if (e.isMember("iResult")) *iResult = e["iResult"].asInt();
  if (e.isMember("errMsg")) SetOut(ErrMsg, e["errMsg"]);
}

void StandinEngine::GetDevIdAfterOpen(LONG* lDevId, BSTR* ErrMsg) {
  Json::Value e = Next("GetDevIdAfterOpen");
  if (e.isMember("lDevId")) *lDevId = e["lDevId"].asInt();
  if (e.isMember("errMsg")) SetOut(ErrMsg, e["errMsg"]);
}

void StandinEngine::GetDrugStoreID(BSTR* DrugStoreID, BSTR* ErrMsg) {
  Json::Value e = Next("GetDrugStoreID");
  if (e.isMember("drugStoreID")) {
    SetOut(DrugStoreID, e["drugStoreID"]);
  } else {
    // Without a scripted code the configured one is used; the old string is freed first, as SetOut
    // does.
    SysFreeString(*DrugStoreID);
    *DrugStoreID = platform::com::AllocFromNarrow(PharmecyConfig().DrugStoreID);
  }
  // ErrMsg is replaced even when the key is absent, unlike in CardInsertState and
  // GetDevIdAfterOpen.
  SetOut(ErrMsg, e.get("errMsg", "成功"));
}

Json::Value LoadStandinScript() {
  const char* path = std::getenv("TUVAK_STANDIN_ENGINE");
  // CreateTradeEngine reads this empty object as an enabled engine with no scripted operations.
  if (!path || !*path) return Json::Value(Json::objectValue);
  std::ifstream in(path);
  // A named file that will not open is an error, so a mistyped path cannot pass for an unset
  // variable.
  if (!in) throw std::runtime_error(std::string("cannot read engine script ") + path);
  Json::Value script;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &script, &errors)) throw std::runtime_error(errors);
  return script;
}

// Each call reads the script afresh and makes an engine whose counters start at zero, so lists
// begin again at their first entry. With "engine": false the result is null, which the caller must
// handle.
std::unique_ptr<TradeEngine> CreateTradeEngine() {
  Json::Value script = LoadStandinScript();
  if (!script.get("engine", true).asBool()) return nullptr;
  return std::make_unique<StandinEngine>(script.get("operations", Json::Value(Json::objectValue)));
}

void StandinEngine::GetExRxInfo(const std::wstring& request, std::wstring& reply) {
  Json::Value e = Next("GetExRxInfo");
  if (e.isMember("reply")) reply = Wide(e["reply"]);
  // Tested after "reply", so echo wins when both are given; with neither, the caller's text stays.
  if (e.get("echo", false).asBool()) reply = request;
}

void StandinEngine::TuvakReceipt_Drugstore(const std::string&) {
  Json::Value e = Next("TuvakReceipt_Drugstore");
  // Runs after Next has set resultMessage, and overwrites it. Empty fields keep their separators:
  // T1, I2 and two empty fields give "T1|I2||".
  if (e.get("echoPrintQuery", false).asBool())
    resultMessage = receiptHisTradeNo + "|" + receiptInvoiceNo + "|" + receiptBusinessInfo + "|" + receiptHospType;
}
