// The builtins: the native functions the bytecode calls by number (the
// table is pr_builtins of sim/progs.h).
#pragma once

// True for a map name that is safe to paste into a command line and to
// build a path under maps/ from: 1..63 characters, none of them blank,
// a control character, '"', ';' or ':', no "..", and no leading slash.
bool SV_IsSafeMapName(const char *name);

// Builtin 67: steps self toward its goal entity.
void PF_MoveToGoal();
