// A test library linked the way the card library is: hidden visibility,
// only its C entry points exported, the card library's own LCYBCountryEC
// (the 23-text Person) and its credential service client.

#include <cstring>

#include "card/services/country_ec_client.h"
#include "card/services/country_envelopes.h"
#include "card/services/tests/test_libraries.h"
#include "platform/codepage.h"

namespace {

using LCYBCountryEC::Person;

std::wstring Person::*const kTexts[] = {
    &Person::text1,  &Person::text2,  &Person::text3,  &Person::text4,  &Person::text5,  &Person::text6,
    &Person::text7,  &Person::text8,  &Person::text9,  &Person::text10, &Person::text11, &Person::text12,
    &Person::text13, &Person::text14, &Person::text15, &Person::text16, &Person::text17, &Person::text18,
    &Person::text19, &Person::text20, &Person::text21, &Person::text22, &Person::text23};

}  // namespace

TVK_EXPORT int TestChip_PersonRoundTrip(const char* proxyText) {
  try {
    Ice::CommunicatorPtr communicator = services::ice::MakeCommunicator(Ice::InitializationData());
    struct Destroy {
      Ice::CommunicatorPtr c;
      ~Destroy() { c->destroy(); }
    } destroy{communicator};
    auto proxy = LCYBCountryEC::CountryECInterfacePrx::checkedCast(communicator->stringToProxy(proxyText));
    if (!proxy) return -1;
    Person person, reply;
    for (int i = 0; i < 23; ++i) person.*kTexts[i] = L"chip" + std::to_wstring(i + 1);
    person.extension[L"side"] = L"chip";
    LCYBCountryEC::StatInfoSeq messages;
    if (proxy->GetPersonRedList(person, reply, messages) != 0) return -1;
    for (int i = 0; i < 23; ++i)
      if (reply.*kTexts[i] != person.*kTexts[i]) return i + 1;
    return reply.extension == person.extension ? 0 : 24;
  } catch (...) {
    return -2;
  }
}

// "GET_HOSPCODE" through the card library's client (settings from the
// registry); the institution code goes to hospCode (UTF-8).
TVK_EXPORT int TestChip_GetHospCode(char* hospCode, int size) {
  try {
    chip::CountryECClient client;
    LCYBCountryEC::StringMap reply;
    LCYBCountryEC::StatInfoSeq messages;
    std::string errorText;
    const int result = client.MZGeneralDeal("GET_HOSPCODE", chip::CountryEnvelope(), reply, messages, errorText);
    std::snprintf(hospCode, size, "%s", platform::WideToUtf8(reply[L"HospCode"]).c_str());
    return result;
  } catch (...) {
    return -2;
  }
}
