// Arbitrary client messages through the server's reader on a running
// level: move records, text commands and everything malformed.  The input
// is a protocol byte, then messages, each a 16-bit little-endian length
// and that many bytes, which a fake connection hands out one per read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cmd.h"
#include "fuzz_core.h"
#include "net/net.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "sim/server.h"

namespace {

const uint8_t *input;
size_t input_left;

// The next length-prefixed piece of the input as a message.
int FakeGetMessage(bsocket *) {
  if (input_left < 2) {
    input_left = 0;  // a stray last byte is no message
    return 0;
  }
  size_t length = input[0] | (input[1] << 8);
  input += 2;
  input_left -= 2;
  if (length > input_left) length = input_left;
  SZ_Reset(&net_message);
  SZ_Append(&net_message, input, static_cast<int>(length));
  input += length;
  input_left -= length;
  return 1;
}

bsocket connection;
std::vector<clientslot> slots(1);
std::vector<uint8_t> edicts(4 * sizeof(edict));

void Setup() {
  FuzzStartCore();
  SZ_Create(&net_message, NET_MAXMESSAGE);
  loop_driver.GetMessage = FakeGetMessage;
  sv.active = 1;
  sv.state = SS_ACTIVE;
  sv.time = 1;
  sv.edicts = reinterpret_cast<edict *>(edicts.data());
  sv.num_edicts = 2;
  svs.maxclients = 1;
  svs.clients = slots.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Setup();
  if (!size) return 0;
  sv.protocol = (data[0] & 1) ? 15 : 666;
  input = data + 1;
  input_left = size - 1;
  std::memset(edicts.data(), 0, edicts.size());
  clientslot *c = &slots[0];
  std::memset(c, 0, sizeof *c);
  c->active = 1;
  c->spawned = 1;
  c->netconnection = &connection;
  c->player = reinterpret_cast<edict *>(edicts.data() + sizeof(edict));
  std::strcpy(c->name, "fuzz");
  host_client = c;
  sv_player = c->player;
  // Every message until the reader drops the client or the input ends.
  while (SV_ReadClientMessage() && input_left) {
  }
  Cbuf_Drain();
  return 0;
}
