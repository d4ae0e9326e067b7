// A test library linked the way the settlement component is: hidden
// visibility, only its C entry points exported, its own LCYBCountryEC (the
// 30-text Person) through the settlement side's service client.

#include <cstring>

#include "card/services/tests/test_libraries.h"
#include "platform/codepage.h"
#include "services/country_diag_divide_client.h"

namespace {

using LCYBCountryEC::Person;

// The position gives the text number: index i is text i + 1, so personname at index 13 is text 14.
// The loops below count to 30 and rely on this table having exactly that many entries.
std::wstring Person::*const kTexts[] = {
    &Person::text1,        &Person::QRcode,     &Person::businessType, &Person::text4,  &Person::termId,
    &Person::termIp,       &Person::operatorId, &Person::operatorName, &Person::officeId, &Person::officeName,
    &Person::text11,       &Person::Id_No,      &Person::Id_Type,      &Person::personname, &Person::text15,
    &Person::text16,       &Person::text17,     &Person::text18,       &Person::text19, &Person::text20,
    &Person::text21,       &Person::localInsured, &Person::text23,     &Person::text24, &Person::text25,
    &Person::text26,       &Person::text27,     &Person::text28,       &Person::text29, &Person::text30};

}  // namespace

// Exceptions are caught here and become -2, so none crosses the C boundary. A client that fails to
// set up gives -100 and a failed call -1.
TVK_EXPORT int TestRx_PersonRoundTrip(const char* proxyText, char* name, int nameSize) {
  try {
    Ice::InitializationData data;
    data.properties = Ice::createProperties();
    data.properties->setProperty(services::CountryDiagDivideClient::kProxyProperty, proxyText);
    int result = 0;
    std::wstring message;
    services::CountryDiagDivideClient client(data, result, message);
    if (result != 0) return -100;
    Person person;
    // Every text differs, so a field shifted or swapped on the way shows up as a mismatch: text1
    // is "rx1", QRcode "rx2".
    for (int i = 0; i < 30; ++i) person.*kTexts[i] = L"rx" + std::to_wstring(i + 1);
    person.extension[L"side"] = L"rx";
    Person reply;
    LCYBCountryEC::StatInfoSeq messages;
    if (client.GetPersonRedList(person, reply, messages) != 0) return -1;
    const std::string found = platform::WideToUtf8(reply.personname);
    // The name is written before the comparison, so the caller gets it even when a text differs; a
    // longer name is cut to nameSize, ending zero included.
    std::snprintf(name, nameSize, "%s", found.c_str());
    for (int i = 0; i < 30; ++i) {
      if (kTexts[i] == &Person::Id_No || kTexts[i] == &Person::Id_Type || kTexts[i] == &Person::personname ||
          kTexts[i] == &Person::localInsured || kTexts[i] == &Person::text15)
        continue;
      if (reply.*kTexts[i] != person.*kTexts[i]) return i + 1;
    }
    // 31 is one past the last text number, so it can only mean that the extension map differs.
    return reply.extension == person.extension ? 0 : 31;
  } catch (...) {
    return -2;
  }
}
