/*
 * Copies the attributes of a text or table element into a plain descriptor, one field per
 * attribute. Positions stay in layout units. Table column widths alone are converted to device
 * pixels here, so the horizontal scale must be known before a table is read.
 */
#include "printing/layout_descriptors.h"

#include "printing/stage.h"
#include "printing/xml_access.h"

namespace printing {

using xml::GetAttributeValue;

OutTextDescriptor ReadOutTextDescriptor(const xmlNode* e) {
  OutTextDescriptor d;
  GetAttributeValue(e, L"Name", d.Name);
  GetAttributeValue(e, L"FontIndex", d.FontIndex);
  GetAttributeValue(e, L"Top", d.Top);
  GetAttributeValue(e, L"Left", d.Left);
  GetAttributeValue(e, L"DefaultValue", d.DefaultValue);
  GetAttributeValue(e, L"ConvertNumFrom", d.ConvertNumFrom);
  GetAttributeValue(e, L"Bold", d.Bold);
  GetAttributeValue(e, L"Format", d.Format);
  GetAttributeValue(e, L"ColumnWidth", d.ColumnWidth);
  return d;
}

OutTableDescriptor ReadOutTableDescriptor(xmlNode* e, double scaleX) {
  OutTableDescriptor d;
  GetAttributeValue(e, L"Type", d.Type);
  GetAttributeValue(e, L"Name", d.Name);
  GetAttributeValue(e, L"FontIndex", d.FontIndex);
  GetAttributeValue(e, L"Top", d.Top);
  GetAttributeValue(e, L"Left", d.Left);
  GetAttributeValue(e, L"Distance", d.Distance);
  GetAttributeValue(e, L"LineDisp", d.LineDisp);
  GetAttributeValue(e, L"Align", d.Align);
  GetAttributeValue(e, L"Bold", d.Bold);
  GetAttributeValue(e, L"BoldCell", d.BoldCell);
  // An Align of 0 becomes 2, the value the descriptor starts with.
  if (d.Align == 0) d.Align = 2;
  auto widths = xml::SelectNodes(e, L"ColumnWidths/ColumnWidth");
  // Checked before the loop because the array's operator[] has no bounds check: 20 widths pass, 21
  // fail.
  if (widths.size() > static_cast<size_t>(OutTableDescriptor::kMaxColumns))
    Fail("表格的列宽(ColumnWidth)超过20个。");
  for (xmlNode* w : widths) {
    int value = 0;
    xml::GetElementValue(w, value);
    // Rounds to the nearest pixel: width 10 at scaleX 4 gives 3.
    d.ColumnWidths[d.ColumnCount++] = ToDevice(value, scaleX);
  }
  return d;
}

}  // namespace printing
