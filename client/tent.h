// Temporary entities and beams.
#pragma once

#include "core/variant.h"

// Registers the impact and explosion sounds (client start-up).
void CL_PrecacheTempSounds();
// Adds the beam segments to the visible list, every frame after the
// entities are placed.
void CL_BuildBeamEntities();

#if ENGINE_BVDOS
struct model;
struct render_entity;

// An animated explosion sprite.
struct explosion_slot {
  float origin[3];
  float start;  // client time when it began
  ::model *model;  // null: free
};

// Clears the beams and explosions with the level state.
void CL_ClearTEnts();
// svc_temp_entity: reads the kind and its payload from the message.
void CL_ParseTEnt();
// A free explosion slot, else the one that started first.
explosion_slot *CL_AllocExplosion();
// The next entry of this frame's visible list, zeroed; null when full.
render_entity *CL_SpawnTempEntity();
// The beams' segments and the explosion sprites of this frame's visible
// list (the last step of placing the entities).
void CL_UpdateTEnts();
#else
#include "client/protocol.h"

// Applies one decoded svc_temp_entity record.
void CL_ParseTEnt(const tempentity_record &te);
// Clears the temporary entities and beams with the level state.
void CL_ResetTempEntities();
#endif
