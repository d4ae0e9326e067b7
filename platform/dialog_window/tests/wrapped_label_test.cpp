// The dialog windows' wrapping texts in this process, on a private virtual X
// server: the wrapping label breaks a path longer than a line between two of
// its characters and every line shows only characters of the text, with no
// hyphen added; the PIN fields' prompt view, which breaks its text a piece
// at a time, shows the very lines that label shows.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/dialog_window/prompt_view.h"
#include "platform/dialog_window/wrapped_label.h"
#include "platform/testing/xvfb_display.h"

namespace {

namespace pt = platform::testing;

// The toolkit, once for this program, on a private X server that lives as
// long as the program does: the toolkit ends a program whose display ends.
bool ToolkitOnAPrivateDisplay() {
  static pt::XvfbDisplay x;
  static const bool ready = x.ready() && gtk_init_check(nullptr, nullptr);
  return ready;
}

// A prompt view holding `text` in a scrolled area `width` wide, as the
// window holds it, laid out as far as 100 pixels ask: the view's height
// then, and the lines laid out at once, with whether they are all.
class ScrolledPrompt {
 public:
  ScrolledPrompt(const std::string& text, int width) : window_(gtk_offscreen_window_new()) {
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scroll, width, 200);
    view_ = tuvak_dialog::NewPromptView();
    gtk_container_add(GTK_CONTAINER(scroll), view_);
    gtk_container_add(GTK_CONTAINER(window_), scroll);
    gtk_widget_show_all(window_);
    tuvak_dialog::SetPromptText(view_, text);
    height_ = tuvak_dialog::LayPrompt(view_, width, 100);
    atOnce_ = tuvak_dialog::PromptLines(view_, &all_);
  }
  ~ScrolledPrompt() { gtk_widget_destroy(window_); }
  ScrolledPrompt(const ScrolledPrompt&) = delete;
  ScrolledPrompt& operator=(const ScrolledPrompt&) = delete;

  GtkWidget* view() const { return view_; }
  int height() const { return height_; }
  const std::vector<std::string>& atOnce() const { return atOnce_; }
  bool allAtOnce() const { return all_; }
  // The rest, laid out while the program is idle; false when it never
  // followed.
  bool RestFollows() const {
    bool all = all_;
    for (int turns = 0; !all && turns < 100000; ++turns) {
      gtk_main_iteration_do(FALSE);
      tuvak_dialog::PromptLines(view_, &all);
    }
    return all;
  }

 private:
  GtkWidget* window_;
  GtkWidget* view_ = nullptr;
  int height_ = 0;
  std::vector<std::string> atOnce_;
  bool all_ = true;
};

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
  ASSERT_TRUE(ToolkitOnAPrivateDisplay()) << "Xvfb and dbus-daemon are needed for the window tests";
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

// The prompt view breaks a text of many lines as the wrapping label lays
// it out whole, line for line: a word far longer than a line, a CJK text,
// words and a path over paragraphs whose lines end in a line feed or a
// carriage return and a line feed; as far as asked at once, and the rest
// while the program is idle.
TEST(PromptView, ShowsTheLinesTheWrappingLabelShows) {
  ASSERT_TRUE(ToolkitOnAPrivateDisplay()) << "Xvfb and dbus-daemon are needed for the window tests";
  constexpr int kWidth = 245;
  std::string word, cjk, paragraphs;
  for (int i = 0; i < 300; ++i) word += "ABCDEFGHIJ";
  for (int i = 1; i <= 100; ++i) cjk += "第" + std::to_string(i) + "句：请持卡人在键盘上输入密码。";
  for (int i = 1; i <= 40; ++i)
    paragraphs += "Please key the PIN, then Enter; the log is C:\\TuVak\\Log\\LCMedicareComLogFileOfTheSettlement" +
                  std::string(i % 3 ? "\n" : "\r\n") + (i % 5 ? "" : "\n");
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"one word", word}, {"CJK", cjk}, {"paragraphs", paragraphs}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string label;  // the same text, its lines ended by line feeds
    for (size_t i = 0; i < c.text.size(); ++i)
      if (c.text[i] != '\r') label += c.text[i];
    std::vector<std::string> expected;
    for (const auto& line : LinesOf(tuvak_dialog::NewWrappedLabel(label), kWidth)) expected.push_back(line.text);
    ASSERT_GT(expected.size(), 40u) << "a text of many lines";

    const ScrolledPrompt prompt(c.text, kWidth);
    EXPECT_FALSE(prompt.allAtOnce());
    EXPECT_GT(prompt.height(), 100);
    EXPECT_LT(prompt.atOnce().size(), expected.size() / 2) << "more laid out at once than asked";
    EXPECT_TRUE(prompt.RestFollows()) << "the rest never followed";
    EXPECT_EQ(tuvak_dialog::PromptLines(prompt.view()), expected);
  }
}

// A prompt of tens of thousands of tabs or spaces, or of one character
// carrying as many combining marks, runs that no line breaks, or of words
// among tabs and control characters, is broken only as far as asked at
// once, the rest while the program is idle, never as one piece of the whole
// text; every line, drawn by itself, stays within the view, and
// every character shows, a tab or a control character as a space.
TEST(PromptView, RunsThatNoLineBreaksAreLaidOutAsFarAsAskedAndDrawnWithinTheView) {
  ASSERT_TRUE(ToolkitOnAPrivateDisplay()) << "Xvfb and dbus-daemon are needed for the window tests";
  constexpr int kWidth = 245;
  std::string words;
  for (int i = 1; i <= 400; ++i) words += "PIN\t\t请输入\x01密码\x1b\x7f\tOK\t" + std::to_string(i) + "\t\t\t";
  std::string marked = "a";
  for (int i = 0; i < 20000; ++i) marked += "\u0301";  // a combining acute accent
  struct Case {
    const char* name;
    std::string text;
    size_t mostAtOnce;  // bytes: the lines of 100 pixels and a little more
  } cases[] = {{"tabs", std::string(60000, '\t'), 4096},
               {"spaces", std::string(60000, ' '), 4096},
               {"words among tabs and control characters", words, 4096},
               // No line breaks within a character, however many marks it
               // carries: its lines are cut at most 1024 characters long.
               {"one character of 20000 combining marks", marked, 8 * 1024 * 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown;
    for (char ch : c.text) shown += ch == '\t' || ch == '\x01' || ch == '\x1b' || ch == '\x7f' ? ' ' : ch;
    const ScrolledPrompt prompt(c.text, kWidth);
    EXPECT_FALSE(prompt.allAtOnce()) << "the whole text laid out at once";
    EXPECT_GT(prompt.height(), 100);
    size_t atOnce = 0;
    for (const auto& line : prompt.atOnce()) atOnce += line.size();
    EXPECT_LT(atOnce, c.mostAtOnce) << "more laid out at once than asked";
    EXPECT_TRUE(prompt.RestFollows()) << "the rest never followed";
    GtkWidget* view = prompt.view();
    const std::vector<std::string> lines = tuvak_dialog::PromptLines(view);
    std::string joined;
    int widest = 0;
    for (const auto& line : lines) {
      joined += line;
      PangoLayout* drawn = gtk_widget_create_pango_layout(view, line.c_str());
      PangoRectangle ink;
      pango_layout_get_pixel_extents(drawn, &ink, nullptr);
      widest = std::max(widest, ink.x + ink.width);
      g_object_unref(drawn);
    }
    EXPECT_TRUE(joined == shown) << "every character shown, none added";
    EXPECT_LE(widest, kWidth) << "a line drawn wider than the view";
  }
}

}  // namespace
