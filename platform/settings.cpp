/*
 * Looks a setting up in an in-process map first and then in the environment, and reads it as a
 * number on request. Text returned from the map stays valid only until that override is replaced
 * or removed.
 */
#include "platform/settings.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <string>

static std::map<std::string, std::string> &Overrides() {
  static std::map<std::string, std::string> overrides;
  return overrides;
}

const char *Plat_Setting(const char *name, const char *fallback) {
  auto it = Overrides().find(name);
  if (it != Overrides().end()) return it->second.c_str();
  std::string var = std::string("STANDIN_") + name;
  const char *env = std::getenv(var.c_str());
  return env ? env : fallback;
}

int Plat_SettingInt(const char *name, int fallback) {
  const char *text = Plat_Setting(name, nullptr);
  if (!text || !*text) return fallback;
  char *end;
  long v = std::strtol(text, &end, 0);
  // One stray character rejects the whole text: "12x" gives the fallback, while base 0 reads
  // "0x10" as 16.
  if (*end) return fallback;
  // A number beyond int is held at the end of the range, not wrapped.
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

void Plat_OverrideSetting(const char *name, const char *value) {
  if (value)
    Overrides()[name] = value;
  else
    Overrides().erase(name);
}
