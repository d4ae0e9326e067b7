/*
 * Checks how the service settings are read from the registry. iceFlag in the Config section
 * chooses the section for the other settings, 1 for Outpatient and 0 for Pharmecy, and a
 * ServiceConfig reads them when it is constructed, so a changed flag needs a new object. The tests
 * write values inside a temporary world and compare what comes back.
 */
#include <string>

#include <gtest/gtest.h>

#include "card/service_config.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"

namespace chip {
namespace {

namespace reg = platform::registry;

void Set(const std::string& section, const std::string& name, const std::string& value) {
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\" + section, name,
                            reg::Value::String(value)));
}

// Each value is its own name behind the section's prefix, so a comparison shows both which section
// and which name a field was read from.
void SetAll(const std::string& section, const std::string& prefix) {
  for (const char* name : {"Ice.NationDefault.Host", "Ice.Warn.Connections", "NationMZDivide.Proxy",
                           "CountryDivide.Proxy", "Ice.CountryDefault.Host"})
    Set(section, name, prefix + name);
}

TEST(ServiceConfigTest, SectionFollowsTheDeployment) {
  platform::testing::TempWorld world;
  SetAll("Outpatient", "o:");
  SetAll("Pharmecy", "p:");
  Set("Config", "iceFlag", "1");
  ServiceConfig outpatient;
  EXPECT_EQ("1", outpatient.iceFlag);
  EXPECT_EQ("o:Ice.NationDefault.Host", outpatient.nationDefaultHost);
  EXPECT_EQ("o:Ice.Warn.Connections", outpatient.warnConnections);
  EXPECT_EQ("o:NationMZDivide.Proxy", outpatient.nationProxy);
  EXPECT_EQ("o:CountryDivide.Proxy", outpatient.countryProxy);
  EXPECT_EQ("o:Ice.CountryDefault.Host", outpatient.countryDefaultHost);

  Set("Config", "iceFlag", "0");
  EXPECT_EQ("p:NationMZDivide.Proxy", ServiceConfig().nationProxy);

  // The flag is matched exactly: a leading blank, another number or an empty text selects no
  // section, and the fields stay empty.
  for (const char* flag : {" 1", "2", ""}) {
    Set("Config", "iceFlag", flag);
    ServiceConfig other;
    EXPECT_EQ("", other.nationProxy) << flag;
    EXPECT_EQ("", other.countryDefaultHost) << flag;
  }
}

TEST(ServiceConfigTest, MissingSectionReadsEmpty) {
  platform::testing::TempWorld world;
  Set("Config", "iceFlag", "1");
  ServiceConfig config;
  EXPECT_EQ("1", config.iceFlag);
  EXPECT_EQ("", config.nationDefaultHost);
  EXPECT_EQ("", config.countryProxy);
}

TEST(ReadRegistryValueTest, OnlyNonEmptyTextsUpTo99Characters) {
  platform::testing::TempWorld world;
  // A text of 120 characters is dropped, not cut, while 99 still fits. Section names are matched
  // without regard to case.
  Set("Pharmecy", "long", std::string(120, 'x'));
  Set("Pharmecy", "max", std::string(99, 'y'));
  Set("Pharmecy", "empty", "");
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "number",
                            reg::Value::Dword(7)));
  EXPECT_EQ("", ReadRegistryValue("Pharmecy", "long"));
  EXPECT_EQ(std::string(99, 'y'), ReadRegistryValue("pharmecy", "max"));
  EXPECT_EQ("", ReadRegistryValue("Pharmecy", "empty"));
  EXPECT_EQ("", ReadRegistryValue("Pharmecy", "number"));
  EXPECT_EQ("", ReadRegistryValue("Pharmecy", "absent", "default"));
  EXPECT_EQ("", ReadRegistryValue("NoSuchSection", "max"));
}

}  // namespace
}  // namespace chip
