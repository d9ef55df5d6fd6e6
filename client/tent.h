// Temporary entities and beams.
#pragma once

#include "client/protocol.h"

// Registers the impact and explosion sounds (client start-up).
void CL_PrecacheTempSounds();
// Applies one decoded svc_temp_entity record.
void CL_ParseTEnt(const tempentity_record &te);
// Adds the beam segments to the visible list, every frame after the
// entities are placed.
void CL_BuildBeamEntities();
// Clears the temporary entities and beams with the level state.
void CL_ResetTempEntities();
