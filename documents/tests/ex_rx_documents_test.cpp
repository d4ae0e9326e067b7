// The RxInfoList of the QELN route and the MZDivide prescription request.
#include <QELNTrade.h>
#include <Trade.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/text_convert.h"
#include "support/base64_text.h"
#include "documents/codec.h"
#include "documents/tests/output_tree.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"

namespace {

using output_tree::Node;
using output_tree::Read;

// Only the card and prescription numbers vary, which lets a test tell which diagnosis a value in
// the document came from.
LCYBQELN::ExRxDiagnosis Diagnosis(const std::wstring& icno, const std::wstring& rxno) {
  LCYBQELN::ExRxDiagnosis d{};
  d.rxno = rxno;
  d.diagnoseno = L"1";
  d.icno = icno;
  d.micode = L"M01";
  d.curetype = L"11";
  d.isspecifiedhosp = 1;
  d.recipedate = L"2024-03-01 10:20:30";
  d.recipetype = L"1";
  d.diagnosename = L"感冒";
  d.diagnosecode = L"J00";
  d.medicalrecord = L"病历";
  d.sectioncode = L"01";
  d.sectionname = L"内科";
  d.hissectionname = L"内科";
  d.drname = L"李四";
  d.drid = L"D01";
  d.drlevel = L"主任";
  d.registertradeno = L"REG1";
  d.billstype = L"2";
  return d;
}

// No icno is set here, since the document takes the one on each fee line from the diagnosis list.
// The price 12.345 has a third decimal to show rounding to two places, here "12.35", where the
// divide document prints four.
LCYBQELN::ExRxFeeItem Fee(const std::wstring& rxno, const std::wstring& rxitemno) {
  LCYBQELN::ExRxFeeItem f{};
  f.rxitemno = rxitemno;
  f.rxno = rxno;
  f.hisname = L"阿莫西林";
  f.itemcode = L"X01";
  f.itemtype = 1;
  f.dose = L"1";
  f.specification = L"0.25g";
  f.unit = L"盒";
  f.unitprice = 12.345;
  f.count = 2;
  f.howtouse = L"01";
  f.dosage = L"一次一粒";
  f.packaging = L"盒";
  f.minpackage = L"粒";
  f.conversion = L"24";
  f.days = 3;
  f.fee = 24.69;
  f.drugapprovalnumber = L"国药准字";
  return f;
}

// Covers the order of elements and attributes and the source of each fee line's icno. Two
// prescriptions with different card numbers are needed, because with one the first and the
// matching diagnosis would be the same.
TEST(RxInfoList, ShapeAndTheFirstPrescriptionsIcno) {
  DoXMLClass codec;
  std::u16string out;
  LCYBQELN::ExRxDiagnosisSeq diagnoses{Diagnosis(L"IC1", L"RX1"), Diagnosis(L"IC2", L"RX2")};
  // Overwriting the second date puts both outcomes in one document: the first converts to
  // 20240301102030, the second falls back to day zero, and the build still returns true.
  diagnoses[1].recipedate = L"";
  LCYBQELN::ExRxFeeItemSeq fees{Fee(L"RX1", L"1"), Fee(L"RX2", L"2"), Fee(L"RX2", L"3")};
  EXPECT_TRUE(codec.BuildRxInfoList(out, diagnoses, fees, "1.00.0100"));
  const Node root = Read(out);
  EXPECT_EQ(root.AttrNames(), (std::vector<std::string>{"version", "sender"}));
  EXPECT_EQ(root.Attr("sender"), L"tuvak");
  EXPECT_EQ(root.ChildNames(), (std::vector<std::string>{"state", "output"}));
  EXPECT_EQ(root["state"].Attr("success"), L"true");
  EXPECT_TRUE(root["state"].children.empty());
  const Node& output = root["output"];
  EXPECT_EQ(output.ChildNames(), (std::vector<std::string>{"rxdiagnosisarray", "feeitemarray"}));
  ASSERT_EQ(output["rxdiagnosisarray"].children.size(), 2u);
  const Node& first = output["rxdiagnosisarray"].children[0];
  EXPECT_EQ(first.ChildNames(),
            (std::vector<std::string>{"icno", "micode", "rxno", "curetype", "isspecifiedhosp", "diagnoseno",
                                      "recipedate", "recipetype", "diagnosename", "diagnosecode", "medicalrecord",
                                      "sectioncode", "sectionname", "hissectionname", "drid", "drname", "drlevel",
                                      "registertradeno", "billstype"}));
  EXPECT_EQ(first["recipedate"].text, L"20240301102030");
  EXPECT_EQ(first["isspecifiedhosp"].text, L"1");
  EXPECT_EQ(first["drlevel"].text, L"主任");
  EXPECT_EQ(output["rxdiagnosisarray"].children[1]["recipedate"].text, L"18991230000000");
  ASSERT_EQ(output["feeitemarray"].children.size(), 3u);
  // The second and third lines belong to RX2, whose diagnosis carries IC2, yet they too must show
  // IC1. The number is not looked up by rxno.
  for (const Node& line : output["feeitemarray"].children) EXPECT_EQ(line.Attr("icno"), L"IC1");
  // This is the first RX2 line. Its rxno is its own although its icno comes from the RX1
  // diagnosis.
  const Node& line = output["feeitemarray"].children[1];
  EXPECT_EQ(line.AttrNames(),
            (std::vector<std::string>{"icno", "rxno", "rxitemno", "itemcode", "hisname", "itemtype", "unitprice",
                                      "count", "fee", "dose", "specification", "unit", "howtouse", "dosage",
                                      "packaging", "minpackage", "conversion", "days", "drugapprovalnumber"}));
  EXPECT_EQ(line.Attr("rxno"), L"RX2");
  EXPECT_EQ(line.Attr("unitprice"), L"12.35");
  EXPECT_EQ(line.Attr("count"), L"2.00");
  EXPECT_EQ(line.Attr("days"), L"3");
}

// Empty lists are valid input: the build returns true and both array elements are still written.
TEST(RxInfoList, EmptyListsAndEmptyIcno) {
  DoXMLClass codec;
  std::u16string out;
  EXPECT_TRUE(codec.BuildRxInfoList(out, {}, {}, "v"));
  Node root = Read(out);
  EXPECT_TRUE(root["output"]["rxdiagnosisarray"].children.empty());
  EXPECT_TRUE(root["output"]["feeitemarray"].children.empty());
  // A fee line without any diagnosis leaves no first entry to take the icno from, so the builder
  // must not read one. The same string is passed again, and the new document has to replace the
  // old text.
  EXPECT_TRUE(codec.BuildRxInfoList(out, {}, {Fee(L"RX1", L"1")}, "v"));
  EXPECT_EQ(Read(out)["output"]["feeitemarray"]["feeitem"].Attr("icno"), L"");
}

// Which fields are encoded does not follow from their content: itemcode is Base64 although it is
// plain ASCII, while diagnosecode, icno, dose and howtouse are written as they are.
TEST(RxInfoList, Pb6HooksTheTexts) {
  DoXMLPb6Class codec;
  std::u16string out;
  codec.BuildRxInfoList(out, {Diagnosis(L"IC1", L"RX1")}, {Fee(L"RX1", L"1")}, "v");
  const Node root = Read(out);
  auto b64 = [](const wchar_t* text) { return StringToWString(WStringToBase64(text)); };
  const Node& line = root["output"]["feeitemarray"]["feeitem"];
  EXPECT_EQ(line.Attr("hisname"), b64(L"阿莫西林"));
  EXPECT_EQ(line.Attr("itemcode"), b64(L"X01"));
  EXPECT_EQ(line.Attr("unit"), b64(L"盒"));
  EXPECT_EQ(line.Attr("icno"), L"IC1");
  EXPECT_EQ(line.Attr("dose"), L"1");
  EXPECT_EQ(line.Attr("howtouse"), L"01");
  const Node& d = root["output"]["rxdiagnosisarray"]["rxdiagnosisinfo"];
  EXPECT_EQ(d["diagnosename"].text, b64(L"感冒"));
  EXPECT_EQ(d["drname"].text, b64(L"李四"));
  EXPECT_EQ(d["diagnosecode"].text, L"J00");
}

// A host text hook that fails, as a DOM or conversion failure would.
class FailingCodec : public DoXMLClass {
 public:
  // Replaces the text hook that the builder calls while writing, so the failure strikes in the
  // middle of a document.
  std::string ConvertOutWText(const std::wstring&) override {
    if (standard) throw std::runtime_error(WStringToString(L"转换失败"));
    // An int does not derive from std::exception, so only a catch-all handler can stop it.
    throw 42;
  }
  // Chooses between the two kinds of exception and must be set before the build.
  bool standard = true;
};

// An exception must not leave the builder. It returns false and answers with a document holding
// state alone, so nothing of the half-built output remains. The number is 5008 in both cases; the
// text is the exception's message if it has one to give, otherwise a fixed one.
TEST(RxInfoList, FailureAnswersAFailureDocument) {
  for (bool standard : {true, false}) {
    FailingCodec codec;
    codec.standard = standard;
    std::u16string out;
    // One diagnosis is enough to trigger the hook, so the fee list can stay empty.
    EXPECT_FALSE(codec.BuildRxInfoList(out, {Diagnosis(L"IC1", L"RX1")}, {}, "v"));
    const Node root = Read(out);
    EXPECT_EQ(root.ChildNames(), (std::vector<std::string>{"state"}));
    EXPECT_EQ(root["state"].Attr("success"), L"false");
    EXPECT_EQ(root["state"]["error"].Attr("no"), L"5008");
    EXPECT_EQ(root["state"]["error"].Attr("info"), standard ? L"转换失败" : L"未知错误！");
  }
}

chip::CardPersonInfo Person() {
  chip::CardPersonInfo p;
  p.ic_no = "123456789012";
  p.fundtype = 11;
  p.hospflag = 1;
  p.personzyhoscode = "H0001";
  p.personzystartdate = 0;
  p.persontype = 21;
  return p;
}

// Most values differ from each other, so a swapped mapping shows up. Field and element names often
// do not match: isspecifiedhosp 2 appears as hospstate, number2 5 as redliststate and text7 as
// norightreason.
LCYB::RedListInfo RedList() {
  LCYB::RedListInfo r{};
  r.chroniccode = L"C1";
  r.isspecifiedhosp = 2;
  r.ischronichosp = false;
  r.text1 = L"flag";
  r.isinredlist = true;
  r.number2 = 5;
  // The nearest double lies slightly below 2.675, so plain printf-style rounding would give 2.67.
  // The expected 2.68 needs a rounding that works on the decimal value.
  r.personcount = 2.675;
  r.text2 = L"v2";
  r.text3 = L"o3";
  r.text4 = L"d4";
  r.text5 = L"r5";
  r.text6 = L"s6";
  r.text7 = L"n7";
  return r;
}

// Stores the id that the request builders put into micode. A failed ASSERT here leaves only this
// helper, not the calling test, which would run on with the old id. Both callers construct
// TempWorld first, and that order should be kept.
void SetDrugStoreId(const char* id) {
  ASSERT_TRUE(platform::registry::SetValue(platform::registry::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy",
                                           "DrugStoreID", platform::registry::Value::String(id)));
}

// The values come from three places: pb6flag and comver from plain arguments, the person and net
// fields from the two structures, and micode from the registry.
TEST(ExRxRequest, Shape) {
  platform::testing::TempWorld world;
  SetDrugStoreId("DS0001");
  DoXMLClass codec;
  std::u16string out;
  codec.BuildExRxRequest(out, 1, Person(), RedList(), "1.00.0100");
  const Node root = Read(out);
  EXPECT_EQ(root.Attr("sender"), L"tuvak");
  EXPECT_EQ(root.ChildNames(), (std::vector<std::string>{"input"}));
  const Node& input = root["input"];
  EXPECT_EQ(input.ChildNames(),
            (std::vector<std::string>{"pb6flag", "fundtype", "personinhosflag", "personzyhoscode", "personzystartdate",
                                      "comver", "icno", "micode", "net"}));
  EXPECT_EQ(input["pb6flag"].text, L"1");
  EXPECT_EQ(input["fundtype"].text, L"11");
  EXPECT_EQ(input["personinhosflag"].text, L"1");
  // The start date of the stay is written as a number with two decimals, not as date text like the
  // dates in the answer documents.
  EXPECT_EQ(input["personzystartdate"].text, L"0.00");
  EXPECT_EQ(input["comver"].text, L"1.00.0100");
  EXPECT_EQ(input["icno"].text, L"123456789012");
  EXPECT_EQ(input["micode"].text, L"DS0001");
  const Node& net = input["net"];
  EXPECT_EQ(net.ChildNames(),
            (std::vector<std::string>{"persontype", "isinredlist", "hospstate", "ischronichosp", "personcount",
                                      "chroniccode", "chronicflag", "redliststate", "redlistversion", "officalcode",
                                      "deductionflag", "deductionfailreason", "cardstopflag", "norightreason"}));
  EXPECT_EQ(net["isinredlist"].text, L"true");
  EXPECT_EQ(net["ischronichosp"].text, L"false");
  EXPECT_EQ(net["hospstate"].text, L"2");
  EXPECT_EQ(net["personcount"].text, L"2.68");
  EXPECT_EQ(net["redliststate"].text, L"5");
  EXPECT_EQ(net["norightreason"].text, L"n7");
}

// The query request has the same input element without personinhosflag, personzyhoscode and
// personzystartdate.
TEST(ExRxRequest, PersonQueryRequestLeavesOutTheStayAndReadsTheStoreIdAnew) {
  platform::testing::TempWorld world;
  SetDrugStoreId("DS0001");
  DoXMLPb6Class codec;  // the request passes no hook
  std::u16string out;
  codec.BuildPersonQueryRequest(out, 0, Person(), RedList(), "v");
  Node input = Read(out)["input"];
  EXPECT_EQ(input.ChildNames(),
            (std::vector<std::string>{"pb6flag", "fundtype", "comver", "icno", "micode", "net"}));
  EXPECT_EQ(input["micode"].text, L"DS0001");
  // The id changes while the same codec object stays alive. The second build must show DS0002, so
  // caching the id in the codec or in a static would break this test.
  SetDrugStoreId("DS0002");
  codec.BuildPersonQueryRequest(out, 0, Person(), RedList(), "v");
  EXPECT_EQ(Read(out)["input"]["micode"].text, L"DS0002");
}

}  // namespace
