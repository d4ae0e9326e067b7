// The basic records: the basic read, the card number, the basic writer and
// the person writer, each with its own reset and the issuing keys.
#include "card/basic_info.h"
#include "card/codecs.h"
#include "card/person_read.h"
#include "card/person_write_block.h"
#include "card/tests/periphery_world.h"

namespace chip::testing {
namespace {

using BasicInfoTest = PeripheryTest;

// Gives the bytes a fixed-length record should hold: short text is filled with zero bytes and long
// text is cut, so Text("2", 1) is the single byte 0x32.
Bytes Text(const std::string& s, size_t n) {
  Bytes b(s.begin(), s.end());
  b.resize(n, 0);
  return b;
}

// Reads the same card twice with different reference dates. The later date selects person type 21
// and the earlier one 11, so the type depends on the date passed in and not on the card alone.
TEST_F(BasicInfoTest, BasicReadFollowsItsTraceAndPicksThePersonType) {
  Open();
  BasicInfo info;
  ASSERT_EQ(0, ReadCardBasicInfo(&info, kDate20240301, &message)) << message;
  EXPECT_EQ(golden::ReadBasicInfo(), Trace());
  EXPECT_EQ("370100443135363030303030303031" "00", info.identification);
  EXPECT_EQ("000000001234", info.cardNumber);
  EXPECT_EQ("370102199001011234", info.socialSecurityNumber);
  EXPECT_EQ("370100000001", info.manualNumber);
  EXPECT_EQ(platform::Utf8ToAnsi(u8"张三"), info.name);
  EXPECT_EQ(1, info.sex);
  // Dates are counted in days from 30 December 1899, which makes 1 January 1990 day 32874.
  EXPECT_DOUBLE_EQ(32874, info.birthDate);  // 1990-01-01
  EXPECT_EQ(21, info.personType);           // the second type's date is not later
  EXPECT_EQ(0, info.jcFlag);
  EXPECT_EQ(0, memcmp(Terminal().cardFactor, "\x11\x22\x33\x44\x55\x66\x77\x88", 8));

  // No new Open is needed, since the read resets the card itself.
  ASSERT_EQ(0, ReadCardBasicInfo(&info, kDate20100101, &message));
  EXPECT_EQ(11, info.personType);  // before the second type's date
}

// Fifteen digits lose their last three. Nine digits are followed by three zero bytes, not by the
// character '0', and nothing is added in front.
TEST_F(BasicInfoTest, CardNumberIsCutOrPaddedToTwelve) {
  struct Row {
    std::string number;
    Bytes written;
  };
  const std::vector<Row> rows = {{"123456789012345", Text("123456789012", 12)},
                                 {"123456789", Text("123456789", 12)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    Open();
    const auto before = simulator->card().image().files;
    ASSERT_EQ(0, UpdateCardSerial(row.number, &message)) << message;
    EXPECT_EQ(golden::UpdateCardSerial(), Trace());
    EXPECT_EQ(row.written, Record(Df::Mf, 5, 0x07));
    auto after = simulator->card().image().files;
    // With the written record set back to its old content, the loop checks that all the other
    // records kept theirs.
    after[{Df::Mf, 5}].records[0x07] = before.at({Df::Mf, 5}).records.at(0x07);
    for (const auto& [key, file] : before) EXPECT_EQ(file.records, after[key].records);
  }
}

TEST_F(BasicInfoTest, BasicWriterRewritesTheFourPersonRecords) {
  Open();
  const std::string name = platform::Utf8ToAnsi(u8"李四");
  const Files all = Snapshot();
  ASSERT_EQ(0, WriteCardBasicInfo("37010219800202222X", name, 2, kDate20200101, &message))
      << message;
  EXPECT_EQ(golden::WriteBasicInfo(), Trace());
  // The four records lie in one file, so only that file may appear among the changes.
  EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Mf, 6}}), Changed(all));
  EXPECT_EQ(Text("37010219800202222X", 18), Record(Df::Mf, 6, 0x08));
  EXPECT_EQ(Text(name, 30), Record(Df::Mf, 6, 0x09));
  EXPECT_EQ(Text("2", 1), Record(Df::Mf, 6, 0x0A));
  // The birth date is stored as packed decimal digits, 20 20 01 01 for 1 January 2020.
  EXPECT_EQ((Bytes{0x20, 0x20, 0x01, 0x01}), Record(Df::Mf, 6, 0x0D));
  EXPECT_EQ((Bytes{0x01}), Record(Df::Mf, 6, 0x0B));  // not the basic writer's
}

TEST_F(BasicInfoTest, PersonWriterRewritesThePersonThePublicBlockAndTheReferralFile) {
  Open();
  // Kept because the writer replaces only the front of this file; the expected content is built on
  // the old one.
  const Bytes before0C = Binary(0x0C);
  const Files all = Snapshot();
  ASSERT_EQ(0, WriteCardPersonInfo(1, IssuedPerson(), IssuedInHosp(), &message)) << message;
  EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Mf, 6}, {Df::Df0A, 0x0C}, {Df::Df0A, 0x0E}}),
            Changed(all));
  EXPECT_EQ(golden::WriteCardPersonInfo(), Trace());
  const Bytes block = PackPersonWriteBlock(IssuedPerson(), IssuedInHosp());
  EXPECT_EQ(Text(IssuedPerson().personname, 30), Record(Df::Mf, 6, 0x09));
  EXPECT_EQ(Text("2", 1), Record(Df::Mf, 6, 0x0A));
  EXPECT_EQ((Bytes{0x20, 0x10, 0x01, 0x01}), Record(Df::Mf, 6, 0x0D));
  EXPECT_EQ((Bytes{0x03}), Record(Df::Mf, 6, 0x0B));
  EXPECT_EQ(Text("370102201001015555", 18), Record(Df::Mf, 6, 0x08));
  Bytes expected0C = before0C;
  // Bytes 35 to 84 of the packed block, 50 in all, go to the start of file 0x0C. What lies behind
  // them must stay as it was.
  std::copy(block.begin() + 35, block.begin() + 85, expected0C.begin());
  EXPECT_EQ(expected0C, Binary(0x0C));
  EXPECT_EQ(Text("370100000055", 12), Bytes(Binary(0x0C).begin(), Binary(0x0C).begin() + 12));
  // Two groups of six bytes, each made of 0x31, a filler 0xFF and a packed date.
  EXPECT_EQ((Bytes{0x31, 0xFF, 0x20, 0x24, 0x03, 0x01, 0x31, 0xFF, 0x20, 0x24, 0x03, 0x01}),
            Bytes(Binary(0x0C).begin() + 30, Binary(0x0C).begin() + 42));
  EXPECT_EQ((Bytes{0x05, 0xFF, 0xFF}), Bytes(Binary(0x0C).begin() + 47, Binary(0x0C).begin() + 50));
  // The next 34 bytes of the block, 85 to 118, are the whole of file 0x0E.
  EXPECT_EQ(Bytes(block.begin() + 85, block.begin() + 119), Binary(0x0E));
  EXPECT_EQ(Text("H0000008", 8), Bytes(Binary(0x0E).begin() + 13, Binary(0x0E).begin() + 21));
  // The last seven bytes of the file, 27 to 33: the packed date followed by three zeros.
  EXPECT_EQ((Bytes{0x20, 0x24, 0x03, 0x01, 0, 0, 0}),
            Bytes(Binary(0x0E).begin() + 27, Binary(0x0E).end()));
}

// File 0x0E is written last. When the card refuses it, the person records and file 0x0C already
// hold the new data and are not rolled back, so a caller that sees this error has a partly
// rewritten card.
TEST_F(BasicInfoTest, PersonWriterKeepsWhatWasWrittenBeforeARefusal) {
  Open();
  auto& rules = simulator->card().image().writeRules;
  // The -1 stands where other rules name a record, because 0x0E is a binary file without records.
  rules.insert(rules.begin(), {Df::Df0A, 0x0E, -1, {0x04}});  // a card that refuses the file
  const Bytes before0E = Binary(0x0E);
  ExpectRefusal({0x6982, u8"写在院转诊信息错误！", 6, 0x6982},
                WriteCardPersonInfo(1, IssuedPerson(), IssuedInHosp(), &message), message);
  EXPECT_EQ(Text(IssuedPerson().personname, 30), Record(Df::Mf, 6, 0x09));
  EXPECT_EQ(Text("370100000055", 12), Bytes(Binary(0x0C).begin(), Binary(0x0C).begin() + 12));
  EXPECT_EQ(before0E, Binary(0x0E));
}

// Both writers put the sex as its digit character; both readers take it,
// and the bare value an older issuing tool wrote, as the same sex.
TEST_F(BasicInfoTest, SexWrittenByEitherWriterReadsBackThroughBothReaders) {
  struct Row {
    const char* name;
    std::function<int(PeripheryTest&)> put;
    // The exact byte expected on the card: 0x32 from either writer, 0x02 for the bare value.
    Bytes stored;
  };
  const std::vector<Row> rows = {
      {"person writer",
       [](PeripheryTest& t) { return WriteCardPersonInfo(1, IssuedPerson(), IssuedInHosp(), &t.message); },
       Text("2", 1)},
      {"basic writer",
       [](PeripheryTest& t) {
         return WriteCardBasicInfo("370102201001015555", platform::Utf8ToAnsi(u8"王五"), 2,
                                   kDate20100101, &t.message);
       },
       Text("2", 1)},
      {"an older tool's byte",
       [](PeripheryTest& t) {
         t.Record(Df::Mf, 6, 0x0A) = Bytes{0x02};
         return 0;
       },
       Bytes{0x02}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new card for each row, so the byte checked comes from this row's step.
    Open();
    ASSERT_EQ(0, row.put(*this)) << message;
    EXPECT_EQ(row.stored, Record(Df::Mf, 6, 0x0A));

    BasicInfo info;
    ASSERT_EQ(0, ReadCardBasicInfo(&info, kDate20240301, &message)) << message;
    EXPECT_EQ(2, info.sex);
    CardPersonInfo person;
    // This reader takes the reference date from the structure it fills, while ReadCardBasicInfo
    // has it as an argument; it must be set before the call.
    person.referencedate = kDate20240301;
    ASSERT_EQ(0, ReadCardPersonInfo(&person, &message)) << message;
    EXPECT_EQ(2, person.sex);
  }
}

// Every row fails before its first successful write, so the whole card must come out unchanged.
// This is the counterpart of the test above, where the refusal comes late.
TEST_F(BasicInfoTest, Refusals) {
  struct Row {
    const char* name;
    std::function<sim::UserCardImage()> card;
    std::function<void(PeripheryTest&)> setUp;
    int which;  // 0 read, 1 card number, 2 basic writer, 3 person writer
    Refusal refusal;
    bool suffixOnce;  // the PIN's own message: no second suffix
    // Only the writer rows use it. The value 12 needs two digits, but the record holds one, so
    // both writers refuse it as a wrong argument.
    int sex = 1;
  };
  const auto atrOf = [](int length) {
    return [length] {
      sim::UserCardImage c = CardWithoutPin();
      // Takes bytes out from the third one on. With an answer of 18 bytes, atrOf(12) removes six
      // and atrOf(17) one; even one byte too few is refused with -30.
      c.atr.erase(c.atr.begin() + 2, c.atr.begin() + 2 + (18 - length));
      return c;
    };
  };
  const auto fake = [] {
    sim::UserCardImage c = CardWithoutPin();
    c.counterfeit = true;
    return c;
  };
  // Slot 1 holds the user's card; the SAM stays in place.
  const auto noCard = [](PeripheryTest& t) { t.simulator->SetPresent(1, false); };
  const std::vector<Row> rows = {
      {"read, no card", CardWithoutPin, noCard, 0, {-2, u8"社保卡无应答！", 3, -2}, true},
      {"read, answer to reset of 12", atrOf(12), nullptr, 0, {-30, u8"社保卡无应答！", 3, -30}, true},
      {"card number, answer to reset of 17", atrOf(17), nullptr, 1,
       {-30, u8"社保卡无应答！", 4, -30}, true},
      {"read, counterfeit", fake, nullptr, 0, {-1, u8"非法岚川社保卡！", 3, -1}, true},
      {"read, PIN not entered", sim::StandardUserCard, nullptr, 0, {-20, nullptr, 31, -20}, true},
      {"read, identification missing", CardWithoutPin,
       [](PeripheryTest& t) { t.File(Df::Mf, 5).records.erase(0x07); }, 0,
       {0x6A83, u8"读卡序列号错误!", 3, 0x6A83}, true},
      {"card number, counterfeit", fake, nullptr, 1, {-1, u8"非法岚川社保卡！", 4, -1}, true},
      {"card number, MF key refused", CardWithoutPin,
       [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0x82, 0x6300, 1); }, 1,
       {0x6300, u8"MF外部认证错误！", 4, 0x6300}, true},
      {"basic writer, sex of two digits", CardWithoutPin, nullptr, 2, {-1, u8"参数错误！", 4, -1}, true, 12},
      {"basic writer, the card refuses the record", CardWithoutPin,
       [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0xDC, 0x6581, -1); }, 2,
       {0x6581, u8"写身份证号码错误！", 4, 0x6581}, true},
      {"person writer, no card", CardWithoutPin, noCard, 3, {-2, u8"社保卡无应答！", 6, -2}, true},
      {"person writer, sex of two digits", CardWithoutPin, nullptr, 3, {-1, u8"参数错误！", 6, -1}, true, 12},
      {"person writer, MF key refused", CardWithoutPin,
       [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0x82, 0x6300, 1); }, 3,
       {0x6300, u8"MF外部认证错误！", 6, 0x6300}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open(row.card());
    if (row.setUp) row.setUp(*this);
    // Copied after setUp, since some rows remove a record themselves.
    const auto before = simulator->card().image().files;
    message.clear();
    int r = 0;
    BasicInfo info;
    switch (row.which) {
      case 0: r = ReadCardBasicInfo(&info, kDate20240301, &message); break;
      case 1: r = UpdateCardSerial("000000009999", &message); break;
      case 2: r = WriteCardBasicInfo("37010219800202222X", "x", row.sex, kDate20200101, &message); break;
      case 3: {
        // Starts from a person the writer accepts, so that in the sex row nothing but the sex can
        // cause the refusal.
        CardPersonInfo person = IssuedPerson();
        person.sex = row.sex;
        r = WriteCardPersonInfo(1, person, IssuedInHosp(), &message);
        break;
      }
    }
    ExpectRefusal(row.refusal, r, message);
    const std::string suffixStart = platform::Utf8ToAnsi(u8"---(错误函数号：");
    const size_t first = message.find(suffixStart);
    if (row.suffixOnce) {
      // The search starts one position after the first suffix, so a second one would be found. It
      // would appear if a caller added its own suffix to a message that already had one, as the
      // PIN step's does with function number 31.
      EXPECT_EQ(std::string::npos, message.find(suffixStart, first + 1)) << message;
    }
    for (const auto& [key, file] : before) {
      EXPECT_EQ(file.records, simulator->card().image().files[key].records);
      // Records and binary content are compared separately, because the person writer touches
      // files of both kinds.
      EXPECT_EQ(file.data, simulator->card().image().files[key].data);
    }
  }
}

}  // namespace
}  // namespace chip::testing
