// Checks on the text a program printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each expected text in order in the output.
inline void ExpectInOrder(const std::string &text, const std::vector<std::string> &parts) {
  size_t at = 0;
  for (const std::string &p : parts) {
    size_t found = text.find(p, at);
    ASSERT_NE(std::string::npos, found) << "missing after offset " << at << ": " << p << "\n" << text;
    at = found + p.size();
  }
}

// The text with the digits that follow each marker replaced by "N"
// (pings, ephemeral ports).
inline std::string MaskNumbersAfter(std::string text, const std::string &marker) {
  for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos;) {
    at += marker.size();
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') end++;
    if (end > at) text.replace(at, end - at, "N");
  }
  return text;
}

// A "Found" line of the server browser that took 0 or 1 whole seconds.
inline bool FoundWithin(const std::string &text, const std::string &found) {
  return text.find(found + "0 seconds.") != std::string::npos ||
         text.find(found + "1 seconds.") != std::string::npos;
}
