// View effects and view set-up.
//
// Each frame the screen asks for the 3D view: the eye goes to the view
// entity's origin at the view height, the walking bob, the view roll, the
// idle sway, the damage kick and the punch move it and its angles, the
// weapon model is placed in front of it, stair steps are smoothed and the
// renderer draws it (twice, interleaved, in the two-view mode).  The
// palette carries four colour flashes (contents, damage, bonus, powerup)
// through the gamma table to the video driver.
//
// The internet client composes the same view from the predicted position
// of the player and from the player's state in the last received frame:
// the eye height follows the dead and gibbed flags, the walking bob keeps
// its own clock, the pitch drifts back while running and the punch is a
// pitch kick that fades.
#include <cmath>

#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/variant.h"
#include "render_sw/draw.h"
#include "render_sw/render.h"
#include "render_sw/vid.h"
#if ENGINE_BVDOS
#include "bvclient/bv_ents.h"
#include "bvclient/client.h"
#include "bvclient/pmove.h"
#else
#include "client/client.h"
#include "sim/server.h"
#endif
#include "sim/model.h"
#include "sim/world.h"

// The internet client draws with the GL renderer: its colour shifts are a
// blend over the view and its crosshair is one of the screen's 2D layers.
#define VIEW_GL (ENGINE_GL || ENGINE_BVDOS)
#if VIEW_GL
#include "render_gl/gl_scene.h"
#include "render_gl/gl_vid.h"
#endif

view_def r_viewdef;

static cvar *v_centermove, *v_centerspeed, *v_iyaw_cycle, *v_iroll_cycle, *v_ipitch_cycle,
    *v_iyaw_level, *v_iroll_level, *v_ipitch_level, *v_contentblend, *v_idlescale, *crosshair,
    *cl_rollspeed, *cl_rollangle, *cl_bob, *cl_bobcycle, *cl_bobup, *v_kicktime, *v_kickroll,
    *v_kickpitch, *v_gamma;
#if !ENGINE_BVDOS  // the two-view mode and the eye offsets
static cvar *lcd_x, *lcd_yaw, *scr_ofsx, *scr_ofsy, *scr_ofsz;
#endif

enum { CSHIFT_CONTENTS, CSHIFT_DAMAGE, CSHIFT_BONUS, CSHIFT_POWERUP };

// Item bits of the powerups that tint the view.
enum : int32_t {
  IT_INVISIBILITY = 0x80000,
  IT_INVULNERABILITY = 0x100000,
  IT_SUIT = 0x200000,
  IT_QUAD = 0x400000,
};

static const color_shift kLavaShift = {{255, 80, 0}, 150};
static const color_shift kSlimeShift = {{0, 25, 5}, 150};
static const color_shift kWaterShift = {{130, 80, 50}, 128};
// The empty preset; v_cshift changes it.
static color_shift v_emptyshift = {{130, 80, 50}, 0};

static uint8_t v_gammatable[256];
static float v_lastgamma = 1;

// Damage kick and the stair-smoothed eye height.
static float v_dmg_time, v_dmg_roll, v_dmg_pitch;
static float v_oldz;
static bool v_oldz_known;
#if !ENGINE_BVDOS
// The right vector of the last view set-up (the two-view mode's eye
// separation follows it).
static vec_xyz v_right;
#endif

#if ENGINE_BVDOS
using weapon_entity = render_entity;
#else
using weapon_entity = client_entity;
#endif

static float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
static int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

#if ENGINE_BVDOS
// The walking bob's own clock and its last value (kept in the air).
static double v_bobtime;
static float v_lastbob;

static int32_t ItemBits() { return cl.stats[CLSTAT_ITEMS]; }

// The own player's state in the last received frame.
static const playerinfo *ViewMessage() {
  return &cl.frames[cls.netchan.incoming_sequence & UPDATE_MASK].players[cl.playernum];
}

// Where a damage kick is seen from: the predicted view.
static bool KickViewpoint(float origin[3], float angles[3]) {
  Vec3_Copy(cl.simorg, origin);
  Vec3_Copy(cl.simangles, angles);
  return true;
}
#else
static int32_t ItemBits() { return cl.items; }

static client_entity *ViewEntity() {
  if (!cl_entities || cl.viewentity < 0 || cl.viewentity >= cl_entitymax) return nullptr;
  return &cl_entities[cl.viewentity];
}

static bool KickViewpoint(float origin[3], float angles[3]) {
  client_entity *ent = ViewEntity();
  if (!ent) return false;
  Vec3_Copy(ent->origin, origin);
  Vec3_Copy(ent->angles, angles);
  return true;
}

// The local player of a listen game moves through walls: the view neither
// centres its pitch nor treats the mouse's vertical motion as walking.
bool V_NoclipInUse() {
  return sv.active && svs.clients && svs.clients[0].player &&
         Float_TruncToInt(svs.clients[0].player->v.move_type) == MOVETYPE_GHOST;
}
#endif

// ---------------------------------------------------------------------------
// Roll and bob

float V_RollFromVelocity(const float angles[3], const float velocity[3]) {
  if (!cl_rollangle) return 0;  // a program without a view (tools, tests)
  vec_xyz forward, right, up;
  AnglesToBasis(angles, forward, right, up);
  float side = Vec3_Dot(velocity, right);
  float sign = side < 0 ? -1.0f : 1.0f;
  side = std::fabs(side);
  float angle = cl_rollangle->number;
  if (side < cl_rollspeed->number)
    side = side * angle / cl_rollspeed->number;
  else
    side = angle;
  return side * sign;
}

// The walking bob of the eye at a time on the bob's clock: a rise over the
// first cl_bobup of each cycle and a fall over the rest, in proportion to
// the horizontal speed.  A cycle of 0 or less gives no bob (the division
// would give NaN).
static float BobAt(double time, const float velocity[3]) {
  constexpr double kPi = 3.14159265358979323846;
  float period = cl_bobcycle->number;
  if (!(period > 0)) return 0;
  double cycle = std::fmod(time, static_cast<double>(period)) / period;
  if (!(cycle >= 0 && cycle < 1)) cycle = 0;
  float up = cl_bobup->number;
  double phase;
  if (cycle < up)
    phase = kPi * cycle / up;
  else if (1 - up > 0)
    phase = kPi + kPi * (cycle - up) / (1 - up);
  else
    phase = kPi;
  float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
  float amplitude = speed * cl_bob->number;
  float bob = static_cast<float>(amplitude * 0.3 + amplitude * 0.7 * std::sin(phase));
  return Clamp(bob, -7, 4);
}

#if ENGINE_BVDOS
// A spectator does not bob; in the air the bob holds still; on the ground
// its clock runs with the frames.
float V_BobOffset() {
  if (cl.spectator) return 0;
  if (pm_onground == -1) return v_lastbob;
  v_bobtime += host_delta;
  v_lastbob = BobAt(v_bobtime, cl.simvel);
  return v_lastbob;
}
#else
float V_BobOffset() { return BobAt(cl.time, cl.velocity); }
#endif

// ---------------------------------------------------------------------------
// Pitch centring

void V_StartCentering() {
  if (cl.laststop == cl.time) return;  // stopped this very frame
  if (cl.nodrift || cl.pitchvel == 0) {
    cl.pitchvel = v_centerspeed->number;
    cl.nodrift = 0;
    cl.driftmove = 0;
  }
}

void V_StopCentering() {
  cl.laststop = cl.time;
  cl.nodrift = 1;
  cl.pitchvel = 0;
}

// Moves the pitch toward the ideal one at a speed that grows while it
// moves.  Stopped (by mouse look or centerview), it starts again once the
// player has run forward at full speed for v_centermove seconds.
static void CentringStep(bool grounded, float forward_move, float full_speed, float ideal) {
  float frametime = static_cast<float>(host_delta);
  if (!grounded || cls.demoplayback) {
    cl.driftmove = 0;
    cl.pitchvel = 0;
    return;
  }
  if (cl.nodrift) {
    if (std::fabs(forward_move) < full_speed)
      cl.driftmove = 0;
    else
      cl.driftmove += frametime;
    if (cl.driftmove > v_centermove->number) V_StartCentering();
    return;
  }
  float delta = ideal - cl.viewangles[0];
  if (delta == 0) {
    cl.pitchvel = 0;
    return;
  }
  float move = frametime * cl.pitchvel;
  cl.pitchvel += frametime * v_centerspeed->number;
  if (delta > 0) {
    if (move > delta) {
      cl.pitchvel = 0;
      move = delta;
    }
    cl.viewangles[0] += move;
  } else {
    if (move > -delta) {
      cl.pitchvel = 0;
      move = -delta;
    }
    cl.viewangles[0] -= move;
  }
}

#if ENGINE_BVDOS
// The pitch drifts back to level, not while in the air or in a demo; the
// last command sent tells whether the player runs.
static void V_DriftPitch() {
  const movecmd &last = cl.frames[(cls.netchan.outgoing_sequence - 1) & UPDATE_MASK].cmd;
  CentringStep(ViewMessage()->onground != -1, last.forward, 200, 0);
}
#else
static void V_CentringStep() {
  CentringStep(!V_NoclipInUse() && cl.onground, cl.cmd.forward, cl_forwardspeed->number, cl.idealpitch);
}
#endif

// ---------------------------------------------------------------------------
// Colour shifts and the palette

void V_ReadDamage(int armor, int blood, const float *from) {
  float count = blood * 0.5f + armor * 0.5f;
  if (count < 10) count = 10;
  cl.faceanimtime = static_cast<float>(cl.time + 0.2);

  color_shift &s = cl.cshifts[CSHIFT_DAMAGE];
  s.percent = ClampInt(s.percent + static_cast<int>(3 * count), 0, 150);
  if (v_contentblend->number == 0) {
    s = color_shift{};
  } else if (armor > blood) {
    s.destcolor[0] = 200, s.destcolor[1] = 100, s.destcolor[2] = 100;
  } else if (armor) {
    s.destcolor[0] = 220, s.destcolor[1] = 50, s.destcolor[2] = 50;
  } else {
    s.destcolor[0] = 255, s.destcolor[1] = 0, s.destcolor[2] = 0;
  }

  vec_xyz origin, angles;
  if (!KickViewpoint(origin, angles)) return;
  vec_xyz dir, forward, right, up;
  Vec3_Sub(from, origin, dir);
  Vec3_Normalize(dir);
  AnglesToBasis(angles, forward, right, up);
  v_dmg_roll = count * Vec3_Dot(dir, right) * v_kickroll->number;
  v_dmg_pitch = count * Vec3_Dot(dir, forward) * v_kickpitch->number;
  v_dmg_time = v_kicktime->number;
}

#if ENGINE_BVDOS
// svc_damage: byte armor, byte blood, the source point.
void CL_ParseDamage() {
  int armor = MSG_GetByte();
  int blood = MSG_GetByte();
  float from[3];
  for (float &v : from) v = MSG_GetCoord();
  if (msg_getbad) return;  // the parser ends the game at the broken packet
  V_ReadDamage(armor, blood, from);
}
#endif

// v_cshift red green blue percent: the tint of empty contents.  Servers
// send it as stuffed text, so every value is held to 0..255.
static void V_SetEmptyShift_f() {
  if (v_contentblend->number == 0) {
    v_emptyshift = color_shift{};
    return;
  }
  for (int i = 0; i < 3; i++) v_emptyshift.destcolor[i] = ClampInt(Str_ToInt(Cmd_Arg(i + 1)), 0, 255);
  v_emptyshift.percent = ClampInt(Str_ToInt(Cmd_Arg(4)), 0, 255);
}

// bf: the flash of an item picked up.
static void V_BonusFlash_f() {
  color_shift &s = cl.cshifts[CSHIFT_BONUS];
  if (v_contentblend->number == 0) {
    s = color_shift{};
    return;
  }
  s = color_shift{{215, 186, 69}, 50};
}

void V_ApplyContentsTint(int contents) {
  color_shift &s = cl.cshifts[CSHIFT_CONTENTS];
  if (v_contentblend->number == 0) {
    s = v_emptyshift;
    return;
  }
  switch (contents) {
    case CONT_EMPTY:
    case CONT_SOLID:
    case CONT_SKY:
      s = v_emptyshift;
      break;
    case CONT_LAVA:
      s = kLavaShift;
      break;
    case CONT_SLIME:
      s = kSlimeShift;
      break;
    default:
      s = kWaterShift;
      break;
  }
}

void V_PowerupTint() {
  color_shift &s = cl.cshifts[CSHIFT_POWERUP];
  if (v_contentblend->number == 0) {
    s = color_shift{};
    return;
  }
  static const struct {
    int32_t item;
    color_shift shift;
  } kPowerups[] = {
      {IT_QUAD, {{0, 0, 255}, 30}},
      {IT_SUIT, {{0, 255, 0}, 20}},
      {IT_INVISIBILITY, {{100, 100, 100}, 100}},
      {IT_INVULNERABILITY, {{255, 255, 0}, 30}},
  };
  for (const auto &p : kPowerups) {
    if (ItemBits() & p.item) {
      s = p.shift;
      return;
    }
  }
  s.percent = 0;
}

static void V_BuildGammaTable(float gamma) {
  if (gamma == 1) {
    for (int i = 0; i < 256; i++) v_gammatable[i] = static_cast<uint8_t>(i);
    return;
  }
  for (int i = 0; i < 256; i++) {
    double v = 255 * std::pow((i + 0.5) / 255.5, static_cast<double>(gamma)) + 0.5;
    if (!(v > 0)) v = 0;  // also a gamma of NaN
    if (v > 255) v = 255;
    v_gammatable[i] = static_cast<uint8_t>(v);
  }
}

int V_GammaChanged() {
  if (v_gamma->number == v_lastgamma) return 0;
  v_lastgamma = v_gamma->number;
  V_BuildGammaTable(v_lastgamma);
  vid.recalc_view = 1;
  return 1;
}

const uint8_t *V_GammaTable() { return v_gammatable; }

// Drops a percent by rate per second of frame time, in whole steps.
static int Fade(int percent, float rate) {
  int n = Float_TruncToInt(percent - host_delta * rate);
  return n > 0 ? n : 0;
}

#if VIEW_GL
static cvar *gl_cshiftpercent;

void V_ComputeBlend() {
  float r = 0, g = 0, b = 0, a = 0;
  for (const color_shift &s : cl.cshifts) {
    if (!gl_cshiftpercent || !gl_cshiftpercent->number) continue;
    float a2 = static_cast<float>(s.percent) * gl_cshiftpercent->number / 100.0f / 255.0f;
    if (!a2) continue;
    a = a + a2 * (1 - a);
    float f = a2 / a;
    r = r * (1 - f) + static_cast<float>(s.destcolor[0]) * f;
    g = g * (1 - f) + static_cast<float>(s.destcolor[1]) * f;
    b = b * (1 - f) + static_cast<float>(s.destcolor[2]) * f;
  }
  view_blend[0] = r / 255;
  view_blend[1] = g / 255;
  view_blend[2] = b / 255;
  view_blend[3] = a < 0 ? 0 : a > 1 ? 1 : a;
}
#endif

void V_RefreshPalette() {
  V_PowerupTint();
  bool changed = false;
  for (int i = 0; i < 4; i++) {
    color_shift &now = cl.cshifts[i], &prev = cl.prev_cshifts[i];
    if (now.percent != prev.percent) changed = true;
    for (int j = 0; j < 3; j++)
      if (now.destcolor[j] != prev.destcolor[j]) changed = true;
    prev = now;
  }
  cl.cshifts[CSHIFT_DAMAGE].percent = Fade(cl.cshifts[CSHIFT_DAMAGE].percent, 150);
  cl.cshifts[CSHIFT_BONUS].percent = Fade(cl.cshifts[CSHIFT_BONUS].percent, 100);

  bool gamma = V_GammaChanged();
  if (!changed && !gamma) return;
#if VIEW_GL
  // GL shows the shifts as a blend over the view and gamma in hardware.
  V_ComputeBlend();
  VID_ApplyHardwareGamma();
#else
  if (!host_basepal) return;

  uint8_t palette[768];
  for (int i = 0; i < 256; i++) {
    int c[3] = {host_basepal[i * 3], host_basepal[i * 3 + 1], host_basepal[i * 3 + 2]};
    for (const color_shift &s : cl.cshifts) {
      for (int j = 0; j < 3; j++) c[j] += (s.percent * (s.destcolor[j] - c[j])) >> 8;
    }
    for (int j = 0; j < 3; j++) palette[i * 3 + j] = v_gammatable[ClampInt(c[j], 0, 255)];
  }
  VID_ApplyPaletteShift(palette);
#endif
}

// ---------------------------------------------------------------------------
// View set-up

// The idle sway: sign 1 moves the eye, -1 moves the weapon back.
static void V_AddIdle(float angles[3], float scale, float sign) {
  float t = static_cast<float>(cl.time);
  angles[2] += sign * scale * std::sin(t * v_iroll_cycle->number) * v_iroll_level->number;
  angles[0] += sign * scale * std::sin(t * v_ipitch_cycle->number) * v_ipitch_level->number;
  angles[1] += sign * scale * std::sin(t * v_iyaw_cycle->number) * v_iyaw_level->number;
}

// The damage kick, fading over v_kicktime.
static void AddDamageKick(float angles[3]) {
  if (v_dmg_time <= 0) return;
  float f = v_kicktime->number != 0 ? v_dmg_time / v_kicktime->number : 0;
  angles[2] += f * v_dmg_roll;
  angles[0] += f * v_dmg_pitch;
  v_dmg_time -= static_cast<float>(host_delta);
}

// The weapon turns with the eye but sways against it, and sits a little
// higher on the smaller screen sizes.
static void PlaceWeapon(weapon_entity *view, float roll) {
  view->angles[1] = r_viewdef.angles[1];
  view->angles[0] = -r_viewdef.angles[0];
  view->angles[2] = roll;
  V_AddIdle(view->angles, v_idlescale->number, -1);
  float size = Cvar_FloatByName("viewsize");
  if (size == 110)
    view->origin[2] += 1;
  else if (size == 100)
    view->origin[2] += 2;
  else if (size == 90)
    view->origin[2] += 1;
  else if (size == 80)
    view->origin[2] += 0.5f;
}

// Stair steps: on the ground the eye climbs at 80 units a second after a
// body that rose, never more than 12 below it.
static void SmoothStairs(bool grounded, float z, float steptime, float *weapon_z) {
  if (!v_oldz_known) {  // the first view of a level starts at the body
    v_oldz = z;
    v_oldz_known = true;
  }
  if (grounded && z - v_oldz > 0) {
    if (steptime < 0) steptime = 0;
    v_oldz += steptime * 80;
    if (v_oldz > z) v_oldz = z;
    if (z - v_oldz > 12) v_oldz = z - 12;
    r_viewdef.origin[2] += v_oldz - z;
    *weapon_z += v_oldz - z;
  } else {
    v_oldz = z;
  }
}

#if ENGINE_BVDOS
static void V_CalcIntermissionRefdef() {
  Vec3_Copy(cl.simorg, r_viewdef.origin);
  Vec3_Copy(cl.simangles, r_viewdef.angles);
  cl.viewent.model = nullptr;
  V_AddIdle(r_viewdef.angles, 1, 1);
}

static void V_CalcRefdef() {
  const playerinfo *state = ViewMessage();
  render_entity *view = &cl.viewent;

  V_DriftPitch();
  float bob = V_BobOffset();

  // The 1/16 keeps the eye off the exact planes of the nodes.
  for (int i = 0; i < 3; i++) r_viewdef.origin[i] = cl.simorg[i] + 1.0f / 16;
  r_viewdef.origin[2] += bob;
  Vec3_Copy(cl.simangles, r_viewdef.angles);
  r_viewdef.angles[2] += V_RollFromVelocity(cl.simangles, cl.simvel);
  AddDamageKick(r_viewdef.angles);
  V_AddIdle(r_viewdef.angles, v_idlescale->number, 1);

  bool dead = (state->flags & PIF_DEAD) != 0, gibbed = (state->flags & PIF_GIBBED) != 0;
  r_viewdef.origin[2] += gibbed ? 8 : dead ? -16 : 22;
  if (dead) r_viewdef.angles[2] = 80;

  vec_xyz forward, right, up;
  AnglesToBasis(cl.simangles, forward, right, up);
  Vec3_Copy(cl.simorg, view->origin);
  view->origin[2] += 22;
  for (int i = 0; i < 3; i++) view->origin[i] += forward[i] * bob * 0.4f;
  view->origin[2] += bob;
  PlaceWeapon(view, cl.simangles[2]);
  int weapon = cl.stats[CLSTAT_WEAPON];
  view->model = dead || gibbed || weapon <= 0 || weapon >= MAX_MODELS ? nullptr : cl.model_precache[weapon];
  view->frame = state->weaponframe;
  view->colormap = host_colormap;

  r_viewdef.angles[0] += cl.punchangle;

  SmoothStairs(state->onground != -1, cl.simorg[2], static_cast<float>(host_delta), &view->origin[2]);
}

// The punch pitch fades back to level at 10 degrees a second.
static void DecayPunch() {
  float step = static_cast<float>(host_delta) * 10;
  if (cl.punchangle < 0)
    cl.punchangle = cl.punchangle + step < 0 ? cl.punchangle + step : 0;
  else
    cl.punchangle = cl.punchangle - step > 0 ? cl.punchangle - step : 0;
}

void V_ComposeView() {
  cl.simangles[2] = 0;
  if (cls.state != ca_active) return;
  DecayPunch();
  if (cl.intermission)
    V_CalcIntermissionRefdef();
  else
    V_CalcRefdef();
  R_ApplyDynamicLights();
  R_RenderView();
}
#else
static void V_FillIntermissionViewDef() {
  client_entity *ent = ViewEntity();
  if (!ent) return;
  Vec3_Copy(ent->origin, r_viewdef.origin);
  Vec3_Copy(ent->angles, r_viewdef.angles);
  cl.viewent.model = nullptr;
  V_AddIdle(r_viewdef.angles, 1, 1);
  vec_xyz forward, up;
  AnglesToBasis(r_viewdef.angles, forward, v_right, up);
}

static void V_FillViewDef() {
  client_entity *ent = ViewEntity();
  if (!ent) return;
  client_entity *view = &cl.viewent;

  V_CentringStep();
  ent->angles[1] = cl.viewangles[1];
  ent->angles[0] = -cl.viewangles[0];
  float bob = V_BobOffset();

  // The 1/32 keeps the eye off the exact planes of the nodes.
  for (int i = 0; i < 3; i++) r_viewdef.origin[i] = ent->origin[i] + 1.0f / 32;
  r_viewdef.origin[2] += cl.viewheight + bob;

  Vec3_Copy(cl.viewangles, r_viewdef.angles);
  r_viewdef.angles[2] += V_RollFromVelocity(ent->angles, cl.velocity);
  AddDamageKick(r_viewdef.angles);
  if (cl.stats[STAT_HEALTH] <= 0) r_viewdef.angles[2] = 80;
  V_AddIdle(r_viewdef.angles, v_idlescale->number, 1);

  vec_xyz angles, forward, up;
  Vec3_Copy(ent->angles, angles);
  angles[0] = -ent->angles[0];
  AnglesToBasis(angles, forward, v_right, up);
  for (int i = 0; i < 3; i++)
    r_viewdef.origin[i] += scr_ofsx->number * forward[i] + scr_ofsy->number * v_right[i] +
                           scr_ofsz->number * up[i];

  for (int i = 0; i < 2; i++)
    r_viewdef.origin[i] = Clamp(r_viewdef.origin[i], ent->origin[i] - 14, ent->origin[i] + 14);
  r_viewdef.origin[2] = Clamp(r_viewdef.origin[2], ent->origin[2] - 22, ent->origin[2] + 30);

  Vec3_Copy(ent->origin, view->origin);
  view->origin[2] += cl.viewheight;
  for (int i = 0; i < 3; i++) view->origin[i] += forward[i] * bob * 0.4f;
  view->origin[2] += bob;
  PlaceWeapon(view, cl.viewangles[2]);
  int weapon = cl.stats[STAT_WEAPON];
  view->model = weapon >= 0 && weapon < CL_MAX_MODELS ? cl.model_precache[weapon] : nullptr;
  view->frame = cl.stats[STAT_WEAPONFRAME];
  view->colormap = vid.colormap;

  Vec3_Add(r_viewdef.angles, cl.punchangle, r_viewdef.angles);

  SmoothStairs(cl.onground, ent->origin[2], static_cast<float>(cl.time - cl.oldtime), &view->origin[2]);

  if (Chase_Active()) Chase_PlaceCamera();
}

void V_ComposeView() {
  if (!cl.worldmodel || cls.signon != 4 || cls.state != ca_online) return;
  if (cl.maxclients > 1) {
    Cvar_Assign("scr_ofsx", "0");
    Cvar_Assign("scr_ofsy", "0");
    Cvar_Assign("scr_ofsz", "0");
  }
  if (cl.intermission)
    V_FillIntermissionViewDef();
  else if (!cl.paused)
    V_FillViewDef();

  R_ApplyDynamicLights();
  float separation = lcd_x->number;
  if (separation != 0) {
    // Two views interleaved line by line: even rows for one eye, odd rows
    // for the other.
    vid.row_stride <<= 1;
    vid.aspect *= 0.5f;
    r_viewdef.angles[1] -= lcd_yaw->number;
    for (int i = 0; i < 3; i++) r_viewdef.origin[i] -= v_right[i] * separation;
    R_RenderView();
    vid.buffer += vid.row_stride >> 1;
    R_ApplyDynamicLights();
    r_viewdef.angles[1] += lcd_yaw->number * 2;
    for (int i = 0; i < 3; i++) r_viewdef.origin[i] += 2 * v_right[i] * separation;
    R_RenderView();
    vid.buffer -= vid.row_stride >> 1;
    r_viewdef.vrect.height <<= 1;
    vid.row_stride >>= 1;
    vid.aspect *= 2;
  } else {
    R_RenderView();
  }
#if !VIEW_GL  // in GL the crosshair is one of the screen's 2D layers
  if (crosshair->number != 0) Draw_AimMark();
#endif
}
#endif

void V_ResetView() {
  v_dmg_time = v_dmg_roll = v_dmg_pitch = 0;
  v_oldz = 0;
  v_oldz_known = false;
#if ENGINE_BVDOS
  v_bobtime = 0;
  v_lastbob = 0;
#endif
}

// ---------------------------------------------------------------------------
// Start-up

static void DeclareContentBlend() {
  v_contentblend = Cvar_Declare("v_contentblend", "1", CVF_CONFIG);
  v_contentblend->description = "Disable palette blends.";
}

void V_Startup() {
  Cmd_AddCommand("centerview", V_StartCentering);
  Cmd_AddCommand("v_cshift", V_SetEmptyShift_f);
  Cmd_AddCommand("bf", V_BonusFlash_f);
#if ENGINE_BVDOS
  Cmd_AddCommand("r_blend", [] {});  // accepted and does nothing
#else
  lcd_x = Cvar_Declare("lcd_x", "0", 0);
  lcd_yaw = Cvar_Declare("lcd_yaw", "0", 0);
#endif
  v_centermove = Cvar_Declare("v_centermove", "0.15", 0);
  v_centerspeed = Cvar_Declare("v_centerspeed", "500", 0);
  v_iyaw_cycle = Cvar_Declare("v_iyaw_cycle", "2", 0);
  v_iroll_cycle = Cvar_Declare("v_iroll_cycle", "0.5", 0);
  v_ipitch_cycle = Cvar_Declare("v_ipitch_cycle", "1", 0);
  v_iyaw_level = Cvar_Declare("v_iyaw_level", "0.3", 0);
  v_iroll_level = Cvar_Declare("v_iroll_level", "0.1", 0);
  v_ipitch_level = Cvar_Declare("v_ipitch_level", "0.3", 0);
#if !ENGINE_BVDOS
  DeclareContentBlend();
#if ENGINE_GL
  gl_cshiftpercent = Cvar_Declare("gl_cshiftpercent", "100", 0);  // read by the GL view blend
#endif
  static const struct {
    const char *name, *value;
  } kUnused[] = {
#if !ENGINE_GL  // the GL renderer declares a working r_wateralpha
      {"r_wateralpha", "1"},
#endif
      {"fog", "0"},         {"r_oldsky", "0"},       {"gl_fogenable", "0"},
      {"gl_fogdensity", "0"}, {"gl_fogred", "0"},  {"gl_foggreen", "0"},    {"gl_fogbluge", "0"},
      {"r_waterripple", "0"}, {"r_skyfog", "0"},
  };
  for (const auto &u : kUnused)
    Cvar_Declare(u.name, u.value, 0)->description = "Unused CVAR for mod compatibility.";
#endif
  v_idlescale = Cvar_Declare("v_idlescale", "0", 0);
  Cvar_Declare("crosshaircolor", "79", CVF_CONFIG);
  crosshair = Cvar_Declare("crosshair", "0", CVF_CONFIG);
  Cvar_Declare("cl_crossx", "0", CVF_CONFIG);
  Cvar_Declare("cl_crossy", "0", CVF_CONFIG);
#if ENGINE_BVDOS
  gl_cshiftpercent = Cvar_Declare("gl_cshiftpercent", "100", 0);
#else
  scr_ofsx = Cvar_Declare("scr_ofsx", "0", 0);
  scr_ofsy = Cvar_Declare("scr_ofsy", "0", 0);
  scr_ofsz = Cvar_Declare("scr_ofsz", "0", 0);
#endif
  cl_rollspeed = Cvar_Declare("cl_rollspeed", "200", 0);
  cl_rollangle = Cvar_Declare("cl_rollangle", "2.0", 0);
  cl_bob = Cvar_Declare("cl_bob", "0.02", 0);
  cl_bobcycle = Cvar_Declare("cl_bobcycle", "0.6", 0);
  cl_bobup = Cvar_Declare("cl_bobup", "0.5", 0);
  v_kicktime = Cvar_Declare("v_kicktime", "0.5", 0);
  v_kickroll = Cvar_Declare("v_kickroll", "0.6", 0);
  v_kickpitch = Cvar_Declare("v_kickpitch", "0.6", 0);
#if ENGINE_BVDOS
  Cvar_Declare("net_showchat", "1", CVF_CONFIG);     // chat notifications
  Cvar_Declare("net_showchatgfx", "1", CVF_CONFIG);  // chat lights and icons
  DeclareContentBlend();
#endif

  V_BuildGammaTable(1.0f);
  v_lastgamma = 1.0f;
  v_gamma = Cvar_Declare("gamma", "1", CVF_CONFIG);

  v_emptyshift = color_shift{{130, 80, 50}, 0};
  V_ResetView();
}
