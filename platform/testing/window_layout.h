#pragma once
// Test helper: what an operator would find wrong in the layout of one
// window, read from its accessible objects (xvfb_display.h): a control or
// text that reaches outside the window or lies under another, and a window
// much larger than what it holds.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/xvfb_display.h"

namespace platform::testing {

// The objects an operator reads or presses; containers are not among them.
inline bool IsControl(const Accessible& a) {
  static const char* const kRoles[] = {"label",     "push button",   "text",        "radio button",
                                       "check box", "password text", "spin button", "toggle button"};
  return std::any_of(std::begin(kRoles), std::end(kRoles), [&](const char* r) { return a.role == r; }) &&
         a.width > 0 && a.height > 0;
}

// The object for a failure message: its role, the start of its name or
// text (whole UTF-8 characters) and where it lies.
inline std::string Described(const Accessible& a) {
  std::string shown = a.name.empty() ? a.text : a.name;
  if (shown.size() > 30) {
    std::size_t cut = 30;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown = shown.substr(0, cut) + "...";
  }
  return a.role + " \"" + shown + "\" at " + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
         std::to_string(a.width) + "x" + std::to_string(a.height);
}

// Whether `inner` lies whole inside `outer`, at least `margin` pixels clear
// of each of its edges.
inline bool Inside(const Accessible& inner, const Accessible& outer, int margin = 0) {
  return inner.x >= outer.x + margin && inner.y >= outer.y + margin &&
         inner.x + inner.width <= outer.x + outer.width - margin &&
         inner.y + inner.height <= outer.y + outer.height - margin;
}

// Whether two objects share no pixel.
inline bool Apart(const Accessible& a, const Accessible& b) {
  return a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
}

// A window of its own: a program's window, a dialog or a message box.
inline bool IsWindow(const Accessible& a) { return a.role == "frame" || a.role == "dialog" || a.role == "alert"; }

// The objects of the window `frameName` among `all`, the window first;
// empty when it is not there. The probe lists each window's objects after
// the window itself.
inline std::vector<Accessible> ObjectsOf(const std::vector<Accessible>& all, const std::string& frameName) {
  auto it = std::find_if(all.begin(), all.end(),
                         [&](const Accessible& a) { return IsWindow(a) && a.name == frameName; });
  std::vector<Accessible> objects;
  if (it == all.end()) return objects;
  objects.push_back(*it);
  for (++it; it != all.end() && !IsWindow(*it); ++it) objects.push_back(*it);
  return objects;
}

// What shows of `a`: the content of a scrolled area (one that starts inside
// it) only as far as the area shows it, the rest being scrolled away.
inline Accessible Shown(const Accessible& a, const std::vector<Accessible>& objects) {
  for (const Accessible& pane : objects) {
    if (pane.role != "scroll pane" || a.x < pane.x || a.y < pane.y || a.x >= pane.x + pane.width ||
        a.y >= pane.y + pane.height)
      continue;
    Accessible shown = a;
    shown.width = std::min(a.x + a.width, pane.x + pane.width) - a.x;
    shown.height = std::min(a.y + a.height, pane.y + pane.height) - a.y;
    return shown;
  }
  return a;
}

// The faults of the window `frameName` among `all` (one text each); empty
// when every control lies whole inside the window, none overlaps another,
// and the window leaves at most `slack` pixels beside and below them. A
// control in a scrolled area counts as far as the area shows it.
inline std::vector<std::string> LayoutFaults(const std::vector<Accessible>& all, const std::string& frameName,
                                             int slack = 40) {
  const std::vector<Accessible> objects = ObjectsOf(all, frameName);
  if (objects.empty()) return {"no window \"" + frameName + "\""};
  const Accessible& frame = objects.front();
  std::vector<Accessible> controls;
  for (auto it = objects.begin() + 1; it != objects.end(); ++it)
    if (IsControl(*it)) controls.push_back(Shown(*it, objects));
  std::vector<std::string> faults;
  int right = frame.x, bottom = frame.y;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const Accessible& a = controls[i];
    if (!Inside(a, frame)) faults.push_back(Described(a) + " reaches outside the window");
    right = std::max(right, a.x + a.width);
    bottom = std::max(bottom, a.y + a.height);
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      if (!Apart(a, controls[j])) faults.push_back(Described(a) + " overlaps " + Described(controls[j]));
    }
  }
  if (frame.x + frame.width - right > slack)
    faults.push_back("the window is " + std::to_string(frame.width) + " px wide for controls up to " +
                     std::to_string(right - frame.x) + " px");
  if (frame.y + frame.height - bottom > slack)
    faults.push_back("the window is " + std::to_string(frame.height) + " px high for controls down to " +
                     std::to_string(bottom - frame.y) + " px");
  return faults;
}

}  // namespace platform::testing
