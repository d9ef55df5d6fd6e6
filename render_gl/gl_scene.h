// The GL renderer's view pass: frame set-up, the world and entity passes,
// alias models and sprites, the weapon, the mirror and the colour-shift
// blend; the view state the other GL passes read.
#pragma once

#include <cstdint>

#include "core/mathlib.h"

struct bspleaf;
#include "render_sw/r_entity.h"

// View state of the frame being drawn (r_origin, vpn, vright and vup are
// render_sw/render.h's; render_frame counts frames, r_shared.h).
extern bspleaf *r_viewleaf, *r_oldviewleaf;
extern int32_t r_visframecount;
extern plane frustum[4];
extern float world_matrix[16];
extern float gl_depth_min, gl_depth_max;
extern float view_blend[4];  // red, green, blue 0..1 and alpha
extern client_entity r_worldentity;
extern client_entity *currententity;
extern vec_xyz modelorg;  // the eye in the current model's space
extern int32_t c_alias_polys;

void R_RenderScene();
// 1 when the box lies wholly behind one of the frustum planes.
int R_CullBox(const vec_xyz mins, const vec_xyz maxs);
void R_RotateForEntity(const client_entity *ent);
void R_SetPerspective(double fovy, double aspect, double znear, double zfar);
void R_AliasDrawModel(client_entity *ent);
void R_DrawSprite(client_entity *ent);
// The sprite frame an entity shows at the client time.
struct gl_spriteframe *R_GetSpriteFrame(client_entity *ent);

// The alias shading factors: 16 yaw rows by 256 normal indexes.
extern const float (&shade_dot_table)[16][256];
