#include "tools/standin-engine/standin_engine.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "com/message_list.h"
#include "com/pharmecy_config.h"
#include "platform/codepage.h"
#include "platform/com/bstr.h"

namespace {

std::string Ansi(const Json::Value& v) { return platform::Utf16ToNarrow(platform::Utf8ToUtf16(v.asString())); }
std::wstring Wide(const Json::Value& v) { return platform::Utf8ToWide(v.asString()); }

void SetOut(BSTR* slot, const Json::Value& v) {
  SysFreeString(*slot);
  *slot = platform::com::AllocFromU16(platform::Utf8ToUtf16(v.asString()));
}

struct UnknownFailure {};  // thrown for "throwUnknown": not a standard exception

}  // namespace

void FillCardPerson(const Json::Value& v, CardPersonInfo& person);

StandinEngine::StandinEngine(Json::Value operations) : operations_(std::move(operations)) {}

Json::Value StandinEngine::Next(const std::string& operation) {
  Json::Value entry = operations_.get(operation, Json::Value(Json::objectValue));
  if (entry.isArray()) {
    unsigned n = calls_[operation]++;
    entry = entry.empty() ? Json::Value(Json::objectValue) : entry[std::min(n, entry.size() - 1)];
  }
  resultState = entry.get("state", 2).asInt();
  resultMessage = Ansi(entry.get("message", ""));
  if (entry.isMember("messages")) {
    messages.clear();
    for (const auto& m : entry["messages"])
      AddStatInfo(Wide(m["text"]), messages, static_cast<short>(m["level"].asInt()),
                  static_cast<short>(m["code"].asInt()));
  }
  if (entry.isMember("cardPerson")) FillCardPerson(entry["cardPerson"], cardPerson);
  if (entry.isMember("throw")) throw std::runtime_error(Ansi(entry["throw"]));
  if (entry.get("throwUnknown", false).asBool()) throw UnknownFailure{};
  return entry;
}

void StandinEngine::GetCardInfo() { Next("GetCardInfo"); }
void StandinEngine::Open() { Next("Open"); }
void StandinEngine::Close() { Next("Close"); }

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
    SysFreeString(*DrugStoreID);
    *DrugStoreID = platform::com::AllocFromNarrow(PharmecyConfig().DrugStoreID);
  }
  SetOut(ErrMsg, e.get("errMsg", "成功"));
}

Json::Value LoadStandinScript() {
  const char* path = std::getenv("TUVAK_STANDIN_ENGINE");
  if (!path || !*path) return Json::Value(Json::objectValue);
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read engine script ") + path);
  Json::Value script;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &script, &errors)) throw std::runtime_error(errors);
  return script;
}

std::unique_ptr<TradeEngine> CreateTradeEngine() {
  Json::Value script = LoadStandinScript();
  if (!script.get("engine", true).asBool()) return nullptr;
  return std::make_unique<StandinEngine>(script.get("operations", Json::Value(Json::objectValue)));
}
