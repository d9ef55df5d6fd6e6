// The client state the shared drawing, screen and sound modules read, for
// the client they are built with: the net client's (client/client.h) or
// the internet client's (bvclient/client.h), under the names the net
// client gives them.
#pragma once

#include "core/variant.h"
#include "render_sw/r_entity.h"

#if ENGINE_BVDOS
#include "bvclient/client.h"

enum {
  CL_MAX_DLIGHTS = MAX_DLIGHTS,
  CL_MAX_LIGHTSTYLES = MAX_LIGHTSTYLES,
  CL_STYLE_SIZE = MAX_STYLESTRING,
  CL_MAX_MODELS = MAX_MODELS,
  CL_MAX_CLIENTS = MAX_CLIENTS,
};
inline dyn_light (&cl_dynlights)[MAX_DLIGHTS] = cl_dlights;
inline light_style (&cl_styles)[MAX_LIGHTSTYLES] = cl_lightstyle;

// The map: model 1 of the level's model list (null before it is loaded).
inline model *CL_WorldModel() { return cl.model_precache[1]; }
// The entity number the own player's sounds carry.
inline int CL_ViewEntity() { return cl.playernum + 1; }
// The 3D view is drawn: the first frame has been predicted.
inline bool CL_ViewActive() { return cls.state == ca_active; }
// The internet client is never a dedicated server.
inline bool CL_ServerOnly() { return false; }
#else
#include "client/client.h"

inline model *CL_WorldModel() { return cl.worldmodel; }
inline int CL_ViewEntity() { return cl.viewentity; }
inline bool CL_ViewActive() { return cls.state == ca_online && cls.signon == 4; }
inline bool CL_ServerOnly() { return cls.state == ca_serveronly; }
#endif
