// The internet protocol's numbers: version, ports, the extension words the
// client offers and the message numbers of both directions.
#pragma once

#include <cstdint>

enum {
  PROTOCOL_VERSION = 28,
  PORT_SERVER = 27500,  // the default port of a server address
  PORT_CLIENT = 27001,  // the client's own socket
  MAX_MSGLEN = 1450,    // a channel's reliable message
  MAX_DATAGRAM = 1458,  // a whole sequenced packet
  MAX_UDP_PACKET = 8192,
};

// The word that introduces an extension mask ("FTEX" read little-endian),
// in the challenge reply, the connection request and the server data.
enum : uint32_t { PROTOCOL_EXTENSION_TAG = 0x58455446u };

// Extension bits the client can offer.
enum : uint32_t {
  PEXT_BIT_0200 = 0x00000200u,
  PEXT_MODELDBL = 0x00001000u,       // model lists of up to 512 names
  PEXT_ENTITYDBL = 0x00002000u,      // entity numbers above 511 in packet entities
  PEXT_BIT_4000 = 0x00004000u,
  PEXT_FLOATCOORDS = 0x00008000u,    // float coordinates, 16-bit angles
  PEXT_SPAWNSTATIC2 = 0x00400000u,   // delta-coded statics and baselines
  PEXT_256PACKETENTITIES = 0x01000000u,
  PEXT_CHUNKEDDOWNLOADS = 0x20000000u,
  PEXT_OTHER_SET = 0x00407200u,      // everything cl_pext_other offers
};

// Server to client.
enum {
  svc_bad = 0,
  svc_nop = 1,
  svc_disconnect = 2,
  svc_updatestat = 3,
  svc_version = 4,
  svc_setview = 5,
  svc_sound = 6,
  svc_time = 7,
  svc_print = 8,
  svc_stufftext = 9,
  svc_setangle = 10,
  svc_serverdata = 11,
  svc_lightstyle = 12,
  svc_updatename = 13,
  svc_updatefrags = 14,
  svc_clientdata = 15,
  svc_stopsound = 16,
  svc_updatecolors = 17,
  svc_particle = 18,
  svc_damage = 19,
  svc_spawnstatic = 20,
  svc_fte_spawnstatic2 = 21,
  svc_spawnbaseline = 22,
  svc_temp_entity = 23,
  svc_setpause = 24,
  svc_signonnum = 25,
  svc_centerprint = 26,
  svc_killedmonster = 27,
  svc_foundsecret = 28,
  svc_spawnstaticsound = 29,
  svc_intermission = 30,
  svc_finale = 31,
  svc_cdtrack = 32,
  svc_sellscreen = 33,
  svc_smallkick = 34,
  svc_bigkick = 35,
  svc_updateping = 36,
  svc_updateentertime = 37,
  svc_updatestatlong = 38,
  svc_muzzleflash = 39,
  svc_updateuserinfo = 40,
  svc_download = 41,
  svc_playerinfo = 42,
  svc_nails = 43,
  svc_chokecount = 44,
  svc_modellist = 45,
  svc_soundlist = 46,
  svc_packetentities = 47,
  svc_deltapacketentities = 48,
  svc_maxspeed = 49,
  svc_entgravity = 50,
  svc_setinfo = 51,
  svc_serverinfo = 52,
  svc_updatepl = 53,
  svc_fte_modellistshort = 60,
  svc_fte_spawnbaseline2 = 66,
  SVC_LAST = 66,
};

// Temporary entity kinds (svc_temp_entity).
enum {
  TE_SPIKEHIT = 0,
  TE_SUPERSPIKEHIT = 1,
  TE_GUNSHOTHIT = 2,  // a count byte first
  TE_EXPLOSION = 3,
  TE_BLOBEXPLOSION = 4,
  TE_BOLT1 = 5,
  TE_BOLT2 = 6,
  TE_WIZARDHIT = 7,
  TE_KNIGHTHIT = 8,
  TE_BOLT3 = 9,
  TE_LAVASPLASHFX = 10,
  TE_TELEPORTFX = 11,
  TE_BLOODFX = 12,  // a count byte first
  TE_BOLTBLOODFX = 13,
};

// Client to server.
enum {
  clc_movement = 3,
  clc_textcmd = 4,
  clc_deltaseq = 5,
  clc_uploadblock = 7,
};

// Out-of-band kinds: the byte after the four 0xFF bytes.
enum {
  S2C_CHALLENGE = 'c',
  S2C_CONNECTION = 'j',
  A2C_PRINT = 'n',
  A2A_PING = 'k',
  A2A_ACK = 'l',
  A2C_CLIENT_COMMAND = 'B',
  S2C_DISCONNECT = 2,
};
