// The dialog windows' wrapping label in this process, on a private virtual X
// server: a path longer than a line is broken between two of its characters
// and every line shows only characters of the text, with no hyphen added.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/dialog_window/wrapped_label.h"
#include "platform/testing/xvfb_display.h"

namespace {

namespace pt = platform::testing;

struct Line {
  std::string text;
  int characters = 0;
  int glyphs = 0;  // an added hyphen is a glyph without a character
};

// The lines of `label` as the toolkit lays it out `width` pixels wide.
std::vector<Line> LinesOf(GtkWidget* label, int width) {
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_widget_set_size_request(label, width, -1);
  gtk_container_add(GTK_CONTAINER(window), label);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  std::vector<Line> lines;
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  const char* all = pango_layout_get_text(layout);
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    auto* line = static_cast<PangoLayoutLine*>(l->data);
    Line shown;
    shown.text.assign(all + line->start_index, static_cast<size_t>(line->length));
    for (GSList* r = line->runs; r; r = r->next) {
      auto* run = static_cast<PangoGlyphItem*>(r->data);
      shown.characters += run->item->num_chars;
      shown.glyphs += run->glyphs->num_glyphs;
    }
    lines.push_back(shown);
  }
  gtk_widget_destroy(window);
  return lines;
}

TEST(WrappedLabel, BreaksALongPathBetweenCharactersWithoutAddingAHyphen) {
  pt::XvfbDisplay x;
  ASSERT_TRUE(x.ready()) << "Xvfb and dbus-daemon are needed for the window tests";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const std::string path = "C:\\TuVak\\Log\\LCMedicareComLogFileOfTheSettlementComponent.log";
  const std::string text = "日志文件 " + path + " 无法写入";
  const auto lines = LinesOf(tuvak_dialog::NewWrappedLabel(text), 160);
  ASSERT_GT(lines.size(), 2u);
  std::string joined;
  bool brokenInWord = false;  // where the toolkit would add its hyphen
  for (const auto& line : lines) {
    SCOPED_TRACE(line.text);
    EXPECT_LE(line.glyphs, line.characters) << "a glyph that is no character of the text";
    joined += line.text;
    const size_t end = joined.size();
    brokenInWord = brokenInWord || (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end - 1])) &&
                                    std::isalnum(static_cast<unsigned char>(text[end])));
  }
  EXPECT_EQ(joined, text) << "every character shown, none added";
  EXPECT_TRUE(brokenInWord) << "no word of the path was broken: the test shows nothing";
}

}  // namespace
