// Defined float-to-integer conversion for values that come from outside
// (files, packets, the bytecode).  A plain cast is undefined for NaN and
// for values outside the int32 range; the x87 answers those with the
// "integer indefinite" 80000000h, and so does this.
#pragma once

#include <cmath>
#include <cstdint>

// Truncates toward zero; NaN and values outside int32 give INT32_MIN.
inline int32_t Float_TruncToInt(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}
