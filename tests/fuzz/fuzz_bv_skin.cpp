// Arbitrary bytes as a player's skin file: decoding must give a picture
// or refuse the file with its message, never read or write outside the
// file or the 320 x 480 picture.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bvclient/client.h"
#include "bvclient/skin.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "tests/support/bv_client_start.h"

struct fuzz_fatal {};
static void ThrowFatal(const char *) { throw fuzz_fatal{}; }

static const std::string base = "/tmp/fuzz_bv_skin";

static void StartClient() {
  Sys_MakeDir(base.c_str());
  Sys_MakeDir((base + "/bv").c_str());
  Sys_MakeDir((base + "/bv/skins").c_str());
  StartBvClientOn(base, false);  // no pictures here: the menus and status bar stay down
  Sys_SetFatalTrap(ThrowFatal);
  Cvar_Assign("baseskin", "");  // no fallback file: only the input is decoded
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = (StartClient(), true);
  (void)started;
  FILE *f = std::fopen((base + "/bv/skins/f.pcx").c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  static skinrecord record;
  record = skinrecord{};
  std::strcpy(record.name, "f");
  try {
    if (Skin_Cache(&record)) Cache_Free(&record.cache);
  } catch (const fuzz_fatal &) {
  }
  return 0;
}
