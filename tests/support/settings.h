// A stand-in setting overridden for the life of a test scope.
#pragma once

#include "platform/settings.h"

struct ScopedSetting {
  const char *name;
  ScopedSetting(const char *n, const char *v) : name(n) { Plat_OverrideSetting(n, v); }
  ~ScopedSetting() { Plat_OverrideSetting(name, nullptr); }
  ScopedSetting(const ScopedSetting &) = delete;
  ScopedSetting &operator=(const ScopedSetting &) = delete;
};
