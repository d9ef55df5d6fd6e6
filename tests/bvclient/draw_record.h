// A recording stand-in for the 2D drawing in the internet client's tests:
// each call is kept with its picture's name, pictures are made at the size
// a test sets (8 x 8 otherwise), and texts arrive as one call per
// character, as the drawing code draws them.
#pragma once

#include <string>
#include <vector>

#include "support/text_runs.h"

struct drawn {
  std::string op, name;  // name: the picture's, for the picture calls
  int x, y, a, b, c, d, e;
};

std::vector<drawn> &Drawn();
void SetPicSize(const std::string &name, int width, int height);

// The calls of one operation, in order.
std::vector<drawn> CallsOf(const std::vector<drawn> &calls, const std::string &op);
