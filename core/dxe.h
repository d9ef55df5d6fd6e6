// Run-time modules (DXE files: the PCI sound module, the GL library):
// loaded by file name, bound by name to the program's runtime library
// through dxe_exports, symbols looked up by their underscored names.
#pragma once

#include "platform/dxe/dxe.h"

// What the program offers to modules, ended by a null name.
extern const dxe_symbol dxe_exports[];

// Once during start-up: deletes "dxe.log" and registers dxe_exports.
void DXE_Startup();

// Loads a module; global non-zero lets its symbols serve modules loaded
// later.  Unresolved symbols are logged to "dxe.log" and stop the program;
// a module that cannot be read gives null, for the caller to report.
void *DXE_LoadModule(const char *filename, int global);

// An exported symbol of a loaded module ("_AU_search"), or null.
void *DXE_FindSymbol(void *handle, const char *name);

void DXE_UnloadModule(void *handle);
