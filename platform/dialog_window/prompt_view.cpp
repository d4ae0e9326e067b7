#include "platform/dialog_window/prompt_view.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tuvak_dialog {

namespace {

// Characters laid out at a time: many lines' worth, so that the last line
// of a piece, which is broken again with the next piece (the text after it
// decides where it ends), costs little beside the rest; few enough that a
// piece takes a fraction of a millisecond.
constexpr int kPieceChars = 256;

// The longest piece: one that still makes one line holds a run that no line
// breaks (spaces, which hang past the edge, or one character of ever more
// marks), and that run is cut into lines as wide as the view, so that a
// piece never grows to the whole text.
constexpr int kMostPieceChars = 4 * kPieceChars;

// How long the breaking of the lines beyond the window's view may hold the
// window's thread at a time.
constexpr gint64 kIdleSliceUs = 4000;

struct Line {
  size_t start = 0;  // bytes into the text
  int length = 0;    // bytes
  int x = 0;         // where it starts across the view, Pango units
  int64_t y = 0;     // its top, Pango units
};

struct Prompt {
  GtkWidget* view = nullptr;
  std::string text;
  int width = 0;  // pixels; 0 until laid out
  int upTo = 0;   // the height the last LayPrompt broke lines for
  std::vector<Line> lines;
  size_t next = 0;       // the first byte not yet in a line
  bool complete = false;
  int64_t height = 0;    // of the lines so far, Pango units
  guint idle = 0;        // breaks the lines beyond the view
  guint relay = 0;       // breaks them anew at the width the view was given
  PangoLayout* pieces = nullptr;
  PangoLayout* drawn = nullptr;

  ~Prompt() {
    if (idle) g_source_remove(idle);
    if (relay) g_source_remove(relay);
    if (pieces) g_object_unref(pieces);
    if (drawn) g_object_unref(drawn);
  }
};

Prompt& Of(GtkWidget* view) { return *static_cast<Prompt*>(g_object_get_data(G_OBJECT(view), "tuvak-prompt")); }

int Pixels(int64_t units) { return static_cast<int>((units + PANGO_SCALE - 1) / PANGO_SCALE); }

void Forget(Prompt& p) {
  if (p.idle) g_source_remove(p.idle);
  p.idle = 0;
  p.lines.clear();
  p.next = 0;
  p.complete = false;
  p.height = 0;
}

// Keeps the one line of a piece of the most characters, which runs past
// the view: as much of it as the view's width holds, at least a character.
void CutOverlongLine(Prompt& p, const char* from, const char* to) {
  PangoLayoutLine* line = pango_layout_get_line_readonly(p.pieces, 0);
  PangoRectangle logical;
  pango_layout_line_get_extents(line, nullptr, &logical);
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(line, p.width * PANGO_SCALE, &index, &trailing);
  const char* cut = g_utf8_offset_to_pointer(from + index, trailing);
  if (cut <= from) cut = g_utf8_next_char(from);
  cut = std::min(cut, to);
  const size_t start = static_cast<size_t>(from - p.text.data());
  p.lines.push_back({start, static_cast<int>(cut - from), std::max(logical.x, 0), p.height});
  p.height += logical.height;
  p.next = start + static_cast<size_t>(cut - from);
}

// Lays out the next piece of the text and keeps its lines but the last,
// whose end the text after the piece decides (all of them at the text's
// end). A piece that does not fill two lines is made longer, up to its most.
void BreakPiece(Prompt& p) {
  const char* const begin = p.text.data();
  const char* const end = begin + p.text.size();
  const char* const from = begin + p.next;
  for (int chars = kPieceChars;; chars *= 2) {
    const char* to = from;
    for (int n = 0; to < end && n < chars; ++n) to = g_utf8_next_char(to);
    to = std::min(to, end);
    const bool last = to == end;
    pango_layout_set_text(p.pieces, from, static_cast<int>(to - from));
    const int count = pango_layout_get_line_count(p.pieces);
    if (!last && count < 2 && chars < kMostPieceChars) continue;
    if (!last && count < 2) return CutOverlongLine(p, from, to);
    PangoLayoutIter* it = pango_layout_get_iter(p.pieces);
    for (int i = 0;; ++i) {
      const PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      const size_t start = static_cast<size_t>(from - begin) + static_cast<size_t>(line->start_index);
      if (!last && i == count - 1) {
        p.next = start;
        p.height += logical.y;
        break;
      }
      p.lines.push_back({start, line->length, logical.x, p.height + logical.y});
      if (!pango_layout_iter_next_line(it)) {
        p.height += logical.y + logical.height;
        p.next = p.text.size();
        p.complete = true;
        break;
      }
    }
    pango_layout_iter_free(it);
    return;
  }
}

// As high as its lines, as wide as it was asked to be.
void FitToLines(Prompt& p) {
  int width = -1;
  gtk_widget_get_size_request(p.view, &width, nullptr);
  gtk_widget_set_size_request(p.view, width, Pixels(p.height));
}

gboolean BreakWhileIdle(gpointer data) {
  Prompt& p = *static_cast<Prompt*>(data);
  const gint64 until = g_get_monotonic_time() + kIdleSliceUs;
  while (!p.complete && g_get_monotonic_time() < until) BreakPiece(p);
  FitToLines(p);
  if (!p.complete) return G_SOURCE_CONTINUE;
  p.idle = 0;
  return G_SOURCE_REMOVE;
}

gboolean Draw(GtkWidget* view, cairo_t* cr, gpointer data) {
  Prompt& p = *static_cast<Prompt*>(data);
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  const int64_t top = static_cast<int64_t>(clip.y) * PANGO_SCALE;
  const int64_t bottom = static_cast<int64_t>(clip.y + clip.height) * PANGO_SCALE;
  // The line that reaches into view from above it, then those in it.
  auto line = std::upper_bound(p.lines.begin(), p.lines.end(), top,
                               [](int64_t y, const Line& l) { return y < l.y; });
  if (line != p.lines.begin()) --line;
  // Centred in the width given, should it be other than the lines'.
  const int shift = (gtk_widget_get_allocated_width(view) - p.width) / 2;
  GtkStyleContext* style = gtk_widget_get_style_context(view);
  for (; line != p.lines.end() && line->y < bottom; ++line) {
    pango_layout_set_text(p.drawn, p.text.data() + line->start, line->length);
    gtk_render_layout(style, cr, shift + PANGO_PIXELS(line->x), static_cast<double>(line->y) / PANGO_SCALE, p.drawn);
  }
  return FALSE;
}

gboolean Relay(gpointer data) {
  Prompt& p = *static_cast<Prompt*>(data);
  p.relay = 0;
  LayPrompt(p.view, gtk_widget_get_allocated_width(p.view), p.upTo);
  return G_SOURCE_REMOVE;
}

// The view given another width than its lines were broken for (the
// scrollbar beside it took other room than reckoned): its lines are broken
// anew once the allocation is over.
void Allocated(GtkWidget* view, GdkRectangle* allocation, gpointer data) {
  Prompt& p = *static_cast<Prompt*>(data);
  if (p.width > 0 && allocation->width > 0 && allocation->width != p.width && !p.relay)
    p.relay = g_idle_add_full(G_PRIORITY_HIGH_IDLE, Relay, &p, nullptr);
}

}  // namespace

GtkWidget* NewPromptView() {
  GtkWidget* view = gtk_drawing_area_new();
  Prompt* p = new Prompt;
  p->view = view;
  g_object_set_data_full(G_OBJECT(view), "tuvak-prompt", p, [](gpointer data) { delete static_cast<Prompt*>(data); });
  g_signal_connect(view, "draw", G_CALLBACK(Draw), p);
  g_signal_connect(view, "size-allocate", G_CALLBACK(Allocated), p);
  atk_object_set_role(gtk_widget_get_accessible(view), ATK_ROLE_LABEL);
  return view;
}

void SetPromptText(GtkWidget* view, const std::string& text) {
  Prompt& p = Of(view);
  // One line feed ends a line: a piece that ended between a carriage return
  // and its line feed would end two. A tab or another control character
  // shows as a space: a line is drawn apart from the piece it was measured
  // in, and a tab would stretch to a stop of its own there, or a control
  // character take other room, past the view.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  p.text.clear();
  for (const char* c = valid; *c; c = g_utf8_next_char(c)) {
    const char* const next = g_utf8_next_char(c);
    if (*c == '\r') {
      if (*next != '\n') p.text += '\n';
    } else if (*c != '\n' && g_unichar_iscntrl(g_utf8_get_char(c))) {
      p.text += ' ';
    } else {
      p.text.append(c, static_cast<size_t>(next - c));
    }
  }
  g_free(valid);
  Forget(p);
  FitToLines(p);
  atk_object_set_name(gtk_widget_get_accessible(view), p.text.c_str());
  gtk_widget_queue_draw(view);
}

int LayPrompt(GtkWidget* view, int width, int upTo) {
  Prompt& p = Of(view);
  if (!p.pieces) {
    p.pieces = gtk_widget_create_pango_layout(view, nullptr);
    pango_layout_set_wrap(p.pieces, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(p.pieces, PANGO_ALIGN_CENTER);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(p.pieces, attributes);
    pango_attr_list_unref(attributes);
    p.drawn = gtk_widget_create_pango_layout(view, nullptr);
  }
  width = std::max(width, 1);
  if (width != p.width) {
    Forget(p);
    p.width = width;
    pango_layout_set_width(p.pieces, width * PANGO_SCALE);
  }
  p.upTo = upTo;
  while (!p.complete && Pixels(p.height) <= upTo) BreakPiece(p);
  FitToLines(p);
  if (!p.complete && !p.idle) p.idle = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, BreakWhileIdle, &p, nullptr);
  gtk_widget_queue_draw(view);
  return Pixels(p.height);
}

std::vector<std::string> PromptLines(GtkWidget* view, bool* all) {
  const Prompt& p = Of(view);
  std::vector<std::string> lines;
  for (const Line& line : p.lines) lines.push_back(p.text.substr(line.start, static_cast<size_t>(line.length)));
  if (all) *all = p.complete;
  return lines;
}

}  // namespace tuvak_dialog
