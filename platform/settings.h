// Settings of the stand-in machine, read from environment variables that
// all begin with STANDIN_ (STANDIN_WINDOWS, STANDIN_DOSVER, ...).  Tests may
// override a setting in-process; an override wins over the environment.
#pragma once

// The setting's text, or fallback when it is neither overridden nor set.
const char *Plat_Setting(const char *name, const char *fallback);
int Plat_SettingInt(const char *name, int fallback);

// Overrides a setting for this process; null value removes the override.
void Plat_OverrideSetting(const char *name, const char *value);
