// Player movement of the internet client: one player moved through one
// command with the server's rules, against the world's and the solid
// entities' clipping hulls, with the movement parameters of the server
// data (cl.movevars).  The caller fills movesim, runs PM_PlayerMove and
// reads movesim back.
#pragma once

#include <cstdint>

#include "bvclient/bv_ents.h"

struct hull;

enum { PM_MAX_TOUCH = 64 };

struct movesim {
  float origin[3];
  float angles[3];
  float velocity[3];
  int32_t oldbuttons;  // bit 1: jump held
  float waterjumptime;
  int32_t dead;
  int32_t spectator;
  int32_t numphysent;
  physent physents[MAX_PHYSENTS];
  movecmd cmd;
  int32_t numtouch;
  int32_t touchindex[PM_MAX_TOUCH];
};

// The movement's own trace result.
struct pmtrace {
  int32_t allsolid;
  int32_t startsolid;
  int32_t inopen;
  int32_t inwater;
  float fraction;
  float endpos[3];
  float normal[3];
  float dist;
  int32_t ent;  // physent index, -1 none
};

extern movesim pmove;
// Results of the last move besides movesim.
extern int32_t pm_onground;  // physent index, -1 none
extern int32_t pm_waterlevel;
extern int32_t pm_watertype;

extern const float player_mins[3];
extern const float player_maxs[3];

void PM_InitBoxHull();
void PM_PlayerMove();
pmtrace PM_PlayerTrace(const float start[3], const float end[3]);
int PM_TestPlayerPosition(const float point[3]);  // 1 when the box fits
int PM_PointContents(const float point[3]);
int PM_HullPointContents(const hull *h, int num, const float point[3]);
int PM_RecursiveHullCheck(const hull *h, int num, float p1f, float p2f, const float p1[3],
                          const float p2[3], pmtrace *trace);
