// The texts in a recording of 2D drawing calls, where text arrives as one
// "CharCell" call per character (x, y and the code in a).
#pragma once

#include <string>
#include <vector>

// Runs of characters drawn 8 pixels apart on one row, as texts.
struct text_run {
  int x, y;
  std::string text;
};

template <class Call>
std::vector<text_run> Texts(const std::vector<Call> &calls) {
  std::vector<text_run> runs;
  for (const Call &d : calls) {
    if (d.op != "CharCell") continue;
    if (!runs.empty() && runs.back().y == d.y && runs.back().x + 8 * int(runs.back().text.size()) == d.x)
      runs.back().text += char(d.a);
    else
      runs.push_back({d.x, d.y, std::string(1, char(d.a))});
  }
  return runs;
}

// Whether text was drawn starting at (x, y) (inside a longer run or alone).
template <class Call>
bool HasText(const std::vector<Call> &calls, int x, int y, const std::string &text) {
  for (const text_run &r : Texts(calls)) {
    size_t at = r.text.find(text);
    while (r.y == y && at != std::string::npos) {
      if (r.x + 8 * int(at) == x) return true;
      at = r.text.find(text, at + 1);
    }
  }
  return false;
}
