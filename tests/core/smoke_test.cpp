/*
 * Checks that the traps for fatal and host errors work, and how doubles become integers.
 */
#include "client/client.h"
#include "support/traps.h"

TEST(ErrorPaths, FatalTrapSeesTheMessage) { EXPECT_FATAL(Sys_Fatal("X_Y: %d", 3), "X_Y: 3"); }

// On a client (a dedicated server makes it fatal).
TEST(ErrorPaths, HostErrorAbandonsTheFrame) {
  cls.state = ca_offline;
  EXPECT_HOST_ERROR(Host_Error("x"));
}

#include "core/fconv.h"

// Fractions are cut towards zero. 2147483648.0 is one past the largest int32_t, so it gives
// INT32_MIN.
TEST(FloatConversion, OutOfRangeGivesIntegerIndefinite) {
  struct { double in; int32_t out; } cases[] = {
      {1.9, 1}, {-1.9, -1}, {2147483647.0, 2147483647}, {-2147483648.0, INT32_MIN},
      {2147483648.0, INT32_MIN}, {-3e9, INT32_MIN}, {NAN, INT32_MIN}, {INFINITY, INT32_MIN}};
  for (auto &c : cases) EXPECT_EQ(c.out, Float_TruncToInt(c.in)) << c.in;
}
