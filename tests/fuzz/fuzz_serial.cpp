// Arbitrary bytes from the far end of a serial line, read by the serial
// driver's framing reader.  COM1 is enabled as a direct line; COM2, joined
// to it by a null-modem cable, is driven here through its ports and sends
// the input.  The first byte picks the side: bit 0 set, the line is the
// client's (frames from the server arrive), else the server's.  Every
// frame the reader keeps must be handed out whole and within its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "net/net.h"
#include "net/serial.h"
#include "platform/settings.h"
#include "sim/server.h"
#include "tests/fuzz/fuzz_core.h"

namespace {
const uint16_t COM2 = 0x2F8;
clientslot slots[4];
std::unique_ptr<bsocket> sock;

void Start() {
  Plat_OverrideSetting("COM1", "loop:COM2");
  Plat_OverrideSetting("CLOCK", "hand");
  FuzzStartCore();
  Cvar_Declare("developer", "8", 0);
  svs = {4, 4, slots, 0, 0};
  NET_Init();
  NET_RunScheduled();
  Cbuf_AddText("com1 direct enable\n");
  Cbuf_Drain();
  // The far end: 57600 baud, 8 data bits, FIFOs on, no interrupts.
  dos_writeport8(COM2 + 3, 0x83);
  dos_writeport8(COM2, 2);
  dos_writeport8(COM2 + 1, 0);
  dos_writeport8(COM2 + 3, 0x03);
  dos_writeport8(COM2 + 2, 0x87);
  dos_writeport8(COM2 + 4, 0x0B);
  sock = std::make_unique<bsocket>();
}

// Reads what the line holds until no record is left; each message fits.
void Drain(bool client) {
  for (int i = 0; i < 1000; i++) {
    int r = Serial_ReadFrames(0, sock.get(), client);
    if (r <= 0) break;
    if (net_message.used < 0 || net_message.used > NET_MAXMESSAGE) std::abort();
    if (sock->receive_length < 0 || sock->receive_length > NET_MAXMESSAGE) std::abort();
  }
  // What the driver sent back (acknowledgements) is taken off the cable.
  for (int i = 0; i < 64 && (dos_readport8(COM2 + 5) & 1); i++) dos_readport8(COM2);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = (Start(), true);
  (void)started;
  if (size < 1) return 0;
  bool client = data[0] & 1;
  Serial_ReadFrames(0, nullptr, client);
  std::memset(sock.get(), 0, sizeof(bsocket));
  for (size_t at = 1; at < size;) {
    // Less than the input ring holds between two reads.
    size_t end = at + 4000 < size ? at + 4000 : size;
    for (; at < end; at++) dos_writeport8(COM2, data[at]);
    Drain(client);
  }
  return 0;
}
