#pragma once
// A record's encoding (1.0) for tests: equal encodings mean equal records
// (the generated records of this mapping have no comparison of their own).

#include <Ice/Ice.h>

#include <vector>

#include "support/ice_settings.h"

namespace services::testing {

inline const Ice::CommunicatorPtr& EncodingCommunicator() {
  struct Holder {
    Ice::CommunicatorPtr communicator = services::ice::MakeCommunicator(Ice::InitializationData());
    ~Holder() { communicator->destroy(); }
  };
  static Holder holder;
  return holder.communicator;
}

template <class T>
std::vector<Ice::Byte> Encoded(const T& value) {
  Ice::OutputStream out(EncodingCommunicator(), Ice::Encoding_1_0);
  out.write(value);
  std::vector<Ice::Byte> bytes;
  out.finished(bytes);
  return bytes;
}

}  // namespace services::testing
