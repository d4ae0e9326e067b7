// The card library's contracts as their peers see them: encoded sizes,
// dictionaries, counts, type ids and the two-way rule.

#include <gtest/gtest.h>

#include <algorithm>

#include "CountryMZTrade.h"
#include "NationTrade.h"
#include "ReaderIce.h"
#include "service_world.h"
#include "services/tests/encoded.h"

namespace {

using services::testing::Encoded;

// Pins the wire layout. Encoding 1.0 carries no member names or tags, so a member added or dropped
// on one side shifts everything after it for the other. An empty text or dictionary takes one
// byte, its zero size, which is why 23 texts and a dictionary give 24. Swapping two members of the
// same type would not show in these sizes.
TEST(CardContracts, EmptyRecordsEncodeToTheirSizes) {
  EXPECT_EQ(Encoded(LCYBNation::Trade()).size(), 702u);
  EXPECT_EQ(Encoded(LCYBNation::Person()).size(), 95u);
  EXPECT_EQ(Encoded(LCYBNation::FeeItem()).size(), 130u);
  EXPECT_EQ(Encoded(LCYBNation::MediCatalog()).size(), 169u);
  EXPECT_EQ(Encoded(LCYBNation::Recipe()).size(), 22u);
  EXPECT_EQ(Encoded(LCYBNation::Treatment()).size(), 61u);
  EXPECT_EQ(Encoded(LCYBNation::StatInfo()).size(), 5u);
  // The card library's Person: 23 texts and a dictionary.
  EXPECT_EQ(Encoded(LCYBCountryEC::Person()).size(), 24u);
  EXPECT_EQ(Encoded(LCYBCountryEC::EcTokenCheck()).size(), 7u);
  EXPECT_EQ(Encoded(LCYBCountryEC::StatInfo()).size(), 7u);
}

// Reads with encoding 1.0, the one the byte sequences in these tests are written for.
template <class T>
T Decoded(const std::vector<Ice::Byte>& bytes) {
  Ice::InputStream in(services::testing::EncodingCommunicator(), Ice::Encoding_1_0, bytes);
  T value;
  in.read(value);
  return value;
}

TEST(CardContracts, StringMapsTravelAsUtf8InKeyOrder) {
  LCYBNation::StringMap map;
  // Inserted out of order on purpose; the map sorts by character code, which puts "B" before both
  // Chinese keys.
  map[L"乙"] = L"二";
  map[L"B"] = L"";
  map[L"甲"] = L"一";
  const auto bytes = Encoded(map);
  // The number of pairs comes first, then the length of the first key. Ice writes sizes below 255
  // in a single byte.
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 1);  // "B" first
  EXPECT_EQ(bytes[2], 'B');
  EXPECT_EQ(Decoded<LCYBNation::StringMap>(bytes), map);
  // A key named twice keeps the value that came last.
  const std::vector<Ice::Byte> twice = {2, 1, 'k', 1, 'a', 1, 'k', 1, 'b'};
  EXPECT_EQ(Decoded<LCYBNation::StringMap>(twice), (LCYBNation::StringMap{{L"k", L"b"}}));
  // A default Trade decodes back to the same bytes.
  EXPECT_EQ(Encoded(Decoded<LCYBNation::Trade>(Encoded(LCYBNation::Trade()))), Encoded(LCYBNation::Trade()));
}

TEST(CardContracts, ACountBeyondTheBytesLeftIsRefused) {
  // Three fee lines announced, 130 bytes at least each, none present.
  const std::vector<Ice::Byte> bytes = {3, 0, 0, 0, 0};
  // The count takes the first byte, leaving four, while three fee lines need at least 390.
  EXPECT_THROW(Decoded<LCYBNation::FeeItemSeq>(bytes), Ice::UnmarshalOutOfBoundsException);
}

// A checked cast sends this text to the server and compares nothing else, so renaming a module or
// interface would make peers deny the type.
TEST(CardContracts, TypeIds) {
  EXPECT_EQ(LCYBCountryEC::CountryECInterface::ice_staticId(), "::LCYBCountryEC::CountryECInterface");
  EXPECT_EQ(LCYBNation::NationTradeInterface::ice_staticId(), "::LCYBNation::NationTradeInterface");
  EXPECT_EQ(Device::Reader::ice_staticId(), "::Device::Reader");
}

TEST(ReaderContract, ServesTheSimulatorAndOnlyPrintStringGoesOneWay) {
  chip::testing::ServiceWorld world;
  auto communicator = services::ice::MakeCommunicator(Ice::InitializationData());
  // Destroys the communicator when the test ends, also when an ASSERT returns early. It is
  // declared after world, so the client side goes down before the server.
  struct Destroy {
    Ice::CommunicatorPtr c;
    ~Destroy() { c->destroy(); }
  } destroy{communicator};
  auto reader = Device::ReaderPrx::checkedCast(
      communicator->stringToProxy("ReaderService:tcp -h 127.0.0.1 -p " +
                                  std::to_string(world.server().Port(standins::kReaderService))));
  ASSERT_TRUE(reader);
  const auto ids = reader->ice_ids();
  // Ice lists the ids in sorted order, and the base type is always among them.
  EXPECT_EQ(ids, (std::vector<std::string>{"::Device::Reader", "::Ice::Object"}));

  std::string error;
  ASSERT_EQ(reader->TvkCardReaderOpen(error), 0);
  std::string atr;
  int atrLength = 0;
  ASSERT_EQ(reader->TvkICCReset(1, atr, atrLength, error), 0);
  // The ATR comes as hex text, two characters for each byte counted by atrLength.
  EXPECT_EQ(static_cast<int>(atr.size()), 2 * atrLength);
  int opId = 0;
  reader->AskAppOpId(0, opId, error);
  EXPECT_GT(opId, 0);
  std::string response;
  int responseLength = -1;
  // SELECT MF.
  EXPECT_EQ(reader->TvkICCApudCommand(0, opId, 1, "00A40000023F00", 7, response, responseLength, error), 0x9000);
  EXPECT_EQ(reader->TvkICCCardInsert(1, error), 0);

  reader->ice_oneway()->printString("x");
  // An operation with a return value or out parameters cannot go one-way; Ice refuses it on the
  // client side, before anything is sent.
  EXPECT_THROW(reader->ice_oneway()->TvkCardReaderOpen(error), Ice::TwowayOnlyException);

  const auto records = world.server().recorder().Records();
  auto apdu = std::find_if(records.begin(), records.end(),
                           [](const standins::RequestRecord& r) { return r.operation == "TvkICCApudCommand"; });
  // Must stop the test here, because the next lines dereference the iterator.
  ASSERT_NE(apdu, records.end());
  EXPECT_EQ(apdu->arguments.at("commandHex"), "00A40000023F00");
  EXPECT_EQ(apdu->arguments.at("opId"), std::to_string(opId));
}

// The checked cast asks the object for its type and returns a null proxy on a no. The records must
// therefore hold type checks only, with no operation of either trade interface.
TEST(CardContracts, AnObjectOfAnotherTypeIsNeverCalled) {
  chip::testing::ServiceWorld world;
  auto communicator = services::ice::MakeCommunicator(Ice::InitializationData());
  struct Destroy {
    Ice::CommunicatorPtr c;
    ~Destroy() { c->destroy(); }
  } destroy{communicator};
  auto base = communicator->stringToProxy(world.server().ProxyText(standins::kReaderService));
  EXPECT_FALSE(LCYBCountryEC::CountryECInterfacePrx::checkedCast(base));
  EXPECT_FALSE(LCYBNation::NationTradeInterfacePrx::checkedCast(base));
  for (const auto& record : world.server().recorder().Records()) EXPECT_EQ(record.operation, "ice_isA");
}

}  // namespace
