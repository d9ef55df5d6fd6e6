// Seam for the command registry until it is built: nothing is registered
// and no line is being executed.
#include "core/cmd.h"

void Cmd_AddCommand(const char *, cmdhandler) {}
int Cmd_ArgCount() { return 0; }
const char *Cmd_Arg(int) { return ""; }
const char *Cmd_ArgTail() { return nullptr; }
