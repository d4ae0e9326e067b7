// Parsing and validating a fee document of 100 lines, and building a result
// document of 100 lines: the work of every divide call.
#include <benchmark/benchmark.h>

#include <string>

#include "documents/codec.h"
#include "documents/xml_doc.h"

namespace {

std::wstring FeeDocument(int lines) {
  std::wstring text =
      L"<?xml version=\"1.0\" encoding=\"GBK\"?><root sender=\"HIS0001\"><input>"
      L"<tradeinfo><curetype>11</curetype><illtype>0</illtype><feeno>F0000001</feeno>"
      L"<operator>操作员</operator></tradeinfo><feeitemarray>\n";
  for (int i = 1; i <= lines; ++i)
    text += L"  <feeitem itemno=\"" + std::to_wstring(i) +
            L"\" recipeno=\"R1\" hiscode=\"A0" + std::to_wstring(i) +
            L"\" itemname=\"阿莫西林胶囊\" itemtype=\"1\" unitprice=\"12.5000\" count=\"2\""
            L" fee=\"25.0000\" dose=\"01\" specification=\"0.25g*24\" unit=\"盒\" howtouse=\"01\""
            L" dosage=\"0.5g\" packaging=\"盒\" minpackage=\"粒\" conversion=\"24\" days=\"3\""
            L" babyflag=\"0\" drugsafetycode=\"81234567890123456789\" fee_type=\"11\" note=\"x\"/>\n";
  return text + L"</feeitemarray></input></root>";
}

// Each round loads the same text into a fresh XMLDoc and reads its fields one after another, so
// loading, reading and the destruction of the document are all timed.
void ParseAndValidate(benchmark::State& state) {
  // Built before the timed loop, so that making the string is not part of the figure.
  const std::wstring text = FeeDocument(100);
  for (auto _ : state) {
    XMLDoc doc;
    doc.LoadText(text);
    XmlNode input = doc.FindChild(doc.GetRoot(), "input");
    XmlNode trade = doc.FindChild(input, "tradeinfo");
    // Shared targets: a read may overwrite what the one before it left, since the values
    // themselves are not used.
    std::wstring w;
    int n = 0;
    double d = 0;
    bool tooLong = false;
    doc.GetIntAttr(trade, "curetype", n, 2, false);
    doc.GetTextAttr(trade, "feeno", w, 20, false, 0);
    doc.GetTextAttr(trade, "operator", w, 20, false, 0);
    // The result of FindChild is followed without a check; that holds because FeeDocument writes
    // feeitemarray inside input.
    for (XmlNode item = doc.FindChild(input, "feeitemarray")->children; item;
         item = XMLDoc::NextSibling(item)) {
      doc.GetItemIntAttr(item, "itemno", n, 9, false);
      doc.GetItemTextAttr(item, "recipeno", w, 20, false, 0);
      doc.GetItemTextAttr(item, "hiscode", w, 40, false, 0);
      doc.GetItemTextAttr(item, "itemname", w, 100, false, 0);
      doc.GetItemIntAttr(item, "itemtype", n, 3, false);
      doc.GetDecimalAttr(item, "unitprice", d, 10, 4, false);
      doc.GetDecimalAttr(item, "count", d, 10, 2, false);
      doc.GetDecimalAttr(item, "fee", d, 10, 4, false);
      doc.GetItemTextAttr(item, "dose", w, 6, true, 0);
      doc.GetItemTextAttr(item, "specification", w, 40, true, 0);
      doc.GetItemTextAttr(item, "unit", w, 20, true, 0);
      doc.GetItemTextAttr(item, "howtouse", w, 3, true, 0);
      doc.GetItemTextAttr(item, "dosage", w, 20, true, 0);
      doc.GetItemTextAttr(item, "packaging", w, 10, true, 0);
      doc.GetItemTextAttr(item, "minpackage", w, 10, true, 0);
      doc.GetItemTextAttr(item, "conversion", w, 10, true, 0);
      doc.GetItemIntAttr(item, "days", n, 8, true);
      doc.GetFlagAttr(item, "babyflag", n);
      doc.GetWTextAttr(item, "drugsafetycode", w, 1000, tooLong, 0);
      doc.GetItemTextAttr(item, "fee_type", w, 4, true, 0);
      // Made anew for each item, so that one line's attributes cannot pile up with the next
      // line's. Twenty attributes of the line are read by name above; note is the one that is not.
      ExtraAttrMap extra;
      doc.CollectExtraAttrs(item, extra, ExtraAttrKind::FeeItem);
      // Keeps the compiler from dropping a collection that nothing reads afterwards.
      benchmark::DoNotOptimize(extra);
    }
  }
}
BENCHMARK(ParseAndValidate)->Unit(benchmark::kMicrosecond);

// Builds a result tree of 100 items and turns it into text at the end. The codec is made once,
// outside the loop; the document and the output text are made again in each round, so their
// allocation counts.
void BuildResult(benchmark::State& state) {
  DoXMLClass codec;
  for (auto _ : state) {
    XMLDoc doc;
    XmlNode root = DoXMLClass::StartOutput(doc, "1.00.0100");
    // The state goes in before the output, which sets their order under the root.
    doc.AddChild(root, DoXMLClass::NewState(doc, true));
    XmlNode output = doc.NewElement("output");
    XmlNode items = doc.NewElement("feeitemarray");
    for (int i = 1; i <= 100; ++i) {
      XmlNode item = doc.NewElement("feeitem");
      doc.AttachAttribute(item, doc.NewAttribute("itemno", i));
      doc.AttachAttribute(item, doc.NewAttribute("recipeno", "R1"));
      doc.AttachAttribute(item, doc.NewAttribute("hiscode", "A01"));
      doc.AttachAttribute(item, doc.NewAttribute("itemname", codec.ConvertOutWText(L"阿莫西林胶囊")));
      // The amounts fit together: 12.5 times 2 is 25, of which scale 0.8 gives feein 20 and leaves
      // feeout 5.
      doc.AttachAttribute(item, doc.NewAttribute("fee", 25.0, 4));
      doc.AttachAttribute(item, doc.NewAttribute("feein", 20.0, 4));
      doc.AttachAttribute(item, doc.NewAttribute("feeout", 5.0, 4));
      doc.AttachAttribute(item, doc.NewAttribute("selfpay2", 0.0, 4));
      doc.AttachAttribute(item, doc.NewAttribute("state", 0));
      doc.AttachAttribute(item, doc.NewAttribute("fee_type", "11"));
      doc.AttachAttribute(item, doc.NewAttribute("preferentialfee", 0.0, 4));
      doc.AttachAttribute(item, doc.NewAttribute("preferentialscale", 0.0, 4));
      doc.AttachAttribute(item, doc.NewAttribute("scale", 0.8, 4));
      doc.AttachAttribute(item, doc.NewAttribute("itemtype", 1));
      doc.AttachAttribute(item, doc.NewAttribute("unitprice", 12.5, 4));
      doc.AttachAttribute(item, doc.NewAttribute("count", 2.0, 4));
      doc.AttachAttribute(item, doc.NewAttribute("dividetype", codec.ConvertOutText("x")));
      doc.AttachAttribute(item, doc.NewAttribute("note", codec.ConvertOutWText(L"说明")));
      doc.AddChild(items, item);
    }
    // The items were filled while detached. They reach the document only through output and then
    // root, and both steps must come before FinishOutput makes the text.
    doc.AddChild(output, items);
    // The sum of the lines: 100 times 25.0.
    doc.AddChild(output, doc.NewElement("feeall", 2500.0, 2));
    doc.AddChild(root, output);
    std::u16string text;
    DoXMLClass::FinishOutput(doc, text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BuildResult)->Unit(benchmark::kMicrosecond);

}  // namespace
