// The card library's whole C API, looked up in the shared library as a
// caller finds it.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"

namespace {
namespace fs = std::filesystem;

const char* const kExports[] = {
    "Tvk_Open_CardDevice", "Tvk_Close_CardDevice", "Tvk_ReadCardPersonInfo",
    "Tvk_ReadCardFirMZInfo", "Tvk_WriteCardFirMZInfo", "Tvk_ReadCardMzInfo",
    "Tvk_ReadCardAllMzInfo", "Tvk_WriteCardMzInfo", "Tvk_WriteCardMzInfo2", "Tvk_ClearCardMzInfo",
    "Tvk_ClearCardTreatmentInfo", "Tvk_GetVer", "Tvk_ReadMZTradeInfo", "Tvk_WriteMZTradeInfo",
    "Tvk_ReadHospTradeInfo", "Tvk_WriteHospTradeInfo", "Tvk_VerifyPin", "Tvk_ChangePin",
    "Tvk_ChangePinData", "Tvk_RsaSign", "Tvk_UnLockPin", "Tvk_CardInser", "Tvk_UserCardPowerOff",
    "Tvk_PrepareForSign", "Tvk_GetApduErrDesc", "Tvk_GetMedicareAuth",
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

TEST(ExportsTest, AllSixtyThreeCardFunctionsAndTheProfileReaderAreExported) {
  platform::testing::TempWorld world;
  static_assert(sizeof kExports / sizeof kExports[0] == 63, "63 card functions");
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  void* h = dlopen((bin / "libTuvakChip.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(nullptr, h) << dlerror();
  for (const char* name : kExports) EXPECT_NE(nullptr, dlsym(h, name)) << name;

  // Accepts the texts and does nothing, with no reader open.
  using BaseInfo = int (*)(int, std::string, std::string, std::string, std::string, std::string);
  auto baseInfo = reinterpret_cast<BaseInfo>(dlsym(h, "Tvk_UpdatePersonBaseInfo"));
  ASSERT_NE(nullptr, baseInfo);
  EXPECT_EQ(0, baseInfo(1, "a", "b", "c", "d", "e"));

  using Profile = int (*)(std::string, std::string, std::string*, std::string);
  auto profile = reinterpret_cast<Profile>(dlsym(h, "MyGetPrivateProfileString"));
  ASSERT_NE(nullptr, profile);
  std::ofstream((world.dir() / "x.ini").string()) << "[Sec]\nkey=value\n";
  std::string value;
  EXPECT_EQ(5, profile("sec", "KEY", &value, (world.dir() / "x.ini").string()));
  EXPECT_EQ("value", value);
  EXPECT_EQ(0, dlclose(h));
}

}  // namespace
