// Seam for the console until it is built: prints go nowhere.
#include "core/console.h"

void Con_PlainMessage(const char *, ...) {}
void Con_DevMessage(int, const char *, ...) {}
void Con_QuietMessage(const char *, ...) {}
void Con_QuietDevMessage(int, const char *, ...) {}
void Con_WarnMessage(const char *, ...) {}
