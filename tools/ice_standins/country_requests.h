#pragma once
// One request of the credential contract (LCYBCountryEC::CountryECInterface)
// answered from its raw parameters by a servant of one version of the
// contract's generated code. The card library's version and the settlement
// component's share the type id and the operations and differ in Person, so
// one service answering both reads a request with each version in turn and
// takes the one whose types hold exactly the bytes that came.
//
// Module is a struct naming the version's types: Interface, Person,
// EcTokenCheck, StringMap and StatInfoSeq. Include this where one version's
// generated header is, and no other.

#include <Ice/Ice.h>

#include <string>
#include <vector>

namespace standins {

namespace country_requests {

// Reads the in-parameters; false unless they hold exactly the request's
// bytes (none left over, none missing, nothing malformed).
template <class... Values>
bool ReadExactly(const Ice::Current& current, const std::vector<Ice::Byte>& inParams, Values&... values) {
  try {
    Ice::InputStream in(current.adapter->getCommunicator(), inParams);
    in.startEncapsulation();
    (in.read(values), ...);
    if (in.pos() != inParams.size()) return false;
    in.endEncapsulation();
    return true;
  } catch (const Ice::LocalException&) {
    return false;
  }
}

template <class... Values>
void Write(const Ice::Current& current, std::vector<Ice::Byte>& outParams, const Values&... values) {
  Ice::OutputStream out(current.adapter->getCommunicator(), current.encoding);
  out.startEncapsulation(current.encoding, Ice::DefaultFormat);
  (out.write(values), ...);
  out.endEncapsulation();
  out.finished(outParams);
}

}  // namespace country_requests

// True with the reply's parameters when the request's parameters are
// exactly this version's; an operation the contract does not have is
// Ice's "operation does not exist".
template <class Module>
bool AnswerCountryRequest(typename Module::Interface& servant, const std::vector<Ice::Byte>& inParams,
                          std::vector<Ice::Byte>& outParams, const Ice::Current& current) {
  using namespace country_requests;
  const std::string& op = current.operation;
  if (op == "ice_ping") {
    if (!ReadExactly(current, inParams)) return false;
    servant.ice_ping(current);
    Write(current, outParams);
  } else if (op == "ice_isA") {
    std::string id;
    if (!ReadExactly(current, inParams, id)) return false;
    const bool is = servant.ice_isA(id, current);
    Write(current, outParams, is);
  } else if (op == "ice_id") {
    if (!ReadExactly(current, inParams)) return false;
    const std::string id = servant.ice_id(current);
    Write(current, outParams, id);
  } else if (op == "ice_ids") {
    if (!ReadExactly(current, inParams)) return false;
    const std::vector<std::string> ids = servant.ice_ids(current);
    Write(current, outParams, ids);
  } else if (op == "GetServerDateTime") {
    if (!ReadExactly(current, inParams)) return false;
    const std::wstring now = servant.GetServerDateTime(current);
    Write(current, outParams, now);
  } else if (op == "GetPersonRedList") {
    typename Module::Person person, personReply;
    typename Module::StatInfoSeq messages;
    if (!ReadExactly(current, inParams, person)) return false;
    const Ice::Int result = servant.GetPersonRedList(person, personReply, messages, current);
    Write(current, outParams, personReply, messages, result);
  } else if (op == "localEcTokenCheck") {
    typename Module::EcTokenCheck check, checkReply;
    typename Module::StatInfoSeq messages;
    if (!ReadExactly(current, inParams, check)) return false;
    const Ice::Int result = servant.localEcTokenCheck(check, checkReply, messages, current);
    Write(current, outParams, checkReply, messages, result);
  } else if (op == "GetHospCodeFromDB") {
    std::wstring hospCode;
    typename Module::StatInfoSeq messages;
    if (!ReadExactly(current, inParams)) return false;
    const Ice::Int result = servant.GetHospCodeFromDB(hospCode, messages, current);
    Write(current, outParams, hospCode, messages, result);
  } else if (op == "MZGeneralDeal") {
    std::wstring businessName, businessText;
    typename Module::StringMap request, reply;
    typename Module::StatInfoSeq messages;
    if (!ReadExactly(current, inParams, businessName, businessText, request)) return false;
    const Ice::Int result = servant.MZGeneralDeal(businessName, businessText, request, reply, messages, current);
    Write(current, outParams, reply, messages, result);
  } else {
    throw Ice::OperationNotExistException(__FILE__, __LINE__, current.id, current.facet, current.operation);
  }
  return true;
}

}  // namespace standins
