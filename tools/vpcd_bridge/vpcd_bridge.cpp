/*
 * Carries messages between vpcd and the card simulator, with a socket and a thread for each slot.
 * Start connects both links before it starts a thread; each thread then runs Serve, which reads a
 * message, has Answer work out the reply and writes that back. Answer holds mutex_ while it uses
 * the simulator, so the two slots take turns. Stop ends the threads by shutting down their
 * sockets.
 */
#include "tools/vpcd_bridge/vpcd_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace sim {
namespace {

enum : unsigned char { kPowerOff = 0x00, kPowerOn = 0x01, kReset = 0x02, kGetAtr = 0x04 };

// Loops because recv may give only part of what was asked; false when the peer closed or the read
// failed, even if some bytes had come.
bool ReadAll(int fd, unsigned char* to, size_t n) {
  while (n > 0) {
    // vpcd writes length and data separately; without a quick ack each
    // message would wait for the delayed-ack timer.
    int one = 1;
    // Linux does not keep this option set, so it is set again before each recv.
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    const ssize_t got = recv(fd, to, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* from, size_t n) {
  while (n > 0) {
    // Without MSG_NOSIGNAL, a connection closed by vpcd would raise SIGPIPE, which by default ends
    // the process.
    const ssize_t put = send(fd, from, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    from += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

int ConnectTo(const std::string& host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Takes a dotted IPv4 address only; a host name such as "localhost" fails here.
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  // Serve sends length and data separately; without this the data could be held back until the
  // length is acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}
}  // namespace

VpcdBridge::VpcdBridge(CardSimulator& simulator, std::string host, int userCardPort, int psamPort)
    : simulator_(simulator), host_(std::move(host)) {
  links_[0].slot = 1;
  links_[0].port = userCardPort;
  links_[1].slot = 2;
  links_[1].port = psamPort;
}

VpcdBridge::~VpcdBridge() { Stop(); }

bool VpcdBridge::Start(int waitMs, std::string* error) {
  stopping_ = false;
  // One deadline for all of Start: what the first connection uses up is missing for the second and
  // for the wait below.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (Link& link : links_) {
    while ((link.fd = ConnectTo(host_, link.port)) < 0) {
      if (std::chrono::steady_clock::now() >= until) {
        if (error) *error = "vpcd does not listen on " + host_ + ":" + std::to_string(link.port);
        Stop();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  for (Link& link : links_) {
    // Cleared before the thread starts, which may set it at once.
    link.heard = false;
    link.thread = std::thread([this, &link] { Serve(link); });
  }
  // Running out of time here is no failure: both slots are connected and served, so Start still
  // returns true.
  while (!(links_[0].heard && links_[1].heard) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return true;
}

void VpcdBridge::Stop() {
  stopping_ = true;
  // A thread blocked in recv does not see stopping_; the shutdown wakes it. The descriptor is
  // closed only after the join, since its number could otherwise be reused under a running thread.
  // Links never connected are skipped, so a failed Start or a second Stop can come here.
  for (Link& link : links_)
    if (link.fd >= 0) shutdown(link.fd, SHUT_RDWR);
  for (Link& link : links_) {
    if (link.thread.joinable()) link.thread.join();
    if (link.fd >= 0) close(link.fd);
    link.fd = -1;
    link.atr.clear();
  }
}

Bytes VpcdBridge::Answer(Link& link, const Bytes& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (message.size() == 1) {
    switch (message[0]) {
      case kPowerOff:
        simulator_.PowerOff(link.slot);
        return {};
      case kPowerOn:
      case kReset: {
        auto atr = simulator_.Reset(link.slot);
        link.atr = atr ? *atr : Bytes();
        return {};
      }
      case kGetAtr:
        // Asked while polling for presence: no reset, the ATR of the last one.
        if (!simulator_.Present(link.slot)) {
          link.atr.clear();
        } else if (link.atr.empty()) {
          // A card present with no ATR remembered is reset once to learn it; later polls reuse
          // that and leave the card's state alone.
          auto atr = simulator_.Reset(link.slot);
          link.atr = atr ? *atr : Bytes();
        }
        return link.atr;
      default:
        return {};
    }
  }
  auto reply = simulator_.Transmit(link.slot, message);
  if (!reply) return {};  // no answer: vpcd reports the card gone
  Bytes out = reply->data;
  // The status word follows the data, high byte first: 0x9000 is sent as 90 00.
  out.push_back(static_cast<unsigned char>(reply->sw >> 8));
  out.push_back(static_cast<unsigned char>(reply->sw & 0xFF));
  return out;
}

void VpcdBridge::Serve(Link& link) {
  while (!stopping_) {
    unsigned char head[2];
    // A return leaves the socket open for Stop to close.
    if (!ReadAll(link.fd, head, 2)) return;
    // High byte first: 01 05 announces 261 bytes.
    Bytes message(static_cast<size_t>(head[0] << 8 | head[1]));
    if (!message.empty() && !ReadAll(link.fd, message.data(), message.size())) return;
    if (message.empty()) continue;
    link.heard = true;
    const Bytes answer = Answer(link, message);
    // Control messages other than get ATR have no answer.
    if (message.size() == 1 && message[0] != kGetAtr) continue;
    // An empty answer still goes out, as the length 00 00.
    unsigned char out[2] = {static_cast<unsigned char>(answer.size() >> 8),
                            static_cast<unsigned char>(answer.size() & 0xFF)};
    if (!WriteAll(link.fd, out, 2)) return;
    if (!answer.empty() && !WriteAll(link.fd, answer.data(), answer.size())) return;
  }
}

}  // namespace sim
