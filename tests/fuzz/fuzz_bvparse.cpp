// Arbitrary bytes as a packet to the connected internet client.  The first
// byte picks the agreed extensions and whether the rest is read as a
// connectionless packet or as server messages.  A bad packet must end in
// Host_EndGame or a fatal error with its message, never in a crash, a read
// out of bounds or a hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bvclient/client.h"
#include "bvclient/udp.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render_sw/vid.h"
#include "tests/support/bv_client_start.h"

struct fuzz_fatal {};
static void ThrowFatal(const char *) { throw fuzz_fatal{}; }

static void StartClient() {
  static const std::string base = "/tmp/fuzz_bvparse";
  Sys_MakeDir(base.c_str());
  Sys_MakeDir((base + "/bv").c_str());
  StartBvClientOn(base, false);  // no pictures here: the menus and status bar stay down
  Sys_SetFatalTrap(ThrowFatal);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = (StartClient(), true);
  (void)started;
  if (size < 1 || size - 1 > size_t(net_message.capacity)) return 0;
  CL_ResetLevelState();
  udpaddress peer = {};
  peer.ip[0] = 127;
  peer.ip[3] = 1;
  Chan_Open(&cls.netchan, peer, 1);
  cls.state = ca_online;
  cls.negotiated_extensions = (data[0] & 2) ? 0xFFFFFFFFu : 0;
  msg_coordsize = (data[0] & 4) ? 4 : 2;
  msg_anglesize = (data[0] & 4) ? 2 : 1;

  std::memcpy(net_message.bytes, data + 1, size - 1);
  net_message.used = int(size - 1);
  net_last_sender = peer;
  MSG_BeginGet();
  try {
    if (data[0] & 1)
      CL_ConnectionlessPacket();
    else
      CL_ParseServerMessage();
  } catch (const host_abort &) {
  } catch (const fuzz_fatal &) {
  }
  Cbuf_Clear();
  return 0;
}
