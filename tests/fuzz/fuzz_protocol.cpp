// Runs the protocol's record readers over arbitrary bytes.  The first byte
// chooses the protocol (bit 0) and the reader; the rest is the message,
// held in a buffer of exactly its size so any read past it is caught.
// Readers are run back to back until the message is used up or one fails.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/protocol.h"

namespace {
// Static storage that the server-info reader fills through pointers. Names from an earlier record
// stay until overwritten, so only indexes up to the reported count are checked.
char models[PROTO_MAX_MODELS][PROTO_NAME_SIZE];
char sounds[PROTO_MAX_SOUNDS][PROTO_NAME_SIZE];
}  // namespace

// The remainder of which by 13 picks the reader, with 11 and 12 both falling to the default. The
// quotient's parity picks version 1 or 2 where a reader takes one: 14 gives case 1 with version 2.
static proto_status ReadOne(int which, int protocol) {
  switch (which % 13) {
    case 0: {
      // Forcing bit 7 on turns 0x05 into 0x85, so any input byte can open an entity update.
      int first = MSG_GetByte() | 0x80;
      entity_update u;
      proto_status s = Proto_ReadEntityUpdate(first, protocol, &u);
      if (s == PROTO_OK) {
        entity_state base{}, out;
        Proto_ApplyEntityUpdate(u, base, &out);
        if (out.modelindex < 0 || out.modelindex > 0xFFFF || out.frame < 0 || u.entnum < 0 ||
            u.entnum > 0xFFFF || out.alpha < 0 || out.alpha > 255)
          std::abort();
      }
      return s;
    }
    case 1: {
      int entnum;
      entity_state e;
      proto_status s = Proto_ReadBaseline(1 + (which / 13) % 2, &entnum, &e);
      if (s == PROTO_OK && (entnum < 0 || e.modelindex < 0)) std::abort();
      return s;
    }
    case 2: {
      entity_state e;
      return Proto_ReadEntityRecord(1 + (which / 13) % 2, &e);
    }
    case 3: {
      clientdata_record d;
      return Proto_ReadClientData(&d);
    }
    case 4: {
      sound_record s;
      proto_status st = Proto_ReadSound(&s);
      if (st == PROTO_OK && (s.entity < 0 || s.channel < 0 || s.sound < 0)) std::abort();
      return st;
    }
    case 5: {
      int e, c;
      proto_status st = Proto_ReadStopSound(&e, &c);
      if (st == PROTO_OK && (e < 0 || e > 8191 || c < 0 || c > 7)) std::abort();
      return st;
    }
    case 6: {
      staticsound_record s;
      return Proto_ReadStaticSound(1 + (which / 13) % 2, &s);
    }
    case 7: {
      particle_record p;
      return Proto_ReadParticle(&p);
    }
    case 8: {
      tempentity_record t;
      return Proto_ReadTempEntity(&t);
    }
    case 9: {
      serverinfo_record info{};
      info.models = models;
      info.sounds = sounds;
      const char *bad;
      proto_status s = Proto_ReadServerInfo(&info, &bad);
      if (s == PROTO_OK) {
        // The counts are checked first because the loop below includes index nummodels, which must
        // stay inside the array.
        if (info.nummodels >= PROTO_MAX_MODELS || info.numsounds >= PROTO_MAX_SOUNDS) std::abort();
        for (int i = 1; i <= info.nummodels; i++)
          if (std::strlen(models[i]) >= PROTO_NAME_SIZE) std::abort();
      }
      if (s == PROTO_BADVALUE && !bad) std::abort();
      return s;
    }
    case 10: {
      move_record m;
      return Proto_ReadMove(protocol, &m);
    }
    default:
      return Proto_SvcValid(MSG_GetByte()) ? PROTO_OK : PROTO_BADVALUE;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int protocol = (data[0] & 1) ? PROTOCOL_EXTENDED : PROTOCOL_STANDARD;
  unsigned which = data[0] >> 1;
  std::vector<uint8_t> message(data + 1, data + size);
  net_message = {0, 0, message.data(), static_cast<int32_t>(message.size()),
                 static_cast<int32_t>(message.size())};
  MSG_BeginGet();
  while (msg_getpos < net_message.used) {
    int32_t before = msg_getpos;
    proto_status s = ReadOne(which, protocol);
    // A reader may neither rewind nor pass the end, whatever status it returns.
    if (msg_getpos < before || msg_getpos > net_message.used) std::abort();
    // Stopping when nothing was consumed bounds the loop by the message length, since each further
    // pass takes at least one byte.
    if (s != PROTO_OK || msg_getpos == before) break;
    // A first byte of 0x07 gives which 3 (client data), then 24 (remainder 11, the default), then
    // 171 (remainder 2, an entity record with version 2).
    which = (which * 7 + 3) % 1024;  // the next record kind, chosen from the previous
  }
  return 0;
}
