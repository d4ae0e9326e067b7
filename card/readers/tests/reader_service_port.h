#pragma once
// Test helpers: the reader service's port setting, and a port on which
// nothing listens (a service that is not running).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "card/readers/ice_wrapper.h"
#include "platform/registry.h"

namespace chip::testing {

inline void SetReaderServicePort(const std::string& port) {
  namespace reg = platform::registry;
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, kReaderServicePortKey, "Port",
                            reg::Value::String(port)));
}

inline int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace chip::testing
