#pragma once
// Test helpers: the reader service's port setting, and a port on which
// nothing listens (a service that is not running).
#include <string>

#include <gtest/gtest.h>

#include "card/readers/ice_wrapper.h"
#include "platform/registry.h"
#include "platform/testing/closed_port.h"

namespace chip::testing {

inline void SetReaderServicePort(const std::string& port) {
  namespace reg = platform::registry;
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, kReaderServicePortKey, "Port",
                            reg::Value::String(port)));
}

using platform::testing::ClosedPort;

}  // namespace chip::testing
