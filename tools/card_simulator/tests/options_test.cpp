// The simulator's fault options, its recording and its configuration file.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"
#include "tools/card_simulator/tests/sim_host.h"

namespace sim::testing {
namespace {

TEST(OptionsTest, CardAbsentAndPulled) {
  CardSimulator s;
  s.SetPresent(1, false);
  EXPECT_FALSE(s.Reset(1));
  EXPECT_FALSE(s.Transmit(1, H("0084000008")));
  EXPECT_TRUE(s.Reset(2));

  s.SetPresent(1, true);
  ASSERT_TRUE(s.Reset(1));
  s.PullUserCardAfter(2);
  EXPECT_TRUE(s.Transmit(1, H("0084000008")));
  EXPECT_TRUE(s.Transmit(1, H("0084000008")));
  EXPECT_FALSE(s.Transmit(1, H("0084000008")));
  EXPECT_FALSE(s.Present(1));
  EXPECT_TRUE(s.Transmit(2, H("0084000008")));  // the PSAM stays
}

TEST(OptionsTest, ForcedStatusWord) {
  CardSimulator s;
  Host host(s);
  s.ForceStatus(1, 0x84, 0x6581, 2);
  EXPECT_EQ(0x6581, host.Card("0084000008").sw);
  EXPECT_EQ(0x6581, host.Card("0084000008").sw);
  EXPECT_EQ(0x9000, host.Card("0084000008").sw);
  EXPECT_EQ(0x9000, host.Psam("0084000008").sw);  // another slot
  // A forced 61xx keeps the real answer for GET RESPONSE.
  s.ForceStatus(1, 0xB2, 0x6112, 1);
  EXPECT_EQ(0x6112, host.Card("00B2012812").sw);
  const Reply r = host.Card("00C0000012");
  EXPECT_EQ(0x9000, r.sw);
  EXPECT_EQ(18u, r.data.size());
}

TEST(OptionsTest, GetResponseMode) {
  CardSimulator s;
  Host host(s);
  s.SetGetResponseMode(true);
  EXPECT_EQ(0x6112, host.Card("00B2012812").sw);
  EXPECT_EQ(18u, host.Card("00C0000012").data.size());
  EXPECT_EQ(0x6985, host.Card("00C0000012").sw);
  EXPECT_EQ(0x9000, host.Card("00A40000023F00").sw);  // no data: no 61xx
}

TEST(OptionsTest, RecordingKeepsNoPinData) {
  CardSimulator s;
  Host host(s);
  s.ClearRecording();
  host.Card("0020000003123456");
  host.Card("0084000008");
  ASSERT_EQ(2u, s.recording().size());
  EXPECT_EQ(H("0020000003"), s.recording()[0].command);
  EXPECT_EQ(0x9000, s.recording()[0].sw);
  EXPECT_EQ(H("0084000008"), s.recording()[1].command);
  EXPECT_EQ(8u, s.recording()[1].response.size());
}

TEST(OptionsTest, ConfigurationFile) {
  platform::testing::TempWorld world;
  const auto path = world.dir() / "sim.json";
  std::ofstream(path) << R"({
    "psam": {"new_generation": true, "terminal_number": "000000000042"},
    "card": {"pin": "1234", "fci_version_tag": true,
             "records": {"MF/05/03": "332E3030"},
             "binaries": {"DF0A/0E": "0102"}},
    "get_response_mode": false})";
  platform::testing::ScopedEnv env("TUVAK_SIM_CONFIG", path.string());
  auto s = SimulatorFromEnvironment();
  Host host(*s);
  EXPECT_EQ(0x9000, host.Psam("00A404000F7378332E73682EC9E7BBE1B1A3D5CF").sw);
  host.Psam("00A40000020016");
  EXPECT_EQ(H("000000000042"), host.Psam("00B0000006").data);
  EXPECT_EQ(H("0304332E3030"), host.Card("00B2032806").data);
  EXPECT_EQ(0x9000, host.Card("00200000021234").sw);
  host.Card("00A4000002DF0A");
  EXPECT_EQ(H("0102"), host.Card("00B08E0002").data);

  std::ofstream(path) << "{ not json";
  EXPECT_THROW(SimulatorFromEnvironment(), std::runtime_error);
}

// A PEM private key of the given size, and its modulus.
Bytes WriteRsaKey(const std::filesystem::path& path, unsigned bits) {
  EVP_PKEY* key = EVP_RSA_gen(bits);
  FILE* out = std::fopen(path.c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  BIGNUM* n = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
  Bytes modulus(BN_num_bytes(n));
  BN_bn2bin(n, modulus.data());
  BN_free(n);
  EVP_PKEY_free(key);
  return modulus;
}

// The card signs with the key the configuration names, so that a service
// stand-in can check its signatures; a key the card cannot use is told at
// once.
TEST(OptionsTest, SigningKeyFromAFile) {
  platform::testing::TempWorld world;
  const auto config = world.dir() / "sim.json", key = world.dir() / "key.pem";
  auto configure = [&](const std::string& keyPath) {
    std::ofstream(config) << R"({"card": {"signing_key": ")" + keyPath + R"("}})";
    return SimulatorFromConfig(config.string());
  };
  const Bytes modulus = WriteRsaKey(key, 1024);
  auto s = configure(key.string());
  EXPECT_EQ(modulus, s->card().signingKey().Modulus());

  struct Bad {
    const char* name;
    std::string path;
  };
  WriteRsaKey(world.dir() / "big.pem", 2048);
  std::ofstream(world.dir() / "text.pem") << "-----BEGIN PRIVATE KEY-----\nnot a key\n";
  for (const Bad& bad : {Bad{"missing", (world.dir() / "none.pem").string()},
                         Bad{"2048 bits", (world.dir() / "big.pem").string()},
                         Bad{"not a key", (world.dir() / "text.pem").string()}})
    EXPECT_THROW(configure(bad.path), std::runtime_error) << bad.name;
}

}  // namespace
}  // namespace sim::testing
