#include "support/traps.h"

TEST(ErrorPaths, FatalTrapSeesTheMessage) { EXPECT_FATAL(Sys_Fatal("X_Y: %d", 3), "X_Y: 3"); }

TEST(ErrorPaths, HostErrorAbandonsTheFrame) { EXPECT_HOST_ERROR(Host_Error("x")); }
