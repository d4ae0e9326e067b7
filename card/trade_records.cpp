/*
 * Reads and appends the two kinds of trade record kept in cyclic files on the card. One field
 * table per layout serves both directions: it is handed to PackFields and UnpackFields alike, so
 * the order and widths of its rows are the record format. The read exports share ReadTrades, which
 * is given a TradeFile and an unpack function; the write exports pack a record and hand it to
 * Append. Reading adds to the caller's vector and does not clear it first.
 */
#include "card/trade_records.h"

#include <algorithm>

#include "card/card_exception.h"
#include "card/field_codec.h"
#include "card/record_exports.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {

constexpr int kReadMzFunction = 9;
constexpr int kWriteMzFunction = 10;
constexpr int kReadHospFunction = 17;
constexpr int kWriteHospFunction = 18;
constexpr int kAuthenticationFunction = 5;
constexpr int kRecordNotFound = sw::kRecordNotFound;

// The field tables of the two layouts, over a record of the caller's.
std::vector<Field> MzFields(MzTradeRecord& r) {
  // These fields take 22 + 20 + 1 + 7 = 50 bytes; of the 218 in a record that leaves 168, room for
  // 28 amounts of 6 bytes. Changing a width would shift the fields behind it on cards already
  // written.
  std::vector<Field> f = {{&r.tradeSerial, kFieldText, 22},
                          {&r.feeSerial, kFieldText, 20},
                          {&r.treatmentKind, kFieldInteger, 1},
                          {&r.tradeTime, kFieldDateTime, 7}};
  for (double& amount : r.amounts) f.push_back({&amount, kFieldAmount, 6});
  return f;
}

std::vector<Field> HospFields(HospTradeRecord& r) {
  // Eleven fields of 101 bytes come first and three of 9 bytes last, which leaves 78 of the 188
  // bytes, or 13 amounts, in between.
  std::vector<Field> f = {{&r.text1, kFieldText, 20},  {&r.text2, kFieldText, 20},
                          {&r.text3, kFieldText, 22},  {&r.number4, kFieldInteger, 1},
                          {&r.number5, kFieldInteger, 1}, {&r.date6, kFieldDate, 4},
                          {&r.date7, kFieldDate, 4},   {&r.number8, kFieldInteger, 1},
                          {&r.date9, kFieldDate, 4},   {&r.date10, kFieldDate, 4},
                          {&r.text11, kFieldText, 20}};
  for (double& amount : r.amounts) f.push_back({&amount, kFieldAmount, 6});
  f.push_back({&r.number25, kFieldInteger, 1});
  f.push_back({&r.date26, kFieldDate, 4});
  f.push_back({&r.date27, kFieldDate, 4});
  return f;
}

struct TradeFile {
  int sfi;
  int size;
  int readFunction;
  const char* readFailure;
};
const TradeFile kMzFile = {kMzTradeSfi, kMzTradeRecordSize, kReadMzFunction,
                           u8"读门诊交易信息错误！"};
const TradeFile kHospFile = {kHospTradeSfi, kHospTradeRecordSize, kReadHospFunction,
                             u8"读医院交易信息错误！"};

// Reads records 1 to 10 until the card has no more, appending each decoded
// one; the records read before a failure stay in the sequence.
template <typename Record, typename Unpack>
int ReadTrades(const TradeFile& file, int handle, std::vector<Record>* records,
               std::string* message, Unpack unpack) {
  return RunExport(file.readFunction, message, [&]() -> int {
    CardTerminal& t = UserCardTerminal(handle);
    if (!records) throw CardException(Utf8ToAnsi(u8"参数错误！"), -1);
    // The two extra bytes lie outside the record: end is set at file.size, so they take no part in
    // the empty test or the decoding.
    std::vector<unsigned char> buffer(static_cast<size_t>(file.size) + 2);
    for (int n = 1; n <= kTradeRecordsRead; ++n) {
      // Cleared before each read so that a short answer cannot show bytes of the record before it.
      std::fill(buffer.begin(), buffer.end(), 0);
      int got = 0;
      // The command layer adds two to the length it is given for the Le.
      const int r = t.ReadRecord(true, 4, static_cast<unsigned char>(n),
                                 static_cast<unsigned char>(file.sfi), buffer.data(),
                                 file.size - 2, &got);
      // Fewer than ten trades is normal, so a missing record ends the read with success, also when
      // it is the first.
      if (r == kRecordNotFound) return 0;
      if (r != 0) return ReportFailure(message, file.readFailure, file.readFunction, r);
      const auto end = buffer.begin() + file.size;
      // An all-zero record counts as an unused place and ends the reading as a missing one does;
      // nothing behind it is looked at.
      if (std::all_of(buffer.begin(), end, [](unsigned char b) { return b == 0; })) return 0;
      records->push_back(unpack(buffer.data()));
    }
    return 0;
  });
}

int Append(CardTerminal& t, int sfi, const std::vector<unsigned char>& bytes) {
  unsigned char response[258];
  int n = 2;
  return t.AppendCycleRecord(static_cast<unsigned char>(sfi), bytes.data(),
                             static_cast<int>(bytes.size()), response, &n);
}
}  // namespace

std::vector<unsigned char> PackMzTrade(const MzTradeRecord& record) {
  // The field table points into a record that must not be const, because unpacking writes through
  // it; packing therefore works on a copy.
  MzTradeRecord copy = record;
  return PackFields(MzFields(copy));
}

MzTradeRecord UnpackMzTrade(const unsigned char* bytes) {
  MzTradeRecord r;
  UnpackFields(bytes, kMzTradeRecordSize, MzFields(r));
  return r;
}

std::vector<unsigned char> PackHospTrade(const HospTradeRecord& record) {
  HospTradeRecord copy = record;
  return PackFields(HospFields(copy));
}

HospTradeRecord UnpackHospTrade(const unsigned char* bytes) {
  HospTradeRecord r;
  UnpackFields(bytes, kHospTradeRecordSize, HospFields(r));
  return r;
}

int ReadMzTradeInfo(int handle, std::vector<MzTradeRecord>* records, std::string* message) {
  return ReadTrades(kMzFile, handle, records, message, &UnpackMzTrade);
}

int ReadHospTradeInfo(int handle, std::vector<HospTradeRecord>* records, std::string* message) {
  return ReadTrades(kHospFile, handle, records, message, &UnpackHospTrade);
}

int WriteMzTradeInfo(int handle, const MzTradeRecord* record, std::string* message) {
  return RunExport(kWriteMzFunction, message, [&]() -> int {
    CardTerminal& t = UserCardTerminal(handle);
    if (!record) throw CardException(Utf8ToAnsi(u8"参数错误！"), -1);
    // Key version and id come from the terminal, so they have to be set before this call. A
    // failure returns -1, and the authentication's own code goes into the message.
    const int auth = t.AuthenticateUserCard(t.modeKeyVersion, t.modeKeyId, t.cardFactor);
    if (auth != 0)
      return Report(message, u8"无权限操作数据！", kAuthenticationFunction, auth, -1);
    const int r = Append(t, kMzTradeSfi, PackMzTrade(*record));
    if (r != 0) return ReportFailure(message, u8"写门诊交易信息失败！", kWriteMzFunction, r);
    return 0;
  });
}

int WriteHospTradeInfo(int handle, const HospTradeRecord* record, std::string* message) {
  return RunExport(kWriteHospFunction, message, [&]() -> int {
    CardTerminal& t = UserCardTerminal(handle);
    if (!record) throw CardException(Utf8ToAnsi(u8"参数错误！"), -1);
    // Unlike the outpatient write, this one does not authenticate; a right the card asks for has
    // to be obtained beforehand.
    const int r = Append(t, kHospTradeSfi, PackHospTrade(*record));
    if (r != 0) return ReportFailure(message, u8"写住院交易信息失败！", kWriteHospFunction, r);
    return 0;
  });
}

}  // namespace chip
