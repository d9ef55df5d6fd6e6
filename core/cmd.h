// Command buffer, commands and aliases.
#pragma once

using cmdhandler = void (*)();

// Registers a console command; the handler reads Cmd_ArgCount and Cmd_Arg.
void Cmd_AddCommand(const char *name, cmdhandler handler);
int Cmd_ArgCount();
const char *Cmd_Arg(int index);
const char *Cmd_ArgTail();
