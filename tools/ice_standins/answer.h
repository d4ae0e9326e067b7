#pragma once
// What the stand-in servants share: answering an operation under the
// scenario's refusal, and the trades a service keeps for later queries.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "servants.h"

namespace standins {

// Answers op: outs start empty (Ice leaves scalar outs unset), a refusal gives
// the scenario's result and message, otherwise fill writes the answer and the
// result is 0.
template <class Seq, class Fill, class... Outs>
int Answer(const char* op, Seq& messages, Fill&& fill, Outs&... outs) {
  ((outs = Outs()), ...);
  int result = 0;
  if (Refused(result, messages, op)) return result;
  fill();
  return 0;
}

// The reply of an operation without a message list whose reply text is
// "OK", or "refused" with the scenario's result.
template <class Seq>
int OkOrRefused(const char* op, std::wstring& reply) {
  Seq unused;
  int result = 0;
  reply = Refused(result, unused, op) ? L"refused" : L"OK";
  return result;
}

// Trades by key; an unknown key gives an empty trade.
template <class Trade>
class TradeBook {
 public:
  void Keep(const std::wstring& key, const Trade& trade) {
    std::lock_guard<std::mutex> lock(mutex_);
    trades_[key] = trade;
  }

  Trade Stored(const std::wstring& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = trades_.find(key);
    return it == trades_.end() ? Trade() : it->second;
  }

  // Runs change on the trade of key (made empty when unknown) under the lock.
  template <class Change>
  auto Update(const std::wstring& key, Change&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    return change(trades_[key]);
  }

  void Forget(const std::wstring& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    trades_.erase(key);
  }

  std::vector<std::wstring> Keys() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::wstring> keys;
    for (const auto& entry : trades_) keys.push_back(entry.first);
    return keys;
  }

 private:
  std::mutex mutex_;
  std::map<std::wstring, Trade> trades_;
};

// A divide: answers the request as it came and keeps it by its trade number
// for later queries.
template <class Trade, class Seq>
int EchoAndKeep(const char* op, const Trade& request, Trade& result, Seq& messages, TradeBook<Trade>& trades) {
  return Answer(
      op, messages,
      [&] {
        result = request;
        trades.Keep(request.tradeno, request);
      },
      result);
}

}  // namespace standins
