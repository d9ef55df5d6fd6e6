// The internet client's movement commands, entities, players and
// projectiles, and its prediction: the coding of the records the frame
// ring is made of (bvclient/client.h), the render list built from them
// each frame, and the solid things handed to the player movement.
#pragma once

#include <cstdint>

#include "bvclient/client.h"
#include "core/msg.h"

enum {
  MAX_VISEDICTS = 256,  // entries of each visible list
  MAX_PROJECTILES = 32,
  MAX_PHYSENTS = 332,
  NET_LATENCY_RING = 256,
};

// Bits of a coded command's flag byte.
enum : uint8_t {
  MCD_ANGLE0 = 0x01,
  MCD_ANGLE2 = 0x02,
  MCD_FORWARD = 0x04,
  MCD_SIDE = 0x08,
  MCD_UP = 0x10,
  MCD_BUTTONS = 0x20,
  MCD_IMPULSE = 0x40,
  MCD_ANGLE1 = 0x80,
};

// Entity delta bits: a 16-bit word whose low 9 bits are the entity
// number; EDB_MOREBITS brings a second byte with the bits 0x01..0x80.
enum : int32_t {
  EDB_ANGLE0 = 0x0001,
  EDB_ANGLE2 = 0x0002,
  EDB_MODEL = 0x0004,
  EDB_COLORMAP = 0x0008,
  EDB_SKIN = 0x0010,
  EDB_EFFECTS = 0x0020,
  EDB_SOLID = 0x0040,
  EDB_EXTEND = 0x0080,
  EDB_ORIGIN0 = 0x0200,
  EDB_ORIGIN1 = 0x0400,
  EDB_ORIGIN2 = 0x0800,
  EDB_ANGLE1 = 0x1000,
  EDB_FRAME = 0x2000,
  EDB_REMOVE = 0x4000,
  EDB_MOREBITS = 0x8000,
};

// Extension byte bits.
enum : int32_t { EDBX_MODEL256 = 0x08, EDBX_ENTITY512 = 0x20, EDBX_ENTITY1024 = 0x40, EDBX_MORE = 0x80 };

// Player-state flags; PIF_DEAD and PIF_GIBBED are the server's notes for
// the movement.
enum : int32_t {
  PIF_MSEC = 0x01,
  PIF_COMMAND = 0x02,
  PIF_VELOCITY0 = 0x04,
  PIF_VELOCITY1 = 0x08,
  PIF_VELOCITY2 = 0x10,
  PIF_MODEL = 0x20,
  PIF_SKINNUM = 0x40,
  PIF_EFFECTS = 0x80,
  PIF_WEAPONFRAME = 0x100,
  PIF_DEAD = 0x200,
  PIF_GIBBED = 0x400,
};

struct projectile {
  int32_t modelindex;
  float origin[3];
  float angles[3];
};

// A solid thing of the player movement; entry 0 is the world.
struct physent {
  float origin[3];
  ::model *model;  // null: a box of mins and maxs
  float mins[3];
  float maxs[3];
  int32_t info;
};

struct predicted_player {
  int32_t active;
  int32_t flags;
  float origin[3];
};

// ---- movement commands (bv_input.cpp, checkbyte.cpp) -----------------------

// Writes cmd coded against from.
void MSG_PutMoveCmd(sizebuf *buf, const movecmd *from, const movecmd *cmd);
// Reads a command coded against from from net_message.
void MSG_GetMoveCmd(const movecmd *from, movecmd *out);
// The check byte over a move packet's data after the check byte itself.
uint8_t COM_SequenceCheckByte(const uint8_t *data, int length, int sequence);
// The keyboard part of the frame's command, then its finishing.
void CL_BaseMove(movecmd *cmd);
void CL_FinishMove(movecmd *cmd);
// Called with the level reset: the next two commands go without buttons.
void CL_ResetFinishedCommands();
// Fills the latency ring from the frames and gives the packet-loss byte.
int CL_CalcNet();
// Queues clc_textcmd and the text on the reliable message or cmdmsg.
void CL_StringCmd(int reliable, const char *format, ...) __attribute__((format(printf, 2, 3)));
void CL_RegisterMoveCommands();
// The latency ring: 9999 lost, 10000 choked, 9998 invalid, else 20ths of
// a second.
extern int32_t packet_latency[NET_LATENCY_RING];

// ---- calls into the input devices --------------------------------------------

// Mouse and joystick add their part to the command (input).
void CL_MouseMove(movecmd *cmd);
