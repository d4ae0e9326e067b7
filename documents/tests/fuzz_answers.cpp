#include "documents/tests/fuzz_answers.h"

#include "documents/tests/fuzz_entry.h"

#include <Ice/InputStream.h>
#include <Ice/OutputStream.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "QELNTrade.h"
#include "Trade.h"
#include "documents/card_person_documents.h"
#include "documents/codec.h"
#include "documents/xml_doc.h"

namespace {

enum Kind : std::uint8_t { kMzTrade, kQelnTrade, kQelnPerson, kExRx, kCardPerson, kKindCount };

const std::string kVersion = "1.00.0100";

// Ice's input stream with every claimed sequence size checked against the
// bytes left before anything is made for it; a reply that claims more is
// refused as one that does not decode. Ice 3.7 checks the size times the
// element's least wire size in an int: a claim large enough overflows that
// check, passes, and asks for hundreds of gigabytes, which under
// AddressSanitizer ends the run instead of throwing.
class SizeCheckedInput : public Ice::InputStream {
 public:
  using Ice::InputStream::InputStream;
  using Ice::InputStream::read;

  // Ice's own read and readAll, made again so that the records' readers call
  // back into this stream, and so its size check.
  template <typename T>
  void read(T& v) {
    Ice::StreamHelper<T, Ice::StreamableTraits<T>::helper>::read(this, v);
  }
  template <typename T, typename... Te>
  void readAll(T& v, Te&... ve) {
    read(v);
    if constexpr (sizeof...(ve) > 0) readAll(ve...);
  }

  Ice::Int readAndCheckSeqSize(int minSize) {
    const Ice::Int size = readSize();
    const long long left = b.end() - i;
    if (static_cast<long long>(size) * minSize > left) throw Ice::UnmarshalOutOfBoundsException(__FILE__, __LINE__);
    return size;
  }
};

// An answer that does not load is the fault this target looks for.
void ExpectXml(const std::u16string& answer, const char* builder) {
  if (answer.empty()) return;
  XMLDoc doc;
  try {
    doc.LoadText(answer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s wrote an answer that does not load: %s\n", builder, e.what());
    std::abort();
  }
}

template <class F>
void Answer(const char* builder, F build) {
  std::u16string out;
  try {
    build(out);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A builder may refuse a record; only what it writes must load.
  }
  ExpectXml(out, builder);
}

void MzTrade(DoXMLClass& codec, SizeCheckedInput& in, int flags) {
  LCYB::Trade trade = LCYB::Trade();
  LCYB::StatInfoSeq messages;
  in.read(trade);
  in.read(messages);
  const chip::CardPersonInfo person;
  Answer("BuildDivideResult", [&](auto& out) { codec.BuildDivideResult(out, trade, messages, kVersion); });
  Answer("BuildRefundDivideResult",
         [&](auto& out) { codec.BuildRefundDivideResult(out, person, trade, messages, kVersion); });
  Answer("BuildTradeResult", [&](auto& out) {
    codec.BuildTradeResult(out, flags & 2, "warning", trade, messages, "cert", "sign", kVersion);
  });
  Answer("BuildCommitStateResult",
         [&](auto& out) { codec.BuildCommitStateResult(out, trade.number1, trade, messages, kVersion); });
  Answer("BuildTradeHistory", [&](auto& out) {
    codec.BuildTradeHistory(out, trade.tradedate, person, {trade, trade}, messages, kVersion, 30);
  });
  Answer("BuildPrintState", [&](auto& out) { codec.BuildPrintState(out, "1", messages, kVersion); });
  Answer("BuildStateList", [&](auto& out) { codec.BuildStateList(out, 5001, messages, kVersion); });
  Answer("BuildOutputState", [&](auto& out) { codec.BuildOutputState(out, true, "m", messages, kVersion); });
}

void QelnTrade(DoXMLClass& codec, SizeCheckedInput& in, int flags) {
  LCYBQELN::Trade trade = LCYBQELN::Trade();
  LCYBQELN::StatInfoSeq messages;
  in.read(trade);
  in.read(messages);
  Answer("BuildDivideResultQeln", [&](auto& out) { codec.BuildDivideResultQeln(out, trade, messages, kVersion); });
  Answer("BuildTradeResultQeln", [&](auto& out) {
    codec.BuildTradeResultQeln(out, flags & 2, "warning", trade, messages, "cert", "sign", kVersion);
  });
  Answer("BuildCommitStateResultQeln",
         [&](auto& out) { codec.BuildCommitStateResultQeln(out, trade.tradestate, trade, messages, kVersion); });
  Answer("BuildFinishedNoticeResult",
         [&](auto& out) { codec.BuildFinishedNoticeResult(out, trade.tradeno, messages, kVersion); });
  Answer("BuildCancelState", [&](auto& out) { codec.BuildCancelState(out, kVersion, messages); });
  Answer("BuildNationStateList", [&](auto& out) { codec.BuildNationStateList(out, 5001, messages, kVersion); });
}

void QelnPerson(DoXMLClass& codec, SizeCheckedInput& in, int) {
  LCYBQELN::Person person = LCYBQELN::Person();
  LCYBQELN::Trade trade = LCYBQELN::Trade();
  LCYBQELN::StatInfoSeq messages;
  in.read(person);
  in.read(trade);
  in.read(messages);
  Answer("BuildRefundDivideResultQeln",
         [&](auto& out) { codec.BuildRefundDivideResultQeln(out, person, trade, messages, kVersion); });
  Answer("BuildPersonInfoQeln", [&](auto& out) { BuildPersonInfoQeln(codec, out, person, messages, kVersion); });
}

void ExRx(DoXMLClass& codec, SizeCheckedInput& in, int) {
  LCYBQELN::ExRxDiagnosisSeq diagnoses;
  LCYBQELN::ExRxFeeItemSeq feeitems;
  in.read(diagnoses);
  in.read(feeitems);
  Answer("BuildRxInfoList", [&](auto& out) { codec.BuildRxInfoList(out, diagnoses, feeitems, kVersion); });
}

// The outpatient service's red list and messages beside the card's person.
void CardPerson(DoXMLClass& codec, SizeCheckedInput& in, int) {
  LCYB::RedListInfo redList = LCYB::RedListInfo();
  LCYB::StatInfoSeq messages;
  in.read(redList);
  in.read(messages);
  chip::CardPersonInfo person;
  Answer("BuildPersonInfo", [&](auto& out) { BuildPersonInfo(codec, out, person, redList, messages, kVersion); });
}

// Samples of the records, with the texts services really send (Chinese,
// markup characters) and the ones that broke answers (control characters).
const std::wstring kTexts[] = {L"正常消息", L"a<b>&\"'c", std::wstring(L"ctl\x01\x1F\x0B|end"), L""};

LCYB::StatInfoSeq MzMessages() {
  LCYB::StatInfoSeq m;
  for (short i = 0; i < 4; ++i) m.push_back(LCYB::StatInfo{static_cast<short>(i % 3), static_cast<short>(100 + i), kTexts[i]});
  return m;
}

LCYBQELN::StatInfoSeq QelnMessages() {
  LCYBQELN::StatInfoSeq m;
  for (short i = 0; i < 4; ++i) m.push_back(LCYBQELN::StatInfo{static_cast<short>(i % 3), 200 + i, kTexts[i]});
  return m;
}

template <class... Records>
std::vector<std::uint8_t> Encode(Kind kind, std::uint8_t flags, const Records&... records) {
  // Structures, sequences and strings encode alike in 1.0 and 1.1.
  Ice::OutputStream out;
  (out.write(records), ...);
  std::vector<Ice::Byte> bytes;
  out.finished(bytes);
  std::vector<std::uint8_t> input{kind, flags};
  input.insert(input.end(), bytes.begin(), bytes.end());
  return input;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> AnswerSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (std::uint8_t flags : {0, 1, 3}) {
    LCYB::Trade mz = LCYB::Trade();
    mz.tradeno = L"MZ0001";
    mz.feeno = kTexts[2];
    mz.number1 = 1;
    mz.tradedate = 45000.5;
    LCYB::FeeItem item = LCYB::FeeItem();
    item.hisitemname = kTexts[1];
    item.itemname = kTexts[0];
    item.fee = 12.5;
    mz.feeitems = {item, item};
    seeds.push_back(Encode(kMzTrade, flags, mz, MzMessages()));

    LCYBQELN::Trade qeln = LCYBQELN::Trade();
    qeln.tradeno = L"QL0001";
    qeln.feeno = kTexts[2];
    qeln.tradestate = -1;
    qeln.person.personname = kTexts[0];
    qeln.person.ic_no = kTexts[2];
    seeds.push_back(Encode(kQelnTrade, flags, qeln, QelnMessages()));

    LCYBQELN::Person person = LCYBQELN::Person();
    person.personname = kTexts[2];
    person.card_no = kTexts[1];
    seeds.push_back(Encode(kQelnPerson, flags, person, qeln, QelnMessages()));

    LCYBQELN::ExRxDiagnosis diagnosis = LCYBQELN::ExRxDiagnosis();
    LCYBQELN::ExRxFeeItem fee = LCYBQELN::ExRxFeeItem();
    seeds.push_back(Encode(kExRx, flags, LCYBQELN::ExRxDiagnosisSeq{diagnosis, diagnosis},
                           LCYBQELN::ExRxFeeItemSeq{fee}));

    LCYB::RedListInfo red = LCYB::RedListInfo();
    seeds.push_back(Encode(kCardPerson, flags, red, MzMessages()));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int kind = data[0] % kKindCount;
  const int flags = data[1];
  DoXMLClass plain;
  DoXMLPb6Class pb6;
  DoXMLClass& codec = (flags & 1) ? pb6 : plain;
  SizeCheckedInput in(Ice::Encoding_1_0, std::make_pair(reinterpret_cast<const Ice::Byte*>(data + 2),
                                                        reinterpret_cast<const Ice::Byte*>(data + size)));
  try {
    switch (kind) {
      case kMzTrade: MzTrade(codec, in, flags); break;
      case kQelnTrade: QelnTrade(codec, in, flags); break;
      case kQelnPerson: QelnPerson(codec, in, flags); break;
      case kExRx: ExRx(codec, in, flags); break;
      case kCardPerson: CardPerson(codec, in, flags); break;
    }
  } catch (const std::bad_alloc&) {
    // A record larger than memory allows.
  } catch (const std::exception&) {
    // Bytes that do not decode as the records: the client's Ice refuses them
    // before any builder sees them.
  }
  return 0;
}
