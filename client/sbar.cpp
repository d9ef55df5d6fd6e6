// The status bar: the main bar (armour, face, health, ammunition), the
// inventory bar above it (weapons, ammunition counts, items, the top
// frags), the scoreboards, and the intermission and finale screens.  It
// reads only the client state and draws through the 2D drawing calls.
// The internet client adds a side display without the bar pictures (HUD),
// team scores, ping, packet loss and connection time in the scoreboards,
// the spectator's display and, on wide screens, the lists of players and
// teams beside the bar.
#include "client/sbar.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#if ENGINE_BVDOS
#include "bvclient/client.h"
#include "core/host.h"
#else
#include "client/client.h"
#include "client/protocol.h"
#endif
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "render_sw/draw.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"

namespace {

#if ENGINE_BVDOS
// The internet client's stats keep the net game's indices.
enum { STAT_HEALTH = CLSTAT_HEALTH, STAT_AMMO = 3, STAT_ARMOR = 4, STAT_SHELLS = 6, STAT_ACTIVEWEAPON = 10 };
using slot_record = playerslot;
enum { MAX_SORTED = MAX_CLIENTS, TEAM_NAME_SIZE = 17 };
constexpr double kPingRequestInterval = 2;  // seconds

// One team of the team scores: the players whose "team" key is its name.
// The totals are wide enough for any 32 values of the player table.
struct team_record {
  char name[TEAM_NAME_SIZE];
  int64_t frags;
  int32_t players, lowest_ping, highest_ping;
  int64_t ping_total;
};
#else
using slot_record = score_slot;
enum { MAX_SORTED = 16 };
#endif

enum {
  BAR_HEIGHT = 24,
  NUMBER_TEXT_SIZE = 12,  // an int32 with its sign and the NUL
  WEAPON_ROWS = 7,  // plain, selected, flashing 1..5
  STANDARD_WEAPONS = 7,
  KORVANE_WEAPONS = 5,
};

// Item bits of the client's items word.
enum : uint32_t {
  IT_SHELLS = 0x100,
  IT_NAILS = 0x200,
  IT_ROCKETS = 0x400,
  IT_CELLS = 0x800,
  IT_ARMOR1 = 0x2000,
  IT_ARMOR2 = 0x4000,
  IT_ARMOR3 = 0x8000,
  IT_KEY1 = 0x20000,
  IT_KEY2 = 0x40000,
  IT_INVISIBILITY = 0x80000,
  IT_INVULNERABILITY = 0x100000,
  IT_QUAD = 0x400000,
  KV_GRENADE_LAUNCHER = 0x10,
  KV_PROXIMITY_GUN = 0x10000,
  DR_ARMOR1 = 0x800000,
  DR_ARMOR2 = 0x1000000,
  DR_ARMOR3 = 0x2000000,
};
// Drusk's active weapons are 4096 << i.
constexpr int32_t DR_FIRST_WEAPON = 4096;

// The korvane weapon table's columns.
enum { KV_LASER, KV_MJOLNIR, KV_GREN_PROX, KV_PROX_GREN, KV_PROX };

struct sbar_state {
  int32_t redraw_count;  // frames drawn since the bar was marked dirty
  int32_t showscores;
  int32_t sorted[MAX_SORTED];
  int32_t sorted_count;
#if ENGINE_BVDOS
  int32_t showteamscores;
  int32_t compact;  // the ranking ran out of height once: rows 8 apart
  double last_ping_request;
  team_record teams[MAX_CLIENTS];
  int32_t team_order[MAX_CLIENTS];
  int32_t team_count;
#endif

  pic *nums[2][11];  // colour 0 and 1; index 10 is the minus
  pic *colon, *slash;
  pic *weapons[WEAPON_ROWS][STANDARD_WEAPONS];
  pic *ammo[4];
  pic *armor[3];
  pic *items[6];
  pic *sigils[4];
  pic *faces[5][2];  // by health, healthy last; [1] in pain
  pic *face_invis, *face_invuln, *face_invis_invuln, *face_quad;
  pic *sbar, *ibar, *scorebar, *disc;

  pic *kv_weapons[WEAPON_ROWS][KORVANE_WEAPONS];
  pic *kv_items[2];

  pic *dr_invbar[2];
  pic *dr_weapons[5];
  pic *dr_ammo[3];  // lava nails, multi rockets, plasma
  pic *dr_items[2];
  pic *dr_teambord;
};
sbar_state B;

const char *const kWeaponNames[STANDARD_WEAPONS] = {"shotgun", "sshotgun", "nailgun", "snailgun",
                                                    "rlaunch", "srlaunch", "lightng"};
const char *const kKorvaneWeaponNames[KORVANE_WEAPONS] = {"laser", "mjolnir", "gren_prox",
                                                          "prox_gren", "prox"};

#if ENGINE_BVDOS
// The internet client's bar sits at the left edge in every game.
int Shift() { return 0; }
uint32_t Items() { return static_cast<uint32_t>(cl.stats[CLSTAT_ITEMS]); }
bool InPain() { return false; }  // no face animation in the internet game
bool Korvane() { return false; }
bool Drusk() { return false; }
const slot_record &Slot(int i) { return cl.players[i]; }
bool HudMode() { return Cvar_FloatByName("cl_sbar") == 0 && Cvar_FloatByName("viewsize") >= 100; }
bool HudOnLeft() {
  cvar *v = Cvar_Lookup("cl_hudswap");
  return v && v->integer != 0;
}
float Teamplay() { return Str_ToFloat(InfoStr_Get(cl.serverinfo, "teamplay")); }
#else
// The shift of status-bar x coordinates: centred unless deathmatch.
int Shift() { return cl.gametype == 1 ? 0 : (vid.width - 320) >> 1; }
uint32_t Items() { return static_cast<uint32_t>(cl.items); }
bool InPain() { return cl.faceanimtime >= cl.time; }
bool Korvane() { return game_korvane; }
bool Drusk() { return game_drusk; }
const slot_record &Slot(int i) { return cl.scores[i]; }
bool HudMode() { return false; }
bool HudOnLeft() { return false; }
#endif
int BarTop() { return vid.height - BAR_HEIGHT; }

void PutPic(int x, int y, const pic *p) { Draw_Pic(x + Shift(), BarTop() + y, p); }
void PutTransPic(int x, int y, const pic *p) { Draw_TransPic(x + Shift(), BarTop() + y, p); }
void PutChar(int x, int y, int code) { Draw_CharCell(x + Shift() + 4, BarTop() + y, code); }
void PutText(int x, int y, const char *text) { Draw_Text(x + Shift(), BarTop() + y, text); }

// Decimal text of value into out (NUMBER_TEXT_SIZE bytes); its length.
int IntToText(int32_t value, char *out) {
  return std::snprintf(out, NUMBER_TEXT_SIZE, "%d", value);
}

// The last `digits` characters of value's text as big digits, right
// aligned in a field of `digits` places 24 pixels apart; each picture goes
// through put (status-bar or screen coordinates).
void PutDigits(int x, int y, int32_t value, int digits, int colour,
               void (*put)(int, int, const pic *)) {
  char text[NUMBER_TEXT_SIZE];
  int length = IntToText(value, text);
  const char *c = text;
  if (length > digits) c += length - digits;
  if (length < digits) x += (digits - length) * 24;
  for (; *c; c++, x += 24) put(x, y, B.nums[colour][*c == '-' ? 10 : *c - '0']);
}

void PutNumber(int x, int y, int32_t value, int digits, int colour) {
  PutDigits(x, y, value, digits, colour, PutTransPic);
}
#if !ENGINE_BVDOS
void PutIntermissionNumber(int x, int y, int32_t value, int digits, int colour) {
  PutDigits(x, y, value, digits, colour,
            [](int px, int py, const pic *p) { Draw_TransPic(px, py, p); });
}
#endif

#if ENGINE_BVDOS
// A colour number (clamped to the 14 player colours) becomes the palette
// index of the middle of its row.
int ColorForMap(int n) { return (n < 0 ? 0 : n > 13 ? 13 : n) * 16 + 8; }
int TopColor(const playerslot &s) { return ColorForMap(s.topcolor); }
int BottomColor(const playerslot &s) { return ColorForMap(s.bottomcolor); }
#else
// A colour row start becomes the palette index of its middle.
int ColorForMap(int c) { return c + 8; }
int TopColor(const score_slot &s) { return ColorForMap(s.colors & 0xF0); }
int BottomColor(const score_slot &s) { return ColorForMap((s.colors & 15) << 4); }
#endif

#if ENGINE_BVDOS
// At most count characters of text (less at its NUL), 8 pixels apart.
void PutBoundedText(int x, int y, const char *text, size_t count) {
  size_t n = strnlen(text, count);
  for (size_t i = 0; i < n; i++, x += 8) Draw_CharCell(x, y, static_cast<uint8_t>(text[i]));
}
template <size_t N>
void PutName(int x, int y, const char (&name)[N]) { PutBoundedText(x, y, name, N); }
#endif

// frags as "%3i", the text the frag columns take their three characters from.
void FragText(int32_t frags, char out[NUMBER_TEXT_SIZE]) {
  std::snprintf(out, NUMBER_TEXT_SIZE, "%3d", frags);
}

#if ENGINE_BVDOS
bool IsLocalPlayer(int slot) { return slot == cl.playernum; }

// The named player slots, most frags first; spectators only when asked,
// and then with frags -999 so that they come last.
void SortFrags(bool include_spectators) {
  B.sorted_count = 0;
  for (int i = 0; i < MAX_CLIENTS; i++) {
    playerslot &p = cl.players[i];
    if (!p.name[0]) continue;
    if (p.spectator) {
      if (!include_spectators) continue;
      p.frags = -999;
    }
    B.sorted[B.sorted_count++] = i;
  }
#else
bool IsLocalPlayer(int slot) { return slot + 1 == cl.viewentity; }

// The named client slots, most frags first; equal frags keep slot order.
void SortFrags(bool = false) {
  B.sorted_count = 0;
  if (!cl.scores) return;
  int slots = cl.maxclients < MAX_SORTED ? cl.maxclients : MAX_SORTED;
  for (int i = 0; i < slots; i++)
    if (cl.scores[i].name[0]) B.sorted[B.sorted_count++] = i;
#endif
  for (int i = 0; i < B.sorted_count; i++)
    for (int j = 0; j < B.sorted_count - 1 - i; j++)
      if (Slot(B.sorted[j]).frags < Slot(B.sorted[j + 1]).frags) {
        int32_t k = B.sorted[j];
        B.sorted[j] = B.sorted[j + 1];
        B.sorted[j + 1] = k;
      }
}

bool Has(uint32_t bits) { return (Items() & bits) != 0; }

// The weapon row of item bit `bit`: flashing for a second after its
// pickup (which keeps the bar drawing), else selected or plain.  A pickup
// time after the client time (the clock restarted) does not flash.
int WeaponRow(int bit) {
  double flash = (cl.time - cl.item_gettime[bit]) * 10;
#if ENGINE_BVDOS
  if (flash < 0) return 2;
#endif
  if (flash >= 0 && flash < 10) {
    B.redraw_count = 0;
    return static_cast<int>(flash) % 5 + 2;
  }
  return cl.stats[STAT_ACTIVEWEAPON] == static_cast<int32_t>(1u << bit) ? 1 : 0;
}

// An item picked up within the last two seconds keeps the bar drawing.
void HoldFreshItem(int bit) {
  float t = cl.item_gettime[bit];
  if (t != 0 && t > cl.time - 2) B.redraw_count = 0;
}

// The first sorted player of the side list: the local player's place less
// half the rows the bar's lines hold, kept within the list.
int SideListStart(int lines) {
  int start = 0;
  for (int i = 0; i < B.sorted_count; i++)
    if (IsLocalPlayer(B.sorted[i])) start = i - lines / 16;
  if (start > B.sorted_count - lines / 8) start = B.sorted_count - lines / 8;
  return start < 0 ? 0 : start;
}

// A side-list row's colours, frags and the local player's marks.
void PutSideListFrags(int y, int slot) {
  const slot_record &s = Slot(slot);
  Draw_Fill(324, y + 1, 40, 3, TopColor(s));
  Draw_Fill(324, y + 4, 40, 4, BottomColor(s));
  char text[NUMBER_TEXT_SIZE];
  FragText(s.frags, text);
  for (int c = 0; c < 3; c++) Draw_CharCell(332 + 8 * c, y, static_cast<uint8_t>(text[c]));
  if (IsLocalPlayer(slot)) {
    Draw_CharCell(324, y, 16);
    Draw_CharCell(356, y, 17);
  }
}

void DrawKorvaneWeapons() {
  const int laser_bits[2] = {23, 7};
  for (int i = 0; i < 2; i++)
    if (Has(1u << laser_bits[i]))
      PutPic(176 + 24 * i, -16, B.kv_weapons[WeaponRow(laser_bits[i])][KV_LASER + i]);
  bool grenade_slot_drawn = false;
  if (Has(KV_GRENADE_LAUNCHER)) {
    int row = WeaponRow(4);
    if (Has(KV_PROXIMITY_GUN) && row != 0) {
      PutPic(96, -16, B.kv_weapons[row][KV_GREN_PROX]);
      grenade_slot_drawn = true;
    }
  }
  if (Has(KV_PROXIMITY_GUN)) {
    int row = WeaponRow(16);
    if (!grenade_slot_drawn)
      PutPic(96, -16, B.kv_weapons[row][Has(KV_GRENADE_LAUNCHER) ? KV_PROX_GREN : KV_PROX]);
  }
}

// A rectangle of a picture at status-bar coordinates.
void PutSubPic(int x, int y, const pic *p, int sx, int sy, int w, int h) {
  Draw_SubPic(x, BarTop() + y, p, sx, sy, w, h);
}

void DrawInventory() {
  const bool hud = HudMode(), left = hud && HudOnLeft();
  if (Drusk())
    PutPic(0, -24, B.dr_invbar[cl.stats[STAT_ACTIVEWEAPON] >= DR_FIRST_WEAPON ? 0 : 1]);
  else if (!hud)
    PutPic(0, -24, B.ibar);

  // The HUD's side column: weapons from 180 lines above the bar's top, the
  // first left out where the screen is too low for all seven.
  for (int i = 0; i < STANDARD_WEAPONS; i++) {
    if (!Has(1u << i)) continue;
    const pic *p = B.weapons[WeaponRow(i)][i];
    if (!hud)
      PutPic(24 * i, -16, p);
    else if (i > 0 || vid.height > 200)
      PutSubPic(left ? 0 : vid.width - 24, -180 + 16 * i, p, 0, 0, 24, 16);
  }
  if (Korvane()) DrawKorvaneWeapons();
  if (Drusk())
    for (int i = 0; i < 5; i++)
      if (cl.stats[STAT_ACTIVEWEAPON] == (DR_FIRST_WEAPON << i)) PutPic(48 + 24 * i, -16, B.dr_weapons[i]);

  // Ammunition counts in the small digits (character codes 18..27); in the
  // HUD each on its piece of the inventory bar below the weapons.
  for (int i = 0; i < 4; i++) {
    char text[NUMBER_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%3d", cl.stats[STAT_SHELLS + i]);
    int x = 6 + 48 * i, y = -24;
    if (hud) {
      x = left ? 3 : vid.width - 39;
      y = -68 + 11 * i;
      PutSubPic(left ? 0 : vid.width - 42, y, B.ibar, 3 + 48 * i, 0, 42, 11);
    }
    for (int k = 0; text[k] && (!hud || k < 3); k++)
      if (text[k] != ' ') PutChar(x + 8 * k, y, static_cast<uint8_t>(text[k]) - 30);
  }

  for (int i = 0; i < 6; i++) {
    if (Korvane() && i < 2) continue;  // its keys sit on the main bar
    if (!Has(1u << (17 + i))) continue;
    PutPic(192 + 16 * i, -16, B.items[i]);
    HoldFreshItem(17 + i);
  }
  if (Korvane())
    for (int i = 0; i < 2; i++)
      if (Has(1u << (24 + i))) {
        PutPic(288 + 16 * i, -16, B.kv_items[i]);
        HoldFreshItem(24 + i);
      }
  if (!Drusk()) {
    for (int i = 0; i < 4; i++)
      if (Has(1u << (28 + i))) {
        PutPic(288 + 8 * i, -16, B.sigils[i]);
        HoldFreshItem(28 + i);
      }
  } else {
    for (int i = 0; i < 2; i++)
      if (Has(1u << (29 + i))) {
        PutPic(288 + 16 * i, -16, B.dr_items[i]);
        HoldFreshItem(29 + i);
      }
  }
}

// The top four frags on the inventory bar.
void DrawFrags() {
  SortFrags(false);
  int l = B.sorted_count < 4 ? B.sorted_count : 4;
  int x0 = Shift();
  int y = vid.height - 47;
  int c = 23, n = 0;
  for (int i = 0; i < l; i++) {
    const slot_record &s = Slot(B.sorted[i]);
    if (!s.name[0]) continue;
#if ENGINE_BVDOS
    int fx = x0 + 8 * c + 10;
#else
    int fx = x0 + 194 + 32 * n;
#endif
    Draw_Fill(fx, y, 28, 4, TopColor(s));
    Draw_Fill(fx, y + 4, 28, 3, BottomColor(s));
    char text[NUMBER_TEXT_SIZE];
    FragText(s.frags, text);
    for (int k = 0; k < 3; k++) PutChar(8 * c + 8 + 8 * k, -24, static_cast<uint8_t>(text[k]));
    if (IsLocalPlayer(B.sorted[i])) {
      PutChar(8 * c + 2, -24, 16);
      PutChar(8 * c + 28, -24, 17);
    }
    c += 4;
    n++;
  }
}

void DrawFace() {
#if !ENGINE_BVDOS
  float teamplay = Cvar_FloatByName("teamplay");
  if (game_drusk && cl.maxclients != 1 && teamplay > 3 && teamplay < 7) {
    PutPic(112, 0, B.dr_teambord);
    int slot = cl.viewentity - 1;
    if (!cl.scores || slot < 0 || slot >= cl.maxclients) return;
    const score_slot &s = cl.scores[slot];
    int x = 113 + Shift();
    Draw_Fill(x, vid.height - 21, 22, 9, TopColor(s));
    Draw_Fill(x, vid.height - 12, 22, 9, BottomColor(s));
    char text[NUMBER_TEXT_SIZE];
    FragText(s.frags, text);
    bool small = TopColor(s) == 8;
    for (int k = 0; k < 3; k++) {
      int ch = static_cast<uint8_t>(text[k]);
      if (small) {
        if (ch == ' ') continue;
        ch -= 30;
      }
      PutChar(109 + 7 * k, 3, ch);
    }
    return;
  }
#endif
  const pic *p;
  if (Has(IT_INVISIBILITY) && Has(IT_INVULNERABILITY))
    p = B.face_invis_invuln;
  else if (Has(IT_QUAD))
    p = B.face_quad;
  else if (Has(IT_INVISIBILITY))
    p = B.face_invis;
  else if (Has(IT_INVULNERABILITY))
    p = B.face_invuln;
  else {
    int health = cl.stats[STAT_HEALTH];
    int index = health >= 100 ? 4 : health / 20;
    if (index < 0) index = 0;  // negative health shows the most hurt face
    int pain = InPain();
    if (pain) B.redraw_count = 0;
    p = B.faces[index][pain];
  }
  PutPic(112, 0, p);
}

// The client time as minutes and seconds on the score bar.
void PutTime() {
  char text[64];
  int minutes = Float_TruncToInt(cl.time / 60);
  int seconds = Float_TruncToInt(cl.time - 60.0 * minutes);
  Com_sprintf(text, sizeof text, "Time :%3i:%i%i", minutes, seconds / 10, seconds % 10);
  PutText(184, 4, text);
}

#if ENGINE_BVDOS
void DrawSoloScoreboard() {
  PutPic(0, 0, B.scorebar);
  PutTime();
}

// Characters in the highlighted half of the font.
void PutAltText(int x, int y, const char *text) {
  for (; *text; text++, x += 8) Draw_CharCell(x, y, static_cast<uint8_t>(*text) ^ 128);
}

// An underline of the font's line characters: one segment per width (the
// count of middle characters), a blank between segments.
void PutUnderline(int x, int y, std::initializer_list<int> widths) {
  char text[64];
  size_t k = 0;
  for (int w : widths) {
    if (k) text[k++] = ' ';
    text[k++] = 29;
    for (int i = 0; i < w; i++) text[k++] = 30;
    text[k++] = 31;
  }
  text[k] = 0;
  Draw_Text(x, y, text);
}

// A player's team: its "team" key, cut to 16 characters.
void TeamOf(const playerslot &p, char out[TEAM_NAME_SIZE]) {
  Str_AssignBounded(out, InfoStr_Get(p.userinfo, "team"), TEAM_NAME_SIZE);
}

// The local player's slot record, or null while the player number names
// none of the 32.
const playerslot *LocalSlot() {
  return cl.playernum >= 0 && cl.playernum < MAX_CLIENTS ? &cl.players[cl.playernum] : nullptr;
}

bool IsLocalTeam(const team_record &t) {
  const playerslot *local = LocalSlot();
  if (!local) return false;
  char team[TEAM_NAME_SIZE];
  TeamOf(*local, team);
  return std::strncmp(team, t.name, TEAM_NAME_SIZE - 1) == 0;
}

int AtMost999(int64_t v) { return v > 999 ? 999 : int(v < INT32_MIN ? INT32_MIN : v); }

// The teams of the players' "team" keys with their frags and pings, most
// frags first.
void SortTeams() {
  B.team_count = 0;
  if (Teamplay() == 0) return;
  for (team_record &t : B.teams) {
    t = team_record{};
    t.lowest_ping = 999;
  }
  for (int i = 0; i < MAX_CLIENTS; i++) {
    const playerslot &p = cl.players[i];
    if (!p.name[0] || p.spectator) continue;
    char name[TEAM_NAME_SIZE];
    TeamOf(p, name);
    if (!name[0]) continue;
    int k = 0;
    while (k < B.team_count && std::strcmp(B.teams[k].name, name) != 0) k++;
    team_record &t = B.teams[k];
    if (k == B.team_count) {
      Str_AssignBounded(t.name, name, sizeof t.name);
      B.team_count++;
    }
    t.frags += p.frags;
    t.players++;
    if (p.ping < t.lowest_ping) t.lowest_ping = p.ping;
    if (p.ping > t.highest_ping) t.highest_ping = p.ping;
    t.ping_total += p.ping;
  }
  for (int i = 0; i < B.team_count; i++) B.team_order[i] = i;
  for (int i = 0; i < B.team_count; i++) {
    int best = i;
    for (int j = i + 1; j < B.team_count; j++)
      if (B.teams[B.team_order[j]].frags > B.teams[B.team_order[best]].frags) best = j;
    int32_t k = B.team_order[i];
    B.team_order[i] = B.team_order[best];
    B.team_order[best] = k;
  }
}

// Asks the server for everyone's ping at most every two seconds while a
// ranking shows and the ping display does not ask already.  Only an open
// channel of a live connection takes the request.
void RequestPings() {
  if (Cvar_FloatByName("show_ping") != 0) return;
  if (host_realclock - B.last_ping_request <= kPingRequestInterval) return;
  B.last_ping_request = host_realclock;
  if (cls.state < ca_online || cls.demoplayback) return;
  MSG_PutByte(&cls.netchan.message, clc_textcmd);
  MSG_PutString(&cls.netchan.message, "pings");
}

// The full-screen ranking with ping, packet loss and time on the server,
// from start (0: below the ranking picture at the top).
void DrawDeathmatchOverlay(int start) {
  const int step = B.compact ? 8 : 10;
  RequestPings();
  const bool teamplay = Teamplay() != 0;
  scr_copy_everything = 1;
  scr_full_update = 0;
  int y = start;
  if (start == 0) {
    pic *ranking = Draw_CachePic("gfx/ranking.lmp");
    Draw_Pic(160 - ranking->width / 2, 0, ranking);
    y = 24;
  }
  SortFrags(true);
  const int x = teamplay ? 4 : 16;
  if (teamplay) {
    Draw_Text(x, y, "ping pl time frags team name");
    PutUnderline(x, y + 8, {2, 0, 2, 3, 2, 14});
  } else {
    Draw_Text(x, y, "ping pl time frags name");
    PutUnderline(x, y + 8, {2, 0, 2, 3, 14});
  }
  y += 16;
  const double now = cl.intermission ? double(cl.completed_time) : host_realclock;
  for (int i = 0; i < B.sorted_count && y <= vid.height - 10; i++) {
    const int slot = B.sorted[i];
    const playerslot &p = cl.players[slot];
    if (!p.name[0]) continue;
    char text[NUMBER_TEXT_SIZE];
    Com_sprintf(text, sizeof text, "%4i", AtMost999(p.ping));
    Draw_Text(x, y, text);
    Com_sprintf(text, sizeof text, "%3i", p.pl);
    if (p.pl >= 26)
      PutAltText(x + 32, y, text);
    else
      Draw_Text(x + 32, y, text);
    const int name_x = x + (teamplay ? 192 : 152);
    if (p.spectator) {
      Draw_Text(x + 40, y, "(spectator)");
      PutName(name_x, y, p.name);
      y += step;
      continue;
    }
    Com_sprintf(text, sizeof text, "%4i", Float_TruncToInt(now - p.entertime) / 60);
    Draw_Text(x + 64, y, text);
    if (B.compact) {
      Draw_Fill(x + 104, y + 1, 40, 3, TopColor(p));
      Draw_Fill(x + 104, y + 4, 40, 4, BottomColor(p));
    } else {
      Draw_Fill(x + 104, y, 40, 4, TopColor(p));
      Draw_Fill(x + 104, y + 4, 40, 4, BottomColor(p));
    }
    FragText(p.frags, text);
    for (int c = 0; c < 3; c++) Draw_CharCell(x + 112 + 8 * c, y, static_cast<uint8_t>(text[c]));
    if (IsLocalPlayer(slot)) {
      Draw_CharCell(x + 104, y, 16);
      Draw_CharCell(x + 136, y, 17);
    }
    if (teamplay) {
      char team[TEAM_NAME_SIZE];
      TeamOf(p, team);
      PutBoundedText(x + 152, y, team, 4);
    }
    PutName(name_x, y, p.name);
    y += step;
  }
  if (y >= vid.height - 10) B.compact = 1;
}

// The teams with their pings, frags and players above the ranking.
void DrawTeamOverlay() {
  if (Teamplay() == 0) {
    DrawDeathmatchOverlay(0);
    return;
  }
  scr_copy_everything = 1;
  scr_full_update = 0;
  pic *ranking = Draw_CachePic("gfx/ranking.lmp");
  Draw_Pic(160 - ranking->width / 2, 0, ranking);
  Draw_Text(36, 24, "low/avg/high team total players");
  PutUnderline(36, 32, {10, 2, 3, 5});
  SortTeams();
  int y = 40;
  for (int i = 0; i < B.team_count && y <= vid.height - 10; i++) {
    const team_record &t = B.teams[B.team_order[i]];
    int64_t average = t.players ? t.ping_total / t.players : 999;
    char text[48];
    Com_sprintf(text, sizeof text, "%3i/%3i/%3i", AtMost999(t.lowest_ping), AtMost999(average),
                AtMost999(t.highest_ping));
    Draw_Text(36, y, text);
    PutBoundedText(140, y, t.name, 4);
    Com_sprintf(text, sizeof text, "%5lld", static_cast<long long>(t.frags));
    Draw_Text(180, y, text);
    Com_sprintf(text, sizeof text, "%5i", t.players);
    Draw_Text(228, y, text);
    if (IsLocalTeam(t)) {
      Draw_CharCell(132, y, 16);
      Draw_CharCell(172, y, 17);
    }
    y += 8;
  }
  DrawDeathmatchOverlay(y + 8);
}

// Beside the bar on wide screens: the players around the local one and,
// from 640 pixels, the teams.
void DrawMiniScoreboard() {
  const int lines = scr_sbar_lines;
  if (vid.width < 512 || !lines) return;
  const bool teamplay = Teamplay() != 0;
  scr_copy_everything = 1;
  scr_full_update = 0;
  SortFrags(false);
  if (vid.width >= 640) SortTeams();
  if (!B.sorted_count || lines / 8 < 3) return;
  int y = vid.height - lines - 1;
  for (int i = SideListStart(lines); i < B.sorted_count && y < vid.height - 7; i++) {
    const playerslot &p = cl.players[B.sorted[i]];
    if (!p.name[0]) continue;
    PutSideListFrags(y, B.sorted[i]);
    if (teamplay) {
      char team[TEAM_NAME_SIZE];
      TeamOf(p, team);
      PutBoundedText(372, y, team, 4);
      PutName(412, y, p.name);
    } else {
      PutName(372, y, p.name);
    }
    y += 8;
  }
  if (vid.width < 640 || !teamplay) return;
  for (y = vid.height - lines; y < vid.height - 6; y += 2) Draw_CharCell(532, y, 14);
  for (int k = 0; k < B.team_count; k++) {
    y = vid.height - lines + 8 * k;
    if (y + 8 > vid.height) break;
    const team_record &t = B.teams[B.team_order[k]];
    PutBoundedText(548, y, t.name, 4);
    char text[24];
    Com_sprintf(text, sizeof text, "%5lld", static_cast<long long>(t.frags));
    Draw_Text(588, y, text);
    if (IsLocalTeam(t)) {
      Draw_CharCell(540, y, 16);
      Draw_CharCell(580, y, 17);
    }
  }
}
#else
void DrawSoloScoreboard() {
  char text[64];
  Com_sprintf(text, sizeof text, "Monsters:%3i /%3i", cl.stats[STAT_MONSTERS],
              cl.stats[STAT_TOTALMONSTERS]);
  PutText(8, 4, text);
  Com_sprintf(text, sizeof text, "Secrets :%3i /%3i", cl.stats[STAT_SECRETS],
              cl.stats[STAT_TOTALSECRETS]);
  PutText(8, 12, text);
  PutTime();

  int n = static_cast<int>(strnlen(cl.levelname, sizeof cl.levelname));
  char title[24];
  int l;
  if (n < 22) {
    Com_sprintf(title, sizeof title, "%.20s", cl.levelname);
    l = n;
  } else {
    Com_sprintf(title, sizeof title, "%.17s...", cl.levelname);
    l = 21;
  }
  PutText(232 - 4 * l, 12, title);
}

// The full-screen ranking, in screen coordinates.
void DrawDeathmatchOverlay() {
  scr_copy_everything = 1;
  scr_full_update = 0;
  pic *ranking = Draw_CachePic("gfx/ranking.lmp");
  Menu_PutPic((320 - ranking->width) / 2, 8, ranking);
  SortFrags();
  Draw_Text(16, 40, "frags   name");
  char underline[32];
  int k = 0;
  underline[k++] = 29;
  for (int i = 0; i < 3; i++) underline[k++] = 30;
  underline[k++] = 31;
  for (int i = 0; i < 3; i++) underline[k++] = ' ';
  underline[k++] = 29;
  for (int i = 0; i < 14; i++) underline[k++] = 30;
  underline[k++] = 31;
  underline[k] = 0;
  Draw_Text(16, 48, underline);

  int y = 56;
  for (int i = 0; i < B.sorted_count; i++) {
    const score_slot &s = cl.scores[B.sorted[i]];
    if (!s.name[0]) continue;
    Draw_Fill(16, y, 40, 4, TopColor(s));
    Draw_Fill(16, y + 4, 40, 4, BottomColor(s));
    char text[NUMBER_TEXT_SIZE];
    FragText(s.frags, text);
    for (int c = 0; c < 3; c++) Draw_CharCell(24 + 8 * c, y, static_cast<uint8_t>(text[c]));
    if (IsLocalPlayer(B.sorted[i])) Draw_CharCell(8, y, 12);
    Draw_Text(80, y, s.name);
    y += 10;
  }
}

void DrawScoreboard() {
  DrawSoloScoreboard();
  if (cl.gametype == 1) DrawDeathmatchOverlay();
}

// The side list of players beside a left-aligned deathmatch bar.
void DrawMiniScoreboard() {
  if (vid.width < 512 || !scr_sbar_lines) return;
  scr_copy_everything = 1;
  scr_full_update = 0;
  SortFrags();
  int y = vid.height - scr_sbar_lines;
  if (scr_sbar_lines / 8 < 3) return;
  for (int i = SideListStart(scr_sbar_lines); i < B.sorted_count && y < vid.height - 8; i++) {
    const score_slot &s = cl.scores[B.sorted[i]];
    if (!s.name[0]) continue;
    PutSideListFrags(y, B.sorted[i]);
    Draw_Text(372, y, s.name);
    y += 8;
  }
}
#endif

void DrawMainBar() {
  if (!HudMode()) PutPic(0, 0, B.sbar);
  if (Korvane()) {
    if (Has(IT_KEY1)) PutPic(209, 3, B.items[0]);
    if (Has(IT_KEY2)) PutPic(209, 12, B.items[1]);
  }
  if (Has(IT_INVULNERABILITY)) {
    PutNumber(24, 0, 666, 3, 1);
    PutPic(0, 0, B.disc);
  } else {
    int32_t armor = cl.stats[STAT_ARMOR];
    PutNumber(24, 0, armor, 3, armor <= 25);
    const uint32_t bits[3] = {Drusk() ? DR_ARMOR3 : IT_ARMOR3, Drusk() ? DR_ARMOR2 : IT_ARMOR2,
                              Drusk() ? DR_ARMOR1 : IT_ARMOR1};
    for (int i = 0; i < 3; i++)
      if (Has(bits[i])) {
        PutPic(0, 0, B.armor[2 - i]);
        break;
      }
  }
  DrawFace();
  int32_t health = cl.stats[STAT_HEALTH];
  PutNumber(136, 0, health, 3, health <= 25);

  const uint32_t drusk_ammo[3] = {0x4000000, 0x8000000, 0x10000000};
  const uint32_t standard_shift = Drusk() ? 1 : 0;  // drusk's shells bit is 0x80
  const pic *ammo = nullptr;
  for (int i = 0; i < 4 && !ammo; i++)
    if (Has(IT_SHELLS >> standard_shift << i)) ammo = B.ammo[i];
  if (Drusk())
    for (int i = 0; i < 3 && !ammo; i++)
      if (Has(drusk_ammo[i])) ammo = B.dr_ammo[i];
  if (ammo) PutPic(224, 0, ammo);
  int32_t count = cl.stats[STAT_AMMO];
  PutNumber(248, 0, count, 3, count <= 10);
}

// The score commands' flags: set (unless set already) and cleared, each
// marking the bar dirty.
void FlagOn(int32_t *flag) {
  if (*flag) return;
  *flag = 1;
  B.redraw_count = 0;
}
void FlagOff(int32_t *flag) {
  *flag = 0;
  B.redraw_count = 0;
}
void ScoresOn_f() { FlagOn(&B.showscores); }
void ScoresOff_f() { FlagOff(&B.showscores); }

#if ENGINE_BVDOS
void TeamScoresOn_f() { FlagOn(&B.showteamscores); }
void TeamScoresOff_f() { FlagOff(&B.showteamscores); }

// The spectator's own lines on the score bar.
void DrawSpectatorBar() {
  PutPic(0, 0, B.scorebar);
  PutText(104, 4, "SPECTATOR MODE");
  PutText(52, 12, "Press [ATTACK] for AutoCamera");
}
#endif

pic *Lump(const char *format, const char *a) { return Draw_WadPic(Str_Format(format, a)); }

}  // namespace

void Sbar_MarkDirty() { B.redraw_count = 0; }
#if ENGINE_BVDOS
void CL_StatusBarChanged() { Sbar_MarkDirty(); }
#endif

void Sbar_Startup() {
  B = sbar_state{};
  for (int i = 0; i < 10; i++) {
    B.nums[0][i] = Draw_WadPic(Str_Format("num_%i", i));
    B.nums[1][i] = Draw_WadPic(Str_Format("anum_%i", i));
  }
  B.nums[0][10] = Draw_WadPic("num_minus");
  B.nums[1][10] = Draw_WadPic("anum_minus");
  B.colon = Draw_WadPic("num_colon");
  B.slash = Draw_WadPic("num_slash");
  for (int w = 0; w < STANDARD_WEAPONS; w++) {
    B.weapons[0][w] = Lump("inv_%s", kWeaponNames[w]);
    B.weapons[1][w] = Lump("inv2_%s", kWeaponNames[w]);
    for (int f = 1; f <= 5; f++)
      B.weapons[f + 1][w] = Draw_WadPic(Str_Format("inva%i_%s", f, kWeaponNames[w]));
  }
  const char *const ammo[4] = {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"};
  const char *const items[6] = {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"};
  for (int i = 0; i < 4; i++) B.ammo[i] = Draw_WadPic(ammo[i]);
  for (int i = 0; i < 3; i++) B.armor[i] = Draw_WadPic(Str_Format("sb_armor%i", i + 1));
  for (int i = 0; i < 6; i++) B.items[i] = Draw_WadPic(items[i]);
  for (int i = 0; i < 4; i++) B.sigils[i] = Draw_WadPic(Str_Format("sb_sigil%i", i + 1));
  // faces[0] is the most hurt ("face5"), faces[4] the healthy "face1".
  for (int i = 0; i < 5; i++) {
    B.faces[4 - i][0] = Draw_WadPic(Str_Format("face%i", i + 1));
    B.faces[4 - i][1] = Draw_WadPic(Str_Format("face_p%i", i + 1));
  }
  B.face_invis = Draw_WadPic("face_invis");
  B.face_invuln = Draw_WadPic("face_invul2");
  B.face_invis_invuln = Draw_WadPic("face_inv2");
  B.face_quad = Draw_WadPic("face_quad");
  B.sbar = Draw_WadPic("sbar");
  B.ibar = Draw_WadPic("ibar");
  B.scorebar = Draw_WadPic("scorebar");
  B.disc = Draw_WadPic("disc");

  if (Korvane()) {
    for (int w = 0; w < KORVANE_WEAPONS; w++) {
      B.kv_weapons[0][w] = Lump("inv_%s", kKorvaneWeaponNames[w]);
      B.kv_weapons[1][w] = Lump("inv2_%s", kKorvaneWeaponNames[w]);
      for (int f = 1; f <= 5; f++)
        B.kv_weapons[f + 1][w] = Draw_WadPic(Str_Format("inva%i_%s", f, kKorvaneWeaponNames[w]));
    }
    B.kv_items[0] = Draw_WadPic("sb_wsuit");
    B.kv_items[1] = Draw_WadPic("sb_eshld");
  }
  if (Drusk()) {
    B.dr_invbar[0] = Draw_WadPic("d_invbar1");
    B.dr_invbar[1] = Draw_WadPic("d_invbar2");
    const char *const weapons[5] = {"d_lava", "d_superlava", "d_gren", "d_multirock", "d_plasma"};
    for (int i = 0; i < 5; i++) B.dr_weapons[i] = Draw_WadPic(weapons[i]);
    B.dr_ammo[0] = Draw_WadPic("d_ammolava");
    B.dr_ammo[1] = Draw_WadPic("d_ammomulti");
    B.dr_ammo[2] = Draw_WadPic("d_ammoplasma");
    B.dr_items[0] = Draw_WadPic("d_shield1");
    B.dr_items[1] = Draw_WadPic("d_agrav1");
    B.dr_teambord = Draw_WadPic("d_teambord");
  }

  Cmd_AddCommand("+showscores", ScoresOn_f);
  Cmd_AddCommand("-showscores", ScoresOff_f);
#if ENGINE_BVDOS
  Cmd_AddCommand("+showteamscores", TeamScoresOn_f);
  Cmd_AddCommand("-showteamscores", TeamScoresOff_f);
#endif
}

#if ENGINE_BVDOS
void Sbar_Render() {
  const bool hud = HudMode();
  if (!hud && B.redraw_count >= vid.page_count) return;
  if (scr_con_current == vid.height) return;
  scr_copy_everything = 1;
  B.redraw_count++;
  const int lines = scr_sbar_lines;
  const bool tracking = Cam_AutoCamState() == 1;
  const bool dead = cl.stats[STAT_HEALTH] <= 0;
  const bool scores = B.showscores || dead;
  if (lines > 24) {
    if (!cl.spectator || tracking) DrawInventory();
    if (!hud || vid.width < 512) DrawFrags();
  }
  if (lines > 0) {
    if (cl.spectator && !tracking) {
      DrawSpectatorBar();
    } else {
      if (scores)
        DrawSoloScoreboard();
      else
        DrawMainBar();
      if (cl.spectator) {
        int slot = Cam_TrackedSlot();
        if (slot < 0 || slot >= MAX_CLIENTS) slot = 0;
        char text[64];
        Com_sprintf(text, sizeof text, "Tracking %-.13s, [JUMP] for next", cl.players[slot].name);
        PutText(0, -8, text);
      }
    }
  }
  if (!cl.spectator && dead) {
    if (Teamplay() <= 0 || B.showscores)
      DrawDeathmatchOverlay(0);
    else
      DrawTeamOverlay();
    B.redraw_count = 0;
  } else if (B.showscores) {
    DrawDeathmatchOverlay(0);
    B.redraw_count = 0;
  } else if (B.showteamscores) {
    DrawTeamOverlay();
    B.redraw_count = 0;
  }
  if (dead) B.redraw_count = 0;
  if (!hud && vid.width > 320) Draw_TileRect(320, vid.height - lines, vid.width - 320, lines);
  if (lines > 0) DrawMiniScoreboard();
}

void Sbar_DrawIntermission() {
  scr_copy_everything = 1;
  scr_full_update = 0;
  if (Teamplay() > 0 && !B.showscores)
    DrawTeamOverlay();
  else
    DrawDeathmatchOverlay(0);
}
#else
void Sbar_Render() {
  if (scr_con_current == vid.height || B.redraw_count >= vid.page_count) return;
  scr_copy_everything = 1;
  B.redraw_count++;
  if (scr_sbar_lines && vid.width > 320)
    Draw_TileRect(0, vid.height - scr_sbar_lines, vid.width, scr_sbar_lines);
  if (scr_sbar_lines > 24) {
    DrawInventory();
    if (cl.maxclients != 1) DrawFrags();
  }
  if (B.showscores || cl.stats[STAT_HEALTH] <= 0) {
    PutPic(0, 0, B.scorebar);
    DrawScoreboard();
    B.redraw_count = 0;
  } else if (scr_sbar_lines) {
    DrawMainBar();
  }
  if (vid.width > 320 && cl.gametype == 1) DrawMiniScoreboard();
}

void Sbar_DrawIntermission() {
  scr_copy_everything = 1;
  scr_full_update = 0;
  if (cl.gametype == 1) {
    DrawDeathmatchOverlay();
    return;
  }
  Draw_Pic(64, 24, Draw_CachePic("gfx/complete.lmp"));
  Draw_TransPic(0, 56, Draw_CachePic("gfx/inter.lmp"));

  int32_t t = cl.completed_time;
  PutIntermissionNumber(160, 64, t / 60, 3, 0);
  Draw_TransPic(234, 64, B.colon);
  int seconds = t - t / 60 * 60;
  if (seconds < 0) seconds = -seconds;  // a negative time still names digits
  Draw_TransPic(246, 64, B.nums[0][seconds / 10]);
  Draw_TransPic(266, 64, B.nums[0][seconds % 10]);

  PutIntermissionNumber(160, 104, cl.stats[STAT_SECRETS], 3, 0);
  Draw_TransPic(232, 104, B.slash);
  PutIntermissionNumber(240, 104, cl.stats[STAT_TOTALSECRETS], 3, 0);
  PutIntermissionNumber(160, 144, cl.stats[STAT_MONSTERS], 3, 0);
  Draw_TransPic(232, 144, B.slash);
  PutIntermissionNumber(240, 144, cl.stats[STAT_TOTALMONSTERS], 3, 0);
}
#endif

void Sbar_DrawFinale() {
  scr_copy_everything = 1;
  pic *p = Draw_CachePic("gfx/finale.lmp");
  Draw_TransPic((vid.width - p->width) >> 1, 16, p);
}
