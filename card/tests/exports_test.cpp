// The card library's whole C API, looked up in the shared library as a
// caller finds it, and the exports of the issuing, hospital and approval
// desks called there, over the stand-in kit, each once.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "card/approval_codec.h"
#include "card/codecs.h"
#include "card/record_codecs.h"
#include "card/referral_codec.h"
#include "card/tests/periphery_world.h"
#include "card/tuvak_chip.h"
#include "platform/testing/scoped_env.h"

namespace {
namespace fs = std::filesystem;

// The order matters: the first 26 names run up to "Tvk_GetMedicareAuth", and the 37 after them
// must each have a row in the table test below. A new desk export therefore goes behind that point
// and needs a row as well.
const char* const kExports[] = {
    "Tvk_Open_CardDevice", "Tvk_Close_CardDevice", "Tvk_ReadCardPersonInfo",
    "Tvk_ReadCardFirMZInfo", "Tvk_WriteCardFirMZInfo", "Tvk_ReadCardMzInfo",
    "Tvk_ReadCardAllMzInfo", "Tvk_WriteCardMzInfo", "Tvk_WriteCardMzInfo2", "Tvk_ClearCardMzInfo",
    "Tvk_ClearCardTreatmentInfo", "Tvk_GetVer", "Tvk_ReadMZTradeInfo", "Tvk_WriteMZTradeInfo",
    "Tvk_ReadHospTradeInfo", "Tvk_WriteHospTradeInfo", "Tvk_VerifyPin", "Tvk_ChangePin",
    "Tvk_ChangePinData", "Tvk_RsaSign", "Tvk_UnLockPin", "Tvk_CardInser", "Tvk_UserCardPowerOff",
    "Tvk_PrepareForSign", "Tvk_GetApduErrDesc", "Tvk_GetMedicareAuth",
    // the issuing, hospital and approval desks from here on
    // basic information
    "Tvk_ReadCardBasicInfo", "Tvk_UpdateCardSerial", "Tvk_WriteCardBasicInfo",
    "Tvk_WriteCardPersonInfo",
    // referral, in-hospital, card status
    "Tvk_ReadZZ", "Tvk_WriteZZ", "Tvk_WriteInHospInfo", "Tvk_WriteCardStatus", "Tvk_CreateFile",
    // public information
    "Tvk_ReadSocialSecurityInfo", "Tvk_WriteSocialSecurityInfo", "Tvk_ReadPersonTypeAndDate",
    "Tvk_UpdatePersonType", "Tvk_ClearCardPersonType", "Tvk_UpdateMedicalInsuranceManualNo",
    "Tvk_UpdateSocialInsuranceNumber", "Tvk_UpdateFundType", "Tvk_UpdateYtFlag",
    "Tvk_UpdateJCFlag", "Tvk_UpdateSARSFlag", "Tvk_UpdateRelation", "Tvk_UpdateDanBirthday",
    "Tvk_UpdateOfficialInfo", "Tvk_UpdateNation", "Tvk_UpdateMzAppFlag", "Tvk_GetYinzi3",
    "Tvk_UpdatePersonBaseInfo",
    // in-hospital treatment
    "Tvk_ReadTreatmentInfo", "Tvk_WriteTreatmentInfo",
    // approvals
    "Tvk_ReadTransplantInfo", "Tvk_WriteTransplantInfo", "Tvk_ReadSpecInfo", "Tvk_WriteSpecInfo",
    "Tvk_WriteDEStartDate", "Tvk_UpdateSpecHospCode", "Tvk_ReadExaminationInfo",
    "Tvk_WriteExaminationInfo"};
// The coverage loop in the table test starts at this index. If a name is added to the first group
// without raising it, the loop starts one name too early and asks for a row for
// "Tvk_GetMedicareAuth".
constexpr size_t kFirstDeskExport = 26;  // "Tvk_ReadCardBasicInfo"

TEST(ExportsTest, AllSixtyThreeCardFunctionsAndTheProfileReaderAreExported) {
  platform::testing::TempWorld world;
  static_assert(sizeof kExports / sizeof kExports[0] == 63, "63 card functions");
  // The library is looked up beside the test binary, through the link to the running executable,
  // so the test does not depend on the folder it is started from.
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load with
  // a dlerror text instead of a later call. RTLD_NODELETE keeps the code and its statics mapped
  // after dlclose.
  void* h = dlopen((bin / "libTuvakChip.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(nullptr, h) << dlerror();
  // EXPECT rather than ASSERT, so that one run names every missing export and not just the first.
  for (const char* name : kExports) EXPECT_NE(nullptr, dlsym(h, name)) << name;

  // Accepts the texts and does nothing, with no reader open.
  using BaseInfo = int (*)(int, std::string, std::string, std::string, std::string, std::string);
  // The cast is unchecked, so the type above must match the library's definition by hand. The
  // strings are passed by value, which also requires test and library to share one C++ standard
  // library ABI.
  auto baseInfo = reinterpret_cast<BaseInfo>(dlsym(h, "Tvk_UpdatePersonBaseInfo"));
  ASSERT_NE(nullptr, baseInfo);
  EXPECT_EQ(0, baseInfo(1, "a", "b", "c", "d", "e"));

  using Profile = int (*)(std::string, std::string, std::string*, std::string);
  // This reader is not in kExports and does not count towards the 63.
  auto profile = reinterpret_cast<Profile>(dlsym(h, "MyGetPrivateProfileString"));
  ASSERT_NE(nullptr, profile);
  // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
  // closes the file before the reader opens it.
  std::ofstream((world.dir() / "x.ini").string()) << "[Sec]\nkey=value\n";
  std::string value;
  // The file has "[Sec]" and "key" while the call asks for "sec" and "KEY", so the lookup has to
  // ignore case in both. The result is the length of the value found, 5 for "value".
  EXPECT_EQ(5, profile("sec", "KEY", &value, (world.dir() / "x.ini").string()));
  EXPECT_EQ("value", value);
  EXPECT_EQ(0, dlclose(h));
}

// ---- the desks' exports through the library ----

using chip::testing::Bytes;
using chip::testing::CardWithoutPin;
using chip::testing::IssuedInHosp;
using chip::testing::IssuedPerson;
using chip::testing::Spec;
using chip::testing::Transplant;
using chip::testing::kDate20100101;
using chip::testing::kDate20200101;
using chip::testing::kDate20240301;
using sim::Df;
using platform::Utf8ToAnsi;

// The library over the stand-in kit of the MW maker (the kit's own
// simulator), the devices opened in mode 2 with an old-generation PSAM.
class LibraryCallsTest : public ::testing::Test {
 protected:
  // Everything the library looks for is put in place before it is loaded: the dialog script, the
  // device folder, then the kit with its PSAM. The environment variables are already set by then,
  // because the members are constructed before SetUp runs.
  void SetUp() override {
    std::ofstream((world.dir() / "dialogs.txt").string()).close();
    // The folder lies below the root that TUVAK_SYSFS_ROOT names, so the device search sees this
    // one entry and not the machine's real devices.
    fs::create_directories(world.dir() / "sys/bus/hid/devices/0003:10C4:82CD.0001");
    // Opening the same file twice in one process gives the same mapping with the same statics. The
    // simulator fetched here is thus the very one that answers whoever else opens this kit file.
    void* kitLibrary = dlopen((std::string(TUVAK_STANDIN_DIR) + "/libMW_LCSSSReader.so").c_str(),
                              RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(nullptr, kitLibrary) << dlerror();
    // The simulator belongs to the kit library, so the fixture keeps a plain pointer and does not
    // delete it. The library stays mapped, which keeps the pointer valid.
    kit = reinterpret_cast<sim::CardSimulator* (*)()>(dlsym(kitLibrary, "SimKit_Simulator"))();
    // The golden traces are recorded for the old-generation PSAM, whose application selection and
    // key commands appear in them. This must be set before the devices are opened.
    kit->psam().image().newGeneration = false;
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    lib = dlopen((bin / "libTuvakChip.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(nullptr, lib) << dlerror();
  }

  // The caller supplies the function type and nothing here can check it. A name that is not
  // exported gives a null pointer, which is why the row loop asserts the symbol before it calls
  // through it.
  template <typename F>
  F Find(const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
  }
  // The image on the card in the kit's reader.
  sim::UserCardImage& Card() { return kit->card().image(); }
  // Returns a reference into the simulated card, so seeds write through it and checks see the card
  // as it is now. It reaches files of Df0A and no other directory.
  Bytes& Binary(uint8_t sfi) { return Card().files[{Df::Df0A, sfi}].data; }
  // In the traces the same address appears as record id and file id shifted left by three: file
  // 0x0D, record 0xA4 is "A4 68", since 0x0D times 8 is 0x68.
  Bytes& Record(Df df, uint8_t sfi, uint8_t id) { return Card().files[{df, sfi}].records[id]; }
  // Copies bytes at up to, but not including, at + n. The range must lie within b, as there is no
  // bounds check.
  Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

  // Must stay ahead of the three ScopedEnv members: members are initialised in declaration order,
  // and two of them build their paths from world. They are also destroyed before it, so the
  // variables are restored while the folder still exists.
  platform::testing::TempWorld world;
  platform::testing::ScopedEnv sysfs{"TUVAK_SYSFS_ROOT", (world.dir() / "sys").string()};
  platform::testing::ScopedEnv simConfig{"TUVAK_SIM_CONFIG", ""};
  platform::testing::ScopedEnv script{"TUVAK_DIALOG_SCRIPT", (world.dir() / "dialogs.txt").string()};
  sim::CardSimulator* kit = nullptr;
  void* lib = nullptr;
};
// Takes the function type from the header's declaration and the symbol name from the same token,
// so the two cannot drift apart. decltype does not evaluate its operand, so the test needs no
// link-time reference to the function: the call really goes through dlsym.
#define TVK(name) Find<decltype(&::name)>(#name)

// Fits a text to a fixed field of n bytes: shorter texts are filled up with zero bytes, longer
// ones are cut. Ascii("A1", 4) gives 41 31 00 00.
Bytes Ascii(const std::string& s, size_t n) {
  Bytes b(s.begin(), s.end());
  b.resize(n, 0);
  return b;
}

// Each desk export once, after the person read, on the standard card (with
// what `seed` puts on it): its result 0, its exchanges the golden trace of
// the in-process tests, what it hands out and what it leaves on the card.
TEST_F(LibraryCallsTest, EveryDeskExportAnswersThroughItsExportedSymbol) {
  struct Row {
    const char* name;
    std::function<int(std::string*)> call;  // calls and checks what it hands out
    // Slot and first five command bytes of each exchange, in order. An empty list demands that the
    // call sends nothing to card or PSAM.
    std::vector<std::string> trace;
    std::function<void()> check;  // what the card holds after; nullptr: unchanged
    // Runs after the card is replaced and before the person read, so the seeded data is in place
    // for both calls and counts as part of the card's earlier state.
    std::function<void()> seed = nullptr;
  };
  // Equals the manual number on the standard card, as the first row reads it. Write exports that
  // take it compare it with the card, for example in the 12-byte read ahead of the write in
  // WriteSpecs.
  std::string manual = "370100000001";
  // The golden lists are built right here, while the lambdas run later in the loop, once the
  // devices are open. They capture by reference, so the locals they use must outlive that loop.
  const std::vector<Row> rows = {
      // basic information
      {"Tvk_ReadCardBasicInfo",
       [&](std::string* m) {
         std::string id, number, ssn, manualNo, name;
         // Sex and jc start at -1, which differs from the expected 1 and 0, so an output the
         // library leaves untouched makes the row fail.
         int sex = -1, type = 0, jc = -1;
         double birth = 0;
         const int r = TVK(Tvk_ReadCardBasicInfo)(1, &id, &number, &ssn, &manualNo, &name, &sex,
                                                  &birth, &type, &jc, kDate20240301, m);
         // The two literals join into one text of 32 characters.
         EXPECT_EQ("370100443135363030303030303031" "00", id);
         EXPECT_EQ("000000001234", number);
         EXPECT_EQ("370102199001011234", ssn);
         EXPECT_EQ("370100000001", manualNo);
         EXPECT_EQ(Utf8ToAnsi(u8"张三"), name);
         EXPECT_EQ(1, sex);
         // Dates are handed out as day counts from 30 December 1899: 32874 is 1 January 1990, the
         // same date as the digits 19900101 inside the number checked above.
         EXPECT_DOUBLE_EQ(32874, birth);
         EXPECT_EQ(21, type);
         EXPECT_EQ(0, jc);
         return r;
       },
       chip::golden::ReadBasicInfo(), nullptr},
      {"Tvk_UpdateCardSerial",
       [&](std::string* m) { return TVK(Tvk_UpdateCardSerial)(1, "000000009999", m); },
       chip::golden::UpdateCardSerial(),
       [&] { EXPECT_EQ(Ascii("000000009999", 12), Record(Df::Mf, 5, 0x07)); }},
      {"Tvk_WriteCardBasicInfo",
       [&](std::string* m) {
         // The name is converted to the ANSI code page first, as the library takes and returns its
         // texts in that encoding and the card stores the same bytes.
         return TVK(Tvk_WriteCardBasicInfo)(1, "37010219800202222X", Utf8ToAnsi(u8"李四"), 2,
                                            kDate20200101, m);
       },
       chip::golden::WriteBasicInfo(),
       [&] {
         // The card holds 18 bytes of data here while the trace writes 0x14, that is 20: each
         // record command carries two bytes ahead of the data. Likewise the 30-byte name is
         // written with length 0x20.
         EXPECT_EQ(Ascii("37010219800202222X", 18), Record(Df::Mf, 6, 0x08));
         EXPECT_EQ(Ascii(Utf8ToAnsi(u8"李四"), 30), Record(Df::Mf, 6, 0x09));
         // Sex is stored as the ASCII digit, 0x32 for 2. The nation in record 0x0B is a plain byte
         // instead, 0x03 for 3, so the two one-byte records are not packed alike.
         EXPECT_EQ(Ascii("2", 1), Record(Df::Mf, 6, 0x0A));
         // Dates are packed as decimal digits, two to a byte: 1 January 2020 becomes 20 20 01 01.
         EXPECT_EQ((Bytes{0x20, 0x20, 0x01, 0x01}), Record(Df::Mf, 6, 0x0D));
       }},
      {"Tvk_WriteCardPersonInfo",
       [&](std::string* m) { return TVK(Tvk_WriteCardPersonInfo)(1, IssuedPerson(), IssuedInHosp(), m); },
       chip::golden::WriteCardPersonInfo(),
       [&] {
         EXPECT_EQ(Ascii(IssuedPerson().personname, 30), Record(Df::Mf, 6, 0x09));
         EXPECT_EQ(Ascii("2", 1), Record(Df::Mf, 6, 0x0A));
         EXPECT_EQ((Bytes{0x03}), Record(Df::Mf, 6, 0x0B));
         EXPECT_EQ(Ascii("370100000055", 12), Slice(Binary(0x0C), 0, 12));
         EXPECT_EQ(Ascii("H0000007", 8), Slice(Binary(0x0E), 0, 8));
         // The referral takes bytes 0 to 11 of this file, and the in-hospital block the 22 bytes
         // from 12 on. Its hospital code starts one byte into the block, hence 13.
         EXPECT_EQ(Ascii("H0000008", 8), Slice(Binary(0x0E), 13, 8));
       }},
      // referral, in-hospital and card status
      {"Tvk_ReadZZ",
       [&](std::string* m) {
         std::string code;
         double date = 0;
         const int r = TVK(Tvk_ReadZZ)(1, &code, &date, m);
         EXPECT_EQ("H3701002", code);
         EXPECT_DOUBLE_EQ(kDate20240301, date);
         return r;
       },
       chip::golden::ReadReferral(), nullptr,
       [&] {
         // Copying over the front of the file, instead of assigning it, keeps its length and the
         // in-hospital block behind the referral. The person read and the export both ask for all
         // 34 bytes (0x22).
         const Bytes referral = chip::PackReferral("H3701002", kDate20240301);
         std::copy(referral.begin(), referral.end(), Binary(0x0E).begin());
       }},
      {"Tvk_WriteZZ",
       [&](std::string* m) { return TVK(Tvk_WriteZZ)(1, 0, "H3701002", kDate20240301, m); },
       chip::golden::WriteReferral(),
       [&] {
         EXPECT_EQ(Ascii("H3701002", 8), Slice(Binary(0x0E), 0, 8));
         // The date follows directly on the eight characters of the code, which makes the 12 bytes
         // (0x0C) of the write in the trace.
         EXPECT_EQ((Bytes{0x20, 0x24, 0x03, 0x01}), Slice(Binary(0x0E), 8, 4));
       }},
      {"Tvk_WriteInHospInfo",
       [&](std::string* m) { return TVK(Tvk_WriteInHospInfo)(1, "", IssuedInHosp(), m); },
       chip::golden::WriteInHospital(),
       [&] { EXPECT_EQ(chip::PackInHospBlock(IssuedInHosp()), Slice(Binary(0x0E), 12, 22)); }},
      {"Tvk_WriteCardStatus",
       [&](std::string* m) { return TVK(Tvk_WriteCardStatus)(1, &manual, 2, m); },
       chip::golden::WriteCardStatus(),
       [&] { EXPECT_EQ((Bytes{0x02}), Record(Df::Df0A, 0x0D, 0xA4)); }},
      {"Tvk_CreateFile", [&](std::string*) { return TVK(Tvk_CreateFile)(1); },
       chip::golden::CreateFile(), nullptr},
      // the public-information block
      {"Tvk_ReadSocialSecurityInfo",
       [&](std::string* m) {
         chip::SocialSecurityInfo info;
         const int r = TVK(Tvk_ReadSocialSecurityInfo)(1, &info, m);
         EXPECT_EQ("370100000001", info.manualNo);
         EXPECT_EQ(21, info.personType2);
         EXPECT_EQ(31, info.fundType);
         return r;
       },
       chip::golden::ReadPublicInfo(), nullptr},
      {"Tvk_WriteSocialSecurityInfo",
       [&](std::string* m) {
         chip::SocialSecurityInfo info = chip::testing::WrittenSocialSecurityInfo();
         return TVK(Tvk_WriteSocialSecurityInfo)(1, 0, &info, m);
       },
       chip::golden::WritePublicInfo(),
       [&] {
         EXPECT_EQ(Ascii("370100000009", 12), Slice(Binary(0x0C), 0, 12));
         // Written with the whole block, bytes 47 to 49 hold packed digits filled up with FF. The
         // single-field row for Tvk_UpdateRelation expects three ASCII digits in the same place,
         // so the two exports differ in format.
         EXPECT_EQ((Bytes{0x01, 0x23, 0xFF}), Slice(Binary(0x0C), 47, 3));
       }},
      {"Tvk_ReadPersonTypeAndDate",
       [&](std::string* m) {
         unsigned t1 = 0, t2 = 0;
         double d1 = 0, d2 = 0;
         // Both types and both dates come out of a single read of the block, as the one-line trace
         // demands.
         const int r = TVK(Tvk_ReadPersonTypeAndDate)(1, &t1, &d1, &t2, &d2, m);
         EXPECT_EQ(11u, t1);
         EXPECT_DOUBLE_EQ(kDate20100101, d1);
         EXPECT_EQ(21u, t2);
         EXPECT_DOUBLE_EQ(kDate20200101, d2);
         return r;
       },
       chip::golden::ReadPublicInfo(), nullptr},
      {"Tvk_UpdatePersonType",
       [&](std::string* m) { return TVK(Tvk_UpdatePersonType)(1, 0, 31, kDate20240301, m); },
       chip::golden::UpdatePersonType(true),
       [&] {
         // The update shifts the history: the former second type, 21 from 1 January 2020, moves
         // into the first slot, and the new type 31 takes the second. The oldest entry, 11 from
         // 2010, drops out. Each slot has two bytes of type, FF-filled, and four of date.
         EXPECT_EQ((Bytes{0x21, 0xFF, 0x20, 0x20, 0x01, 0x01, 0x31, 0xFF, 0x20, 0x24, 0x03, 0x01}),
                   Slice(Binary(0x0C), 30, 12));
       }},
      {"Tvk_ClearCardPersonType",
       [&](std::string* m) { return TVK(Tvk_ClearCardPersonType)(1, m); },
       chip::golden::ClearPersonTypes(), [&] { EXPECT_EQ(Bytes(12, 0), Slice(Binary(0x0C), 30, 12)); }},
      {"Tvk_UpdateMedicalInsuranceManualNo",
       [&](std::string* m) { return TVK(Tvk_UpdateMedicalInsuranceManualNo)(1, "370100000077", m); },
       chip::golden::FieldUpdate(0, 12),
       [&] { EXPECT_EQ(Ascii("370100000077", 12), Slice(Binary(0x0C), 0, 12)); }},
      {"Tvk_UpdateSocialInsuranceNumber",
       [&](std::string* m) {
         return TVK(Tvk_UpdateSocialInsuranceNumber)(1, "370102199001019999", m);
       },
       chip::golden::FieldUpdate(12, 18),
       [&] { EXPECT_EQ(Ascii("370102199001019999", 18), Slice(Binary(0x0C), 12, 18)); }},
      {"Tvk_UpdateFundType", [&](std::string* m) { return TVK(Tvk_UpdateFundType)(1, 99, m); },
       chip::golden::FieldUpdate(42, 2),
       [&] { EXPECT_EQ((Bytes{0x99, 0xFF}), Slice(Binary(0x0C), 42, 2)); }},
      {"Tvk_UpdateYtFlag", [&](std::string* m) { return TVK(Tvk_UpdateYtFlag)(1, 1, m); },
       chip::golden::FieldUpdate(44, 1), [&] { EXPECT_EQ(0x01, Binary(0x0C)[44]); }},
      {"Tvk_UpdateJCFlag", [&](std::string* m) { return TVK(Tvk_UpdateJCFlag)(1, 12, m); },
       chip::golden::FieldUpdate(45, 1), [&] { EXPECT_EQ(0x12, Binary(0x0C)[45]); }},
      {"Tvk_UpdateSARSFlag", [&](std::string* m) { return TVK(Tvk_UpdateSARSFlag)(1, 3, m); },
       chip::golden::FieldUpdate(46, 1), [&] { EXPECT_EQ(0x03, Binary(0x0C)[46]); }},
      {"Tvk_UpdateRelation", [&](std::string* m) { return TVK(Tvk_UpdateRelation)(1, 999, m); },
       chip::golden::FieldUpdate(47, 3),
       [&] { EXPECT_EQ(Ascii("999", 3), Slice(Binary(0x0C), 47, 3)); }},
      {"Tvk_UpdateDanBirthday",
       [&](std::string* m) { return TVK(Tvk_UpdateDanBirthday)(1, kDate20200101, m); },
       chip::golden::UpdateArchiveBirthDate(),
       [&] { EXPECT_EQ((Bytes{0x20, 0x20, 0x01, 0x01}), Slice(Binary(0x0C), 50, 4)); }},
      {"Tvk_UpdateOfficialInfo",
       [&](std::string* m) { return TVK(Tvk_UpdateOfficialInfo)(1, 1, "A1", m); },
       chip::golden::UpdateCivilServantData(),
       [&] { EXPECT_EQ((Bytes{0x01, 'A', '1', 0}), Slice(Binary(0x0C), 158, 4)); }},
      {"Tvk_UpdateNation", [&](std::string* m) { return TVK(Tvk_UpdateNation)(1, 3, m); },
       chip::golden::UpdateNation(), [&] { EXPECT_EQ((Bytes{0x03}), Record(Df::Mf, 6, 0x0B)); }},
      {"Tvk_UpdateMzAppFlag",
       [&](std::string* m) { return TVK(Tvk_UpdateMzAppFlag)(1, "1" + std::string(21, '7'), m); },
       chip::golden::UpdateApplicationFlag(),
       [&] { EXPECT_EQ(Ascii("1" + std::string(21, '7'), 22), Slice(Binary(0x13), 0, 22)); }},
      {"Tvk_GetYinzi3",
       [&](std::string*) {
         std::string factor;
         // Takes neither handle nor message, and the trace is empty: the eight bytes must come
         // from what the library already has, without another exchange.
         const int r = TVK(Tvk_GetYinzi3)(&factor);
         EXPECT_EQ("\x11\x22\x33\x44\x55\x66\x77\x88", factor);
         return r;
       },
       {}, nullptr},
      {"Tvk_UpdatePersonBaseInfo",
       [&](std::string*) { return TVK(Tvk_UpdatePersonBaseInfo)(1, "a", "b", "c", "d", "e"); }, {},
       nullptr},
      // in-hospital treatment
      {"Tvk_ReadTreatmentInfo",
       [&](std::string* m) {
         std::vector<chip::InHospYearTreatment> years;
         chip::TreatmentCycleInfo cycles;
         const int r = TVK(Tvk_ReadTreatmentInfo)(1, &years, &cycles, m);
         std::vector<int> read;
         // Collecting the years lets one comparison check their number, values and order.
         for (const auto& y : years) read.push_back(y.year);
         EXPECT_EQ((std::vector<int>{2023, 2024}), read);
         return r;
       },
       chip::golden::ReadInHospTreatment(), nullptr},
      {"Tvk_WriteTreatmentInfo",
       [&](std::string* m) {
         // One year is handed over although the record has two slots, so the export must read the
         // record first and merge the new year in. That is the B2 A0 ahead of the DC A0 in the
         // trace.
         std::vector<chip::InHospYearTreatment> years(1);
         years[0].year = 2025;
         years[0].cumulativeCount = -1;
         chip::TreatmentCycleInfo cycles;
         cycles.flag = 1;
         cycles.date = kDate20240301;
         return TVK(Tvk_WriteTreatmentInfo)(1, 0, &years, &cycles, m);
       },
       chip::golden::WriteInHospTreatment(),
       [&] {
         // Two slots of 63 bytes make 126, and with the two leading bytes the 0x80 of the trace.
         // The card held 2023 and 2024; writing 2025 pushes out the oldest year and moves 2024 to
         // the front.
         const Bytes& slots = Record(Df::Df0A, 0x0D, 0xA0);
         EXPECT_EQ(2024, chip::UnpackInHospYear(slots.data()).year);
         EXPECT_EQ(2025, chip::UnpackInHospYear(slots.data() + 63).year);
         chip::TreatmentCycleInfo cycles;
         cycles.flag = 1;
         cycles.date = kDate20240301;
         // The packed cycles are spread over several records. The first 18 bytes go to 0xA1; the
         // writes to 0xA2 and 0xA3 are covered by the trace alone.
         EXPECT_EQ(Slice(chip::PackTreatmentCycle(cycles), 0, 18), Record(Df::Df0A, 0x0D, 0xA1));
       }},
      // approvals
      {"Tvk_ReadTransplantInfo",
       [&](std::string* m) {
         std::vector<chip::TransplantInfo> entries;
         const int r = TVK(Tvk_ReadTransplantInfo)(1, &entries, m);
         EXPECT_EQ(1u, entries.size());
         // A failed EXPECT does not end the lambda, so the guard keeps an empty list from being
         // indexed.
         EXPECT_EQ("H0000002", entries.empty() ? "" : entries[0].hospitalCode);
         return r;
       },
       chip::golden::ReadTransplants(), nullptr,
       [&] {
         const chip::TransplantInfo one[] = {Transplant("H0000002", kDate20200101)};
         Record(Df::Df0A, 0x12, 0xA5) = chip::PackTransplants(one, 1);
         // The export asks for 0x4A bytes, 74, which is two leading bytes and 72 of data. The
         // resize pins the seeded record to that size, with unused room as zeros.
         Record(Df::Df0A, 0x12, 0xA5).resize(72, 0);
       }},
      {"Tvk_WriteTransplantInfo",
       [&](std::string* m) {
         std::vector<chip::TransplantInfo> entries = {Transplant("H0000001", kDate20240301)};
         return TVK(Tvk_WriteTransplantInfo)(1, &manual, &entries, m);
       },
       chip::golden::WriteTransplants(),
       [&] {
         const chip::TransplantInfo one[] = {Transplant("H0000001", kDate20240301)};
         EXPECT_EQ(chip::PackTransplants(one, 1), Record(Df::Df0A, 0x12, 0xA5));
       }},
      {"Tvk_ReadSpecInfo",
       [&](std::string* m) {
         std::vector<chip::SpecInfo> entries;
         const int r = TVK(Tvk_ReadSpecInfo)(1, &entries, m);
         EXPECT_EQ(1u, entries.size());
         EXPECT_EQ("D01", entries.empty() ? "" : entries[0].text);
         return r;
       },
       chip::golden::ReadSpecs(), nullptr,
       [&] {
         const chip::SpecInfo one[] = {Spec("D01", kDate20200101, kDate20240301)};
         Record(Df::Df0A, 0x12, 0xA6) = chip::PackSpecs(one, 1);
         // As with the transplants, 224 bytes of data plus two give the 0xE2 that the read asks
         // for.
         Record(Df::Df0A, 0x12, 0xA6).resize(224, 0);
       }},
      {"Tvk_WriteSpecInfo",
       [&](std::string* m) {
         std::vector<chip::SpecInfo> entries = {Spec("D01", kDate20200101, kDate20240301)};
         return TVK(Tvk_WriteSpecInfo)(1, &manual, &entries, m);
       },
       chip::golden::WriteSpecs(),
       [&] {
         const chip::SpecInfo one[] = {Spec("D01", kDate20200101, kDate20240301)};
         EXPECT_EQ(chip::PackSpecs(one, 1), Record(Df::Df0A, 0x12, 0xA6));
       }},
      {"Tvk_WriteDEStartDate",
       [&](std::string* m) { return TVK(Tvk_WriteDEStartDate)(1, 0, kDate20240301, m); },
       chip::golden::WriteQuotaStartDate(),
       [&] { EXPECT_EQ((Bytes{0x20, 0x24, 0x03, 0x01}), Record(Df::Df0A, 0x12, 0xA8)); }},
      {"Tvk_UpdateSpecHospCode",
       [&](std::string* m) { return TVK(Tvk_UpdateSpecHospCode)(1, "H3700009", m); },
       chip::golden::WriteSpecialHospital(),
       [&] { EXPECT_EQ(Ascii("H3700009", 8), Record(Df::Df0A, 0x12, 0xA9)); }},
      {"Tvk_ReadExaminationInfo",
       [&](std::string* m) {
         chip::ExaminationInfo record;
         const int r = TVK(Tvk_ReadExaminationInfo)(1, &record, m);
         // The trace reads four records, but only the two seeded ones, 0xA8 and 0xA9, are compared
         // here.
         EXPECT_DOUBLE_EQ(kDate20240301, record.quotaStartDate);
         EXPECT_EQ("H3700009", record.specHospitalCode);
         return r;
       },
       chip::golden::ReadExamination(), nullptr,
       [&] {
         Record(Df::Df0A, 0x12, 0xA8) = {0x20, 0x24, 0x03, 0x01};
         Record(Df::Df0A, 0x12, 0xA9) = Ascii("H3700009", 8);
       }},
      {"Tvk_WriteExaminationInfo",
       [&](std::string* m) {
         // The lists in the record stay at their defaults. The export still writes 0xA5 and 0xA6
         // along with the date and the hospital, as the trace shows.
         chip::ExaminationInfo record;
         record.quotaStartDate = kDate20240301;
         record.specHospitalCode = "H3700009";
         return TVK(Tvk_WriteExaminationInfo)(1, &manual, &record, m);
       },
       chip::golden::WriteExamination(),
       [&] {
         EXPECT_EQ((Bytes{0x20, 0x24, 0x03, 0x01}), Record(Df::Df0A, 0x12, 0xA8));
         EXPECT_EQ(Ascii("H3700009", 8), Record(Df::Df0A, 0x12, 0xA9));
       }},
  };
  // Every export of the desks has its row.
  for (size_t i = kFirstDeskExport; i < sizeof kExports / sizeof kExports[0]; ++i)
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [&](const Row& r) { return std::string(r.name) == kExports[i]; }))
        << kExports[i];

  // One message string serves the opening, the rows and the closing, so it has to be cleared
  // before a row's call.
  std::string unused1, unused2, mode = "2", terminalNo, message;
  int handle = 0;
  ASSERT_EQ(0, TVK(Tvk_Open_CardDevice)(&unused1, &unused2, &mode, &handle, &terminalNo, &message))
      << message;
  // The rows pass the literal 1 as their handle, so any other value would make every one of them
  // call the wrong device.
  ASSERT_EQ(1, handle);
  for (const Row& row : rows) {
    // Adds the export's name to failures reported from inside the lambdas, which otherwise show
    // just a line in the table.
    SCOPED_TRACE(row.name);
    ASSERT_NE(nullptr, dlsym(lib, row.name));
    // A fresh card image for each row keeps one row's writes from reaching the next. The devices
    // stay open throughout, so the library's own state does carry over.
    Card() = CardWithoutPin();
    if (row.seed) row.seed();
    chip::CardPersonInfo person;
    // This is an input to the person read and has to be set before the call.
    person.referencedate = kDate20240301;
    // The read leaves the card selected and authenticated. Traces such as FieldUpdate hold a bare
    // write with nothing ahead of it, so they fit only a card that was read first.
    ASSERT_EQ(0, TVK(Tvk_ReadCardPersonInfo)(handle, &person, &message)) << message;
    // Copied after the seed and the read, so only changes made by the row's own call can show up
    // as differences.
    const auto before = Card().files;
    // Drops the exchanges of the person read, which would otherwise stand in front of the row's
    // trace.
    kit->ClearRecording();
    message.clear();
    EXPECT_EQ(0, row.call(&message)) << message;
    // Whole lists are compared, so an extra, missing or reordered exchange fails the row even when
    // its result is right.
    EXPECT_EQ(row.trace, chip::golden::Headers(*kit));
    if (row.check) {
      row.check();
    } else {
      for (const auto& [key, file] : before) {
        // Records and plain data are both compared, since a file may hold its content in either.
        EXPECT_EQ(file.records, Card().files[key].records);
        EXPECT_EQ(file.data, Card().files[key].data);
      }
    }
  }
  EXPECT_EQ(0, TVK(Tvk_Close_CardDevice)(handle, &message)) << message;
}

}  // namespace
