#pragma once
// Connects the card simulator to the vpcd driver of pcscd: one TCP connection
// per slot (user card, PSAM), each served by a thread of its own. vpcd's
// messages: 2-byte big-endian length, then data; one-byte messages 0x00 power
// off, 0x01 power on, 0x02 reset, 0x04 get ATR; anything longer is an APDU.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/card_simulator/card_simulator.h"

namespace sim {

// vpcd's ports: the first virtual slot ("... 00 00") and the second ("... 00 01").
constexpr int kVpcdUserCardPort = 35963;
constexpr int kVpcdPsamPort = 35964;

class VpcdBridge {
 public:
  // The simulator must outlive the bridge; the bridge serialises its use.
  explicit VpcdBridge(CardSimulator& simulator, std::string host = "127.0.0.1",
                      int userCardPort = kVpcdUserCardPort, int psamPort = kVpcdPsamPort);
  ~VpcdBridge();
  VpcdBridge(const VpcdBridge&) = delete;
  VpcdBridge& operator=(const VpcdBridge&) = delete;

  // Connects both slots (retrying up to `waitMs` while vpcd is not listening)
  // and starts serving. False with `error` set when a slot cannot connect.
  // Within the same time it waits until vpcd has spoken on both: until then
  // pcscd may still hold the cards of a bridge that has just gone.
  bool Start(int waitMs, std::string* error);
  // Closes both connections (vpcd then sees no card) and waits for the threads.
  void Stop();

  // Runs `f` while no slot thread touches the simulator.
  template <typename F>
  auto WithSimulator(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(simulator_);
  }

 private:
  struct Link {
    int slot;
    int port;
    int fd = -1;
    Bytes atr;
    std::atomic<bool> heard{false};  // vpcd has sent a message on this connection
    std::thread thread;
  };
  void Serve(Link& link);
  Bytes Answer(Link& link, const Bytes& message);

  CardSimulator& simulator_;
  std::string host_;
  std::mutex mutex_;
  std::atomic<bool> stopping_{false};
  Link links_[2];
};

}  // namespace sim
