// Test helpers for the engine's error paths.
//
// ScopedFatalTrap turns Sys_Fatal into a thrown fatal_error carrying the
// formatted text, so a test can check the exact message; EXPECT_FATAL and
// EXPECT_HOST_ERROR wrap the usual checks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/host.h"
#include "core/sys.h"

struct fatal_error {
  std::string message;
};

inline void ThrowFatal(const char *text) { throw fatal_error{text}; }

struct ScopedFatalTrap {
  ScopedFatalTrap() { Sys_SetFatalTrap(ThrowFatal); }
  ~ScopedFatalTrap() { Sys_SetFatalTrap(nullptr); }
};

// Runs stmt with the trap set and expects Sys_Fatal with exactly msg.
#define EXPECT_FATAL(stmt, msg)                                    \
  do {                                                             \
    ScopedFatalTrap trap_;                                         \
    try {                                                          \
      stmt;                                                        \
      ADD_FAILURE() << "expected fatal error: " << (msg);          \
    } catch (const fatal_error &e_) {                              \
      EXPECT_EQ(std::string(msg), e_.message);                     \
    }                                                              \
  } while (0)

#define EXPECT_HOST_ERROR(stmt)                                    \
  do {                                                             \
    try {                                                          \
      stmt;                                                        \
      ADD_FAILURE() << "expected Host_Error";                      \
    } catch (const host_abort &a_) {                               \
      EXPECT_FALSE(a_.end_game);                                   \
    }                                                              \
  } while (0)
