// Every command of the card library against the simulator, with and without
// the authentication each write needs, and the key scheme's consistency
// between the PSAM and the card.
#include <openssl/sha.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/card_simulator/tests/sim_host.h"

namespace sim::testing {
namespace {

const std::string kSx1 = "7378312E73682EC9E7BBE1B1A3D5CF";
const std::string kSx2 = "7378322E73682EC9E7BBE1B1A3D5CF";
const std::string kSx3 = "7378332E73682EC9E7BBE1B1A3D5CF";

struct Row {
  const char* command;
  uint16_t sw;
  int length;  // expected data length, -1 not checked
};

void RunTable(Host& host, int slot, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    const Reply reply = host.Send(slot, H(r.command));
    EXPECT_EQ(r.sw, reply.sw) << r.command;
    if (r.length >= 0) {
      EXPECT_EQ(static_cast<size_t>(r.length), reply.data.size()) << r.command;
    }
  }
}

std::string Filled(const std::string& header, int n, const std::string& prefix = "") {
  std::string s = header + prefix;
  while (s.size() < header.size() + 2 * static_cast<size_t>(n)) s += "00";
  return s;
}

TEST(ConformanceTest, ReadsOfTheMainRoad) {
  CardSimulator s;
  Host host(s);
  RunTable(host, 1, {
      {("00A404000F" + kSx1).c_str(), 0x9000, 19},
      {"00B2012812", 0x9000, 18},
      {"00B2032806", 0x9000, 6},
      {"00B207280E", 0x9000, 14},
      {"00B2083014", 0x9000, 20},
      {"00B2093020", 0x9000, 32},
      {"00B24E3016", 0x9000, 22},
      {"00B20A3003", 0x9000, 3},
      {"00B20B3003", 0x9000, 3},
      {"00B20D3006", 0x9000, 6},
      {"00B2992803", 0x6A83, 0},
      {"00B08E0E11", 0x9000, 17},
      {"00B08C0036", 0x6A82, 0},
      {"00A4000002DF0A", 0x9000, 0},
      {"00A4000002DF0A", 0x9000, 0},
      {"00B08C0036", 0x9000, 54},
      {"00B08C9E04", 0x9000, 4},
      {"00B08C0032", 0x9000, 50},
      {"00B08C000C", 0x9000, 12},
      {"00B08C1E0C", 0x9000, 12},
      {"00B08E0022", 0x9000, 34},
      {"00B08F002E", 0x9000, 46},
      {"00B0931652", 0x9000, 82},
      {"00B093680C", 0x9000, 12},
      {"00B2A46803", 0x9000, 3},
      {"00B2A06880", 0x9000, 128},
      {"00B2A16814", 0x9000, 20},
      {"00B2A26812", 0x9000, 18},
      {"00B2A36816", 0x9000, 22},
      {"00B2A89006", 0x9000, 6},
      {"00B2A9900A", 0x9000, 10},
      {"00B2A5904A", 0x9000, 74},
      {"00B2A690E2", 0x9000, 226},
      {"00B20184DA", 0x6A83, 0},
      {"00B2018CBC", 0x6A83, 0},
      {"00B2052812", 0x6A82, 0},
      {"00A40000023F00", 0x9000, 0},
      {"00A4000002DF0B", 0x6A82, 0},
      {"00CA000000", 0x6D00, 0},
  });
  // The identification code starts with the home region byte.
  host.Card("00A40000023F00");
  EXPECT_EQ(0x37, host.Card("00B2012812").data[2]);
}

TEST(ConformanceTest, FciWithTheVersionTag) {
  UserCardImage card = StandardUserCard();
  card.fciVersionTag = true;
  CardSimulator s(card);
  Host host(s);
  const Reply fci = host.Card("00A404000F" + kSx1);
  ASSERT_GE(fci.data.size(), 30u);
  EXPECT_EQ(0x9F, fci.data[24]);
  EXPECT_EQ(0x0C, fci.data[25]);
  EXPECT_EQ(0x86, fci.data[27]);
  EXPECT_EQ(0x03, fci.data[29]);
}

struct WriteRow {
  const char* name;
  std::string command;
  uint8_t version, keyId;  // authentication that grants it; keyId 0: free
};

TEST(ConformanceTest, WritesWithAndWithoutAuthentication) {
  const std::vector<WriteRow> rows = {
      {"0x13 outpatient years", Filled("00D6931652", 82), 0x80, 0x84},
      {"0x13 first diagnosis", Filled("00D693680C", 12), 0x80, 0x84},
      {"0x13 application flag", Filled("00D6930016", 22), 0x80, 0x84},
      {"0x0F old years", Filled("00D68F002E", 46), 0x83, 0x87},
      {"0x0F one year", Filled("00D68F1717", 23), 0x52, 0x85},
      {"0x0C manual number", Filled("00D68C000C", 12), 0x82, 0x86},
      {"0x0C fund type", Filled("00D68C2A02", 2), 0x54, 0x87},
      {"0x0E referral", Filled("00D68E0022", 34), 0, 0},
      {"0x0E in hospital", Filled("00D68E0C16", 22), 0, 0},
      {"A4 status", "00DCA46803A40102", 0x83, 0x87},
      {"A0 in-hospital years", Filled("00DCA06880", 128, "A07E"), 0x83, 0x87},
      {"A5 transplant", Filled("00DCA5904A", 74, "A548"), 0, 0},
      {"A9 special hospital", Filled("00DCA9900A", 10, "A908"), 0, 0},
      {"SFI 10 trade", Filled("00DC0083DA", 218), 0x83, 0x87},
      {"SFI 11 trade", Filled("00DC008BBC", 188), 0, 0},
  };
  for (const WriteRow& r : rows) {
    CardSimulator s;
    Host host(s);
    host.Card("00A4000002DF0A");
    const uint16_t plain = host.Card(r.command).sw;
    if (r.keyId == 0) {
      EXPECT_EQ(0x9000, plain) << r.name;
      continue;
    }
    EXPECT_EQ(0x6982, plain) << r.name;
    ASSERT_EQ(0x9000, host.Authenticate(r.version, r.keyId)) << r.name;
    EXPECT_EQ(0x9000, host.Card(r.command).sw) << r.name;
  }
}

TEST(ConformanceTest, MfRecordsNeedKey04AndSelectingAnotherDfDropsTheRight) {
  CardSimulator s;
  Host host(s);
  const std::string write = "00DC07280E070C" + std::string(24, '3');
  EXPECT_EQ(0x6982, host.Card(write).sw);
  ASSERT_EQ(0x9000, host.Authenticate(0x12, 0x04));
  EXPECT_EQ(0x9000, host.Card(write).sw);
  EXPECT_EQ(0x9000, host.Card("00DC0B30030B0102").sw);
  host.Card("00A4000002DF0A");
  host.Card("00A40000023F00");
  EXPECT_EQ(0x6982, host.Card(write).sw);
}

TEST(ConformanceTest, EveryKeyPairOfTheLibraryAuthenticates) {
  const std::pair<uint8_t, uint8_t> pairs[] = {{0x80, 0x84}, {0x12, 0x04}, {0x52, 0x85},
                                               {0x54, 0x87}, {0x05, 0x85}, {0x81, 0x85},
                                               {0x82, 0x86}, {0x83, 0x87}, {0x10, 0x06}};
  CardSimulator s;
  Host host(s);
  for (const auto& [version, keyId] : pairs)
    EXPECT_EQ(0x9000, host.Authenticate(version, keyId)) << int(version) << "/" << int(keyId);
  EXPECT_EQ(0x6300, host.Authenticate(0x80, 0x87));  // wrong pair
  EXPECT_EQ(0, s.card().authKey());
  EXPECT_EQ(0x6A88, host.Authenticate(0x00, 0x00));  // the modes without keys
}

TEST(ConformanceTest, LegalityChecksAgreeWithThePsam) {
  CardSimulator s;
  Host host(s);
  EXPECT_EQ(0x9000, host.Psam("00A404000F" + kSx2).sw);
  EXPECT_EQ(0x9000, host.Psam("00A4000002DF01").sw);
  EXPECT_TRUE(host.Legal());
  EXPECT_TRUE(host.Legal(true));  // the new-generation form takes the card's challenges

  // A card whose keys do not come from the PSAM's masters is not legal.
  UserCardImage fake = StandardUserCard();
  fake.counterfeit = true;
  CardSimulator other(fake);
  Host otherHost(other);
  EXPECT_FALSE(otherHost.Legal());
}

TEST(ConformanceTest, NewGenerationCardAuthentication) {
  PsamImage psam;
  psam.newGeneration = true;
  CardSimulator s(StandardUserCard(), psam);
  Host host(s);
  EXPECT_EQ(0x9000, host.Psam("00A404000F" + kSx3).sw);
  EXPECT_EQ(0x9000, host.Authenticate(0x0A, 0x0A, true));
}

TEST(ConformanceTest, PsamCommands) {
  CardSimulator s;
  Host host(s);
  RunTable(host, 2, {
      {("00A404000F" + kSx3).c_str(), 0x6A82, 0},
      {("00A404000F" + kSx2).c_str(), 0x9000, 0},
      {"00A40000020016", 0x9000, 0},
      {"00B0000006", 0x9000, 6},
      {"00A4000002DF01", 0x9000, 0},
      {"0084000008", 0x9000, 8},
      {"80FA000010" "00000000000000000000000000000000", 0x6985, 0},
      {("BFDE288318" + std::string(48, '1')).c_str(), 0x9000, 0},
      {"80FA000010" "00000000000000000000000000000000", 0x9000, 16},
      {("BFDE280718" + std::string(48, '1')).c_str(), 0x6A88, 0},
  });
  host.Psam("00A40000020016");
  EXPECT_EQ(H("123456789012"), host.Psam("00B0000006").data);
}

TEST(ConformanceTest, PinVerifyChangeAndUnblock) {
  CardSimulator s;
  Host host(s);
  RunTable(host, 1, {
      {"0020000000", 0x63C3, 0},
      {"0020000003654321", 0x63C2, 0},
      {"0020000003123456", 0x9000, 0},
      {"0020000000", 0x9000, 0},
      {"805E010007123456FF654321", 0x9000, 0},
      {"0020000003123456", 0x63C2, 0},
      {"0020000003654321", 0x9000, 0},
  });
  // Unblock: count the PIN down with a value no PIN has, then set the default PIN.
  const std::string fixed = "00200000081122334455667788";
  uint16_t sw = 0;
  for (int i = 0; i < 15 && sw != 0x63C0 && sw != 0x6983; ++i) sw = host.Card(fixed).sw;
  EXPECT_EQ(0x63C0, sw);
  EXPECT_EQ(0x6983, host.Card("0020000003654321").sw);
  ASSERT_EQ(0x9000, host.Authenticate(0x10, 0x06));
  const Bytes r = host.Card("0084000008").data;
  const Bytes block = H("0313579280" + std::string(22, '0'));
  const Bytes pinBlock(block.begin(), block.begin() + 16);
  const Bytes e = host.PsamSession(0x28, 0x09, host.factor(), Concat({r, Zeros(8)}), pinBlock);
  ASSERT_EQ(16u, e.size());
  ASSERT_EQ(0x9000, host.Psam(Host::Cmd("BFDE2809", Concat({host.factor(), r, Zeros(8)}))).sw);
  Bytes macData = Zeros(16);
  const Bytes header = H("8424000114");
  macData.insert(macData.end(), header.begin(), header.end());
  macData.insert(macData.end(), e.begin(), e.end());
  macData.push_back(0x80);
  macData.resize(48, 0);
  const Reply mac = host.Psam(Host::Cmd("80FA0500", macData));
  ASSERT_EQ(0x9000, mac.sw);
  ASSERT_EQ(4u, mac.data.size());
  Bytes bad = mac.data;
  bad[0] ^= 1;
  EXPECT_EQ(0x6988, host.Card(Host::Cmd("84240001", Concat({e, bad}))).sw);
  EXPECT_EQ(0x9000, host.Card(Host::Cmd("84240001", Concat({e, mac.data}))).sw);
  EXPECT_EQ(0x9000, host.Card("0020000003135792").sw);
}

TEST(ConformanceTest, OtherRegionCardOnlineAuthentication) {
  UserCardImage card = StandardUserCard();
  card.otherRegion = true;
  card.files[{Df::Mf, 5}].records[0x01][0] = 0x14;
  card.files[{Df::Mf, 5}].records[0x03] = {'3', '.', '0', '0'};
  CardSimulator s(card);
  Host host(s);
  const Bytes ident = card.files[{Df::Mf, 5}].records[0x01];
  const Bytes p = H("0102030405060708090A0B0C0D0E0F10");
  const Reply internal = host.Card(Host::Cmd("00880000", p));
  EXPECT_EQ(Sm4Encrypt(s.keys().OnlineKey(ident), p), internal.data);
  const Bytes c3 = host.Card("0084000008").data, c4 = host.Card("0084000008").data;
  const Bytes data = Sm4Encrypt(s.keys().OnlineKey(ident), Concat({c4, c3}));
  EXPECT_EQ(0x9000, host.Card(Host::Cmd("0082000A", data)).sw);
}

TEST(ConformanceTest, SignatureAndCertificateSerial) {
  CardSimulator s;
  Host host(s);
  Bytes digest(20);
  const std::string text = "trade 1";
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  const Reply sig = host.Card(Concat({Host::Cmd("80369401", digest), Bytes{0x80}}));
  ASSERT_EQ(0x9000, sig.sw);
  ASSERT_EQ(128u, sig.data.size());
  const Bytes m = s.card().signingKey().Recover(sig.data);
  ASSERT_EQ(128u, m.size());
  EXPECT_EQ(0x00, m[0]);
  EXPECT_EQ(0x01, m[1]);
  EXPECT_EQ(digest, Bytes(m.end() - 20, m.end()));
  const Reply modulus = host.Card("8048930280");
  EXPECT_EQ(s.card().signingKey().Modulus(), modulus.data);
  const Reply serial = host.Card("00B08E0E11");
  EXPECT_EQ(H("09001122334455667788"), Bytes(serial.data.begin(), serial.data.begin() + 10));
}

TEST(ConformanceTest, TradeRecordsAreCyclicNewestFirst) {
  CardSimulator s;
  Host host(s);
  host.Card("00A4000002DF0A");
  for (int i = 1; i <= 11; ++i) {
    Bytes record(188, static_cast<uint8_t>(i));
    EXPECT_EQ(0x9000, host.Card(Host::Cmd("00DC008B", record)).sw);
  }
  EXPECT_EQ(11, host.Card("00B2018CBC").data[0]);
  EXPECT_EQ(2, host.Card("00B20A8CBC").data[0]);
  EXPECT_EQ(0x6A83, host.Card("00B20B8CBC").sw);
}

}  // namespace
}  // namespace sim::testing
