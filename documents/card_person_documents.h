#pragma once
// The card and person documents: who holds the card (CardInfo) and what the
// insurance knows about the person (PersonInfo on the MZDivide route, the
// same element set from the QELN person on the QELN route). Each builder
// writes its document text (UTF-16) into the caller's holder.
#include <string>

#include "QELNTrade.h"
#include "Trade.h"
#include "card/records.h"

class DoXMLClass;

void BuildCardInfo(DoXMLClass& codec, std::u16string& out, const chip::CardPersonInfo& person,
                   const std::string& version);
void BuildPersonInfo(DoXMLClass& codec, std::u16string& out, const chip::CardPersonInfo& person, const LCYB::RedListInfo& redList,
                     const LCYB::StatInfoSeq& messages, const std::string& version);
// Nothing calls it; it writes exactly what BuildPersonInfo writes.
void BuildPersonBaseInfo(DoXMLClass& codec, std::u16string& out, const chip::CardPersonInfo& person,
                         const LCYB::RedListInfo& redList, const LCYB::StatInfoSeq& messages,
                         const std::string& version);
void BuildPersonInfoQeln(DoXMLClass& codec, std::u16string& out, const LCYBQELN::Person& person,
                         const LCYBQELN::StatInfoSeq& messages, const std::string& version);
