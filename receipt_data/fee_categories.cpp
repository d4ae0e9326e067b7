/*
 * Adds up a trade's fee items by category and writes one money row per category. Each item's code
 * goes through an ordered range table to a category name, and that name selects the running sum.
 * The rows are written after the last item, so a category without items still gets its row, with
 * 0.
 */
#include "receipt_data/fee_categories.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"

namespace receipt_data {
namespace {

// The Amount rows in writing order.
constexpr std::array<const char*, 18> kCategories = {
    "Medicine", "TMedicine", "THerb", "Examine", "CT", "MRI", "Ultrasonic", "Oxygen", "Operation",
    "Treatment", "Xray", "LabExam", "BloodT", "Orthodontics", "Prosthesis", "ForensicExpertise", "Material", "Other"};

// Code ranges, tested in this order; the first match names the category.
struct Rule {
  long from, to;
  const char* category;
};
// Single codes and narrow ranges must stay ahead of the wide ones: 724 gives CT before Xray (720
// to 729) and Examine (700 to 799) can claim it, and 895 gives Material, not Treatment.
const Rule kRules[] = {
    {101, 199, "Medicine"},   {201, 299, "TMedicine"},  {301, 399, "THerb"},    {1001, 1099, "LabExam"},
    {724, 724, "CT"},         {725, 725, "MRI"},        {720, 729, "Xray"},     {730, 739, "Ultrasonic"},
    {815, 815, "BloodT"},     {816, 816, "Oxygen"},     {770, 770, "Material"}, {890, 899, "Material"},
    {940, 949, "Material"},   {700, 799, "Examine"},    {900, 999, "Operation"}, {800, 899, "Treatment"},
};

}  // namespace

const char* FeeCategoryOf(const std::wstring& feeType) {
  if (feeType.empty()) return "Other";
  const std::string narrow = platform::WideToNarrow(feeType);
  // strtol reads as atoi does, but an overlong number cannot overflow.
  const long code = std::strtol(narrow.c_str(), nullptr, 10);
  for (const auto& r : kRules)
    if (code >= r.from && code <= r.to) return r.category;
  // Reached by codes in no range, such as 200, and by text without leading digits, which reads as
  // 0.
  return "Other";
}

void AppendFeeCategoryAmounts(const LCYBQELN::Trade& trade, ReceiptWriter& writer, XmlNode table) {
  std::array<double, kCategories.size()> sums{};
  for (const auto& item : trade.feeitems) {
    const char* category = FeeCategoryOf(item.fee_type);
    for (std::size_t i = 0; i < kCategories.size(); ++i)
      if (std::strcmp(kCategories[i], category) == 0) sums[i] += item.fee;
  }
  for (std::size_t i = 0; i < kCategories.size(); ++i) writer.MoneyRow(table, kCategories[i], sums[i]);
}

}  // namespace receipt_data
