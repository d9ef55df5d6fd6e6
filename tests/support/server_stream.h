// A test client's reader of the server's message stream: every record the
// server writes, taken apart with the protocol's readers.  Shared by the
// server tests and the server fuzz target.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/protocol.h"
#include "core/msg.h"

// One decoded server message.
struct Decoded {
  std::vector<int> kinds;  // message numbers in order; 128 for an entity update
  std::vector<std::string> prints;
  serverinfo_record info{};
  int cdtrack[2] = {-1, -1};
  int setview = -1;
  std::vector<int> signons;
  std::map<int, entity_state> baselines;
  std::vector<entity_update> updates;
  clientdata_record clientdata{};
  float time = -1;
  std::vector<std::pair<int, int>> frags;
  bool complete = false;  // every byte was read as a known record
};

// Decoded holds only pointers to these two tables, so all results share them: a later Decode that
// reads a serverinfo record changes the names seen through an earlier result.
inline char info_models[PROTO_MAX_MODELS][PROTO_NAME_SIZE];
inline char info_sounds[PROTO_MAX_SOUNDS][PROTO_NAME_SIZE];

// Reads net_message as the client would, with the protocol's readers.
inline Decoded Decode(int protocol) {
  // Each early return below hands back what was decoded so far with complete still false, so a
  // caller checks complete before trusting that the lists are whole.
  Decoded d;
  d.info.models = info_models;
  d.info.sounds = info_sounds;
  MSG_BeginGet();
  while (msg_getpos < net_message.used) {
    int cmd = MSG_GetByte();
    // A command byte with the high bit set is already part of an entity update, so the byte itself
    // goes to the reader. Whatever its low bits, kinds records 128.
    if (cmd & 0x80) {
      entity_update u;
      if (Proto_ReadEntityUpdate(cmd, protocol, &u) != PROTO_OK) return d;
      d.kinds.push_back(128);
      d.updates.push_back(u);
      continue;
    }
    // The number is stored before its fields are read, so after a failure the last entry tells
    // which record broke off. An entity update that fails leaves no entry.
    d.kinds.push_back(cmd);
    switch (cmd) {
      case svc_nop: break;
      case svc_print: d.prints.push_back(MSG_GetString()); break;
      case svc_stufftext: MSG_GetString(); break;
      case svc_serverinfo: {
        const char *bad;
        if (Proto_ReadServerInfo(&d.info, &bad) != PROTO_OK) return d;
        // From here on the protocol the server announced replaces the caller's, so entity updates
        // later in the same message are read in the announced form.
        protocol = d.info.protocol;
        break;
      }
      case svc_cdtrack:
        d.cdtrack[0] = MSG_GetByte();
        d.cdtrack[1] = MSG_GetByte();
        break;
      case svc_setview: d.setview = MSG_GetShort(); break;
      case svc_signonnum: d.signons.push_back(MSG_GetByte()); break;
      case svc_spawnbaseline:
      case svc_spawnbaseline2: {
        int n;
        entity_state s;
        if (Proto_ReadBaseline(cmd == svc_spawnbaseline ? 1 : 2, &n, &s) != PROTO_OK) return d;
        // A second baseline for the same entity number replaces the first.
        d.baselines[n] = s;
        break;
      }
      case svc_lightstyle:
        // Fields no test looks at must still be read: the next command byte starts right behind
        // them.
        MSG_GetByte();
        MSG_GetString();
        break;
      case svc_time: d.time = MSG_GetFloat(); break;
      case svc_clientdata:
        if (Proto_ReadClientData(&d.clientdata) != PROTO_OK) return d;
        break;
      case svc_setangle:
        for (int i = 0; i < 3; i++) MSG_GetAngle();
        break;
      case svc_updatefrags: {
        int slot = MSG_GetByte();
        d.frags.push_back({slot, MSG_GetShort()});
        break;
      }
      case svc_damage:
        MSG_GetByte();
        MSG_GetByte();
        for (int i = 0; i < 3; i++) MSG_GetCoord();
        break;
      case svc_sound: {
        sound_record r;
        if (Proto_ReadSound(&r) != PROTO_OK) return d;
        break;
      }
      case svc_particle: {
        particle_record r;
        if (Proto_ReadParticle(&r) != PROTO_OK) return d;
        break;
      }
      case svc_spawnstatic:
      case svc_spawnstatic2: {
        entity_state r;
        if (Proto_ReadEntityRecord(cmd == svc_spawnstatic ? 1 : 2, &r) != PROTO_OK) return d;
        break;
      }
      case svc_spawnstaticsound:
      case svc_spawnstaticsound2: {
        staticsound_record r;
        if (Proto_ReadStaticSound(cmd == svc_spawnstaticsound ? 1 : 2, &r) != PROTO_OK) return d;
        break;
      }
      case svc_temp_entity: {
        tempentity_record r;
        if (Proto_ReadTempEntity(&r) != PROTO_OK) return d;
        break;
      }
      case svc_updatestat:
        MSG_GetByte();
        MSG_GetLong();
        break;
      case svc_updatename:
        MSG_GetByte();
        MSG_GetString();
        break;
      case svc_updatecolors:
        MSG_GetByte();
        MSG_GetByte();
        break;
      case svc_setpause: MSG_GetByte(); break;
      case svc_centerprint: MSG_GetString(); break;
      case svc_killedmonster:
      case svc_foundsecret:
      case svc_intermission: break;
      // The length of an unknown record can't be told, so nothing after it could be decoded.
      default: return d;
    }
    // The plain getters return no status; this flag is how a record cut off by the end of the
    // message is noticed. Its fields may already be stored in d.
    if (msg_getbad) return d;
  }
  d.complete = true;
  return d;
}

// Decodes a sizebuf's contents as a message.
inline Decoded DecodeBuffer(const sizebuf &buf, int protocol) {
  // Decode reads only net_message, so the contents are copied there and whatever it held is lost.
  // The reset comes first, so buf must not be net_message itself.
  SZ_Reset(&net_message);
  SZ_Append(&net_message, buf.bytes, buf.used);
  return Decode(protocol);
}
