// The entity record the renderers draw: the net client's client_entity;
// the internet client draws its render_entity under the same name.
#pragma once

#include "core/variant.h"

#if ENGINE_BVDOS
struct render_entity;
using client_entity = render_entity;
#else
struct client_entity;
#endif
