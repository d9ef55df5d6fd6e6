// The status bar: the main bar (armour, face, health, ammunition), the
// inventory bar above it (weapons, ammunition counts, items, the top
// frags), the scoreboards, and the intermission and finale screens.  It
// reads only the client state and draws through the 2D drawing calls.
#include "client/sbar.h"

#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/menu.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/fconv.h"
#include "render_sw/draw.h"
#include "render_sw/screen.h"
#include "render_sw/vid.h"

namespace {

enum {
  BAR_HEIGHT = 24,
  NUMBER_TEXT_SIZE = 12,  // an int32 with its sign and the NUL
  MAX_SORTED = 16,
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

// The shift of status-bar x coordinates: centred unless deathmatch.
int Shift() { return cl.gametype == 1 ? 0 : (vid.width - 320) >> 1; }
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
void PutIntermissionNumber(int x, int y, int32_t value, int digits, int colour) {
  PutDigits(x, y, value, digits, colour,
            [](int px, int py, const pic *p) { Draw_TransPic(px, py, p); });
}

// A colour row start becomes the palette index of its middle.
int ColorForMap(int c) { return c + 8; }
int TopColor(const score_slot &s) { return ColorForMap(s.colors & 0xF0); }
int BottomColor(const score_slot &s) { return ColorForMap((s.colors & 15) << 4); }

// frags as "%3i", the text the frag columns take their three characters from.
void FragText(int32_t frags, char out[NUMBER_TEXT_SIZE]) {
  std::snprintf(out, NUMBER_TEXT_SIZE, "%3d", frags);
}

bool IsLocalPlayer(int slot) { return slot + 1 == cl.viewentity; }

// The named client slots, most frags first; equal frags keep slot order.
void SortFrags() {
  B.sorted_count = 0;
  if (!cl.scores) return;
  int slots = cl.maxclients < MAX_SORTED ? cl.maxclients : MAX_SORTED;
  for (int i = 0; i < slots; i++)
    if (cl.scores[i].name[0]) B.sorted[B.sorted_count++] = i;
  for (int i = 0; i < B.sorted_count; i++)
    for (int j = 0; j < B.sorted_count - 1 - i; j++)
      if (cl.scores[B.sorted[j]].frags < cl.scores[B.sorted[j + 1]].frags) {
        int32_t k = B.sorted[j];
        B.sorted[j] = B.sorted[j + 1];
        B.sorted[j + 1] = k;
      }
}

bool Has(uint32_t bits) { return (static_cast<uint32_t>(cl.items) & bits) != 0; }

// The weapon row of item bit `bit`: flashing for a second after its
// pickup (which keeps the bar drawing), else selected or plain.  A pickup
// time after the client time (the clock restarted) does not flash.
int WeaponRow(int bit) {
  double flash = (cl.time - cl.item_gettime[bit]) * 10;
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

void DrawInventory() {
  if (game_drusk)
    PutPic(0, -24, B.dr_invbar[cl.stats[STAT_ACTIVEWEAPON] >= DR_FIRST_WEAPON ? 0 : 1]);
  else
    PutPic(0, -24, B.ibar);

  for (int i = 0; i < STANDARD_WEAPONS; i++)
    if (Has(1u << i)) PutPic(24 * i, -16, B.weapons[WeaponRow(i)][i]);
  if (game_korvane) DrawKorvaneWeapons();
  if (game_drusk)
    for (int i = 0; i < 5; i++)
      if (cl.stats[STAT_ACTIVEWEAPON] == (DR_FIRST_WEAPON << i)) PutPic(48 + 24 * i, -16, B.dr_weapons[i]);

  // Ammunition counts in the small digits (character codes 18..27).
  for (int i = 0; i < 4; i++) {
    char text[NUMBER_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%3d", cl.stats[STAT_SHELLS + i]);
    for (int k = 0; text[k]; k++)
      if (text[k] != ' ') PutChar(6 + 48 * i + 8 * k, -24, static_cast<uint8_t>(text[k]) - 30);
  }

  for (int i = 0; i < 6; i++) {
    if (game_korvane && i < 2) continue;  // its keys sit on the main bar
    if (!Has(1u << (17 + i))) continue;
    PutPic(192 + 16 * i, -16, B.items[i]);
    HoldFreshItem(17 + i);
  }
  if (game_korvane)
    for (int i = 0; i < 2; i++)
      if (Has(1u << (24 + i))) {
        PutPic(288 + 16 * i, -16, B.kv_items[i]);
        HoldFreshItem(24 + i);
      }
  if (!game_drusk) {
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
  SortFrags();
  int l = B.sorted_count < 4 ? B.sorted_count : 4;
  int x0 = Shift();
  int y = vid.height - 47;
  int c = 23, n = 0;
  for (int i = 0; i < l; i++) {
    const score_slot &s = cl.scores[B.sorted[i]];
    if (!s.name[0]) continue;
    int fx = x0 + 194 + 32 * n;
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
    int pain = cl.faceanimtime >= cl.time;
    if (pain) B.redraw_count = 0;
    p = B.faces[index][pain];
  }
  PutPic(112, 0, p);
}

void DrawSoloScoreboard() {
  char text[64];
  Com_sprintf(text, sizeof text, "Monsters:%3i /%3i", cl.stats[STAT_MONSTERS],
              cl.stats[STAT_TOTALMONSTERS]);
  PutText(8, 4, text);
  Com_sprintf(text, sizeof text, "Secrets :%3i /%3i", cl.stats[STAT_SECRETS],
              cl.stats[STAT_TOTALSECRETS]);
  PutText(8, 12, text);
  int minutes = Float_TruncToInt(cl.time / 60);
  int seconds = Float_TruncToInt(cl.time - 60.0 * minutes);
  Com_sprintf(text, sizeof text, "Time :%3i:%i%i", minutes, seconds / 10, seconds % 10);
  PutText(184, 4, text);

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
  int rows = scr_sbar_lines / 8;
  if (rows < 3) return;
  int start = 0;
  for (int i = 0; i < B.sorted_count; i++)
    if (IsLocalPlayer(B.sorted[i])) start = i - scr_sbar_lines / 16;
  if (start > B.sorted_count - rows) start = B.sorted_count - rows;
  if (start < 0) start = 0;
  for (int i = start; i < B.sorted_count && y < vid.height - 8; i++) {
    const score_slot &s = cl.scores[B.sorted[i]];
    if (!s.name[0]) continue;
    Draw_Fill(324, y + 1, 40, 3, TopColor(s));
    Draw_Fill(324, y + 4, 40, 4, BottomColor(s));
    char text[NUMBER_TEXT_SIZE];
    FragText(s.frags, text);
    for (int c = 0; c < 3; c++) Draw_CharCell(332 + 8 * c, y, static_cast<uint8_t>(text[c]));
    if (IsLocalPlayer(B.sorted[i])) {
      Draw_CharCell(324, y, 16);
      Draw_CharCell(356, y, 17);
    }
    Draw_Text(372, y, s.name);
    y += 8;
  }
}

void DrawMainBar() {
  PutPic(0, 0, B.sbar);
  if (game_korvane) {
    if (Has(IT_KEY1)) PutPic(209, 3, B.items[0]);
    if (Has(IT_KEY2)) PutPic(209, 12, B.items[1]);
  }
  if (Has(IT_INVULNERABILITY)) {
    PutNumber(24, 0, 666, 3, 1);
    PutPic(0, 0, B.disc);
  } else {
    int32_t armor = cl.stats[STAT_ARMOR];
    PutNumber(24, 0, armor, 3, armor <= 25);
    const uint32_t bits[3] = {game_drusk ? DR_ARMOR3 : IT_ARMOR3, game_drusk ? DR_ARMOR2 : IT_ARMOR2,
                              game_drusk ? DR_ARMOR1 : IT_ARMOR1};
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
  const uint32_t standard_shift = game_drusk ? 1 : 0;  // drusk's shells bit is 0x80
  const pic *ammo = nullptr;
  for (int i = 0; i < 4 && !ammo; i++)
    if (Has(IT_SHELLS >> standard_shift << i)) ammo = B.ammo[i];
  if (game_drusk)
    for (int i = 0; i < 3 && !ammo; i++)
      if (Has(drusk_ammo[i])) ammo = B.dr_ammo[i];
  if (ammo) PutPic(224, 0, ammo);
  int32_t count = cl.stats[STAT_AMMO];
  PutNumber(248, 0, count, 3, count <= 10);
}

void ScoresOn_f() {
  if (B.showscores) return;
  B.showscores = 1;
  B.redraw_count = 0;
}

void ScoresOff_f() {
  B.showscores = 0;
  B.redraw_count = 0;
}

pic *Lump(const char *format, const char *a) { return Draw_WadPic(Str_Format(format, a)); }

}  // namespace

void Sbar_MarkDirty() { B.redraw_count = 0; }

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

  if (game_korvane) {
    for (int w = 0; w < KORVANE_WEAPONS; w++) {
      B.kv_weapons[0][w] = Lump("inv_%s", kKorvaneWeaponNames[w]);
      B.kv_weapons[1][w] = Lump("inv2_%s", kKorvaneWeaponNames[w]);
      for (int f = 1; f <= 5; f++)
        B.kv_weapons[f + 1][w] = Draw_WadPic(Str_Format("inva%i_%s", f, kKorvaneWeaponNames[w]));
    }
    B.kv_items[0] = Draw_WadPic("sb_wsuit");
    B.kv_items[1] = Draw_WadPic("sb_eshld");
  }
  if (game_drusk) {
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
}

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

void Sbar_DrawFinale() {
  scr_copy_everything = 1;
  pic *p = Draw_CachePic("gfx/finale.lmp");
  Draw_TransPic((vid.width - p->width) >> 1, 16, p);
}
