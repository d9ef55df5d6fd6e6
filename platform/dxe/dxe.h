// The runtime library's module loader of the stand-in.  A run-time module
// (DXE file) is a shared object the project builds; it is opened with the
// host's loader.  Since the host loader cannot report unresolved symbols
// one by one, the module's dynamic symbol table is read first: each
// undefined, non-weak symbol that neither the registered exports, a
// module opened earlier with DXE_MODE_GLOBAL, nor the module's own needed
// libraries provide goes to the unresolved-symbol handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One name/address pair offered to modules; names carry the object
// format's leading underscore ("_malloc").  A table ends with a null name.
struct dxe_symbol {
  const char *name;
  void *address;
};

enum { DXE_MODE_GLOBAL = 0x100 };

void dxe_register_exports(const dxe_symbol *table);

// Called once per unresolved symbol; returns the address to use in its
// place.  A module with unresolved symbols is reported to the handler and
// then not mapped (dxe_open gives null): its stubs would never be safe to
// run, and the program stops on such a module anyway.
using dxe_unresolved_fn = void *(*)(const char *name);
void dxe_set_unresolved_handler(dxe_unresolved_fn handler);

// Opens a module; a path without "/" is looked up in the current
// directory ("gl.dxe" opens "./gl.dxe").  Null on failure (dxe_error).
void *dxe_open(const char *path, int mode);
// A symbol by its underscored name ("_AU_search" finds AU_search).
void *dxe_sym(void *handle, const char *name);
int dxe_close(void *handle);
const char *dxe_error();

// Reads a shared object's undefined, non-weak dynamic symbols and its
// needed libraries.  False, with a reason, when the bytes are not a
// well-formed shared object of this host.
bool dxe_read_imports(const uint8_t *data, size_t size, std::vector<std::string> *undefined,
                      std::vector<std::string> *needed, std::string *error);
