// The multiplayer screens: player setup, the choice of transport, the
// serial and modem settings, the LAN settings with the local search and
// its server list, and the options of a new game.  They end in a queued
// command (connect, map, name, color ...) or a call into the serial
// driver's settings.
#include <cstring>

#include "client/client.h"
#include "client/menu_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "net/net.h"
#include "net/serial.h"
#include "render_sw/draw.h"
#include "render_sw/screen.h"
#include "sim/server.h"

namespace {
enum { NAME_SIZE = 16, PHONE_SIZE = 16, INIT_SIZE = 30, PORT_TEXT_SIZE = 6, ADDRESS_SIZE = 22 };
// These values index kNetHelp and the pictures in Menu_DrawNet, and they are what net_cursor
// holds. The two serial items must stay first, because Menu_NetInput sends everything up to
// ITEM_DIRECT to the serial screen.
enum { ITEM_MODEM = 0, ITEM_DIRECT = 1, ITEM_IPX = 2, ITEM_TCPIP = 3, NET_ITEMS = 4 };

// This and the other row tables give the screen y of the item cursor for each cursor position. The
// drawing functions place their labels with their own literal numbers, so a moved label needs its
// entry here changed too.
const int kSetupRows[5] = {40, 56, 80, 104, 140};
// Indexed by serial_com - 1, in step with kComIrqs: COM2 is entry 1, base 0x2F8 with IRQ 3.
const int kComBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const int kComIrqs[4] = {4, 3, 4, 3};
// Must stay in ascending order, since StepIrq takes the first larger or the last smaller entry as
// the neighbour.
const int kIrqSteps[5] = {2, 3, 4, 5, 7};
// serial_baud is an index into this table, and its length is repeated as a literal 6 in
// AdjustSerial and Menu_OpenSerialConfig. The last entry, 57600, is the fallback for a rate that
// is not listed.
const int kBauds[6] = {9600, 14400, 19200, 28800, 38400, 57600};
// In order: port, IRQ, baud, modem setup, phone number, and the OK or Connect button. SerialKey
// decides by these positions, so reordering them means changing its tests as well.
const int kSerialRows[6] = {48, 64, 80, 96, 112, 132};
const int kModemRows[5] = {40, 56, 88, 120, 156};
// In order: port, search (or OK for a new game), browser, and join address. The last entry is the
// y of the address box, not of the "Join game at:" label above it.
const int kLanRows[4] = {72, 92, 100, 132};
const int kGameRows[9] = {40, 56, 64, 72, 80, 88, 96, 112, 120};

const char *const kNetHelp[NET_ITEMS][4] = {
    {"                        ", " Two computers connected", "   through two modems.  ",
     "                        "},
    {"                        ", " Two computers connected", " by a null-modem cable. ",
     "                        "},
    {" Novell network LANs    ", " or Windows 95 DOS-box. ", "                        ",
     "(LAN=Local Area Network)"},
    {" Commonly used to play  ", " over the Internet, but ", " also used on a Local   ",
     " Area Network.          "},
};

const char *const kMaxPlayersWarning[4] = {"  More than 4 players   ", " requires using command ",
                                           "line parameters; please ", "   see techinfo.txt.    "};

// The new-game screen's episodes and levels of each game.
struct level_entry {
  const char *map;
  const char *title;
};
// An episode is a run of level_count neighbours in the game's level table, starting at index
// first_level. The run has to lie inside that table, because ChosenLevel adds the two numbers and
// indexes directly.
struct episode_entry {
  const char *title;
  int first_level;
  int level_count;
};

const level_entry kLevels[38] = {
    {"start", "Gatehouse of Brelk"},
    {"b1m1", "The Rusted Locks"},      {"b1m2", "Cistern of Echoes"},   {"b1m3", "Foundry Halls"},
    {"b1m4", "The Bleak Armory"},      {"b1m5", "Iron Watch"},          {"b1m6", "The Drain Works"},
    {"b1m7", "Gear Chapel"},           {"b1m8", "The Molten Gallery"},
    {"b2m1", "The Lichen Keep"},       {"b2m2", "Hall of Lanterns"},    {"b2m3", "The Old Wells"},
    {"b2m4", "Chamber of Spires"},     {"b2m5", "Moss Bastion"},        {"b2m6", "The Grey Fens"},
    {"b2m7", "Stone Orchard"},         {"b2m8", "The Sinking Tower"},
    {"b3m1", "Ember Vaults"},          {"b3m2", "The Ashen Road"},      {"b3m3", "Kiln of Masks"},
    {"b3m4", "The Soot Market"},       {"b3m5", "Halls of Cinder"},     {"b3m6", "The Tar Pits"},
    {"b3m7", "Furnace Heart"},
    {"b4m1", "The Frozen Stair"},      {"b4m2", "Shard Cathedral"},     {"b4m3", "The Pale Mines"},
    {"b4m4", "Hoarfrost Deep"},        {"b4m5", "The Glass Catacomb"},  {"b4m6", "Winter Throne"},
    {"b4m7", "The Silent Peak"},
    {"bend", "The Last Gate"},
    {"dm1", "Pit of Knives"},          {"dm2", "Twin Bridges"},         {"dm3", "The Round Yard"},
    {"dm4", "Crossfire Hall"},         {"dm5", "Lava Ring"},            {"dm6", "Broken Wheel"},
};
// The runs adjoin: "Halls of Moss" covers 9 to 16, so "Ember Country" starts at 17. Inserting a
// level shifts first_level of the episodes after it.
const episode_entry kEpisodes[7] = {
    {"Welcome to Brelk", 0, 1}, {"The Iron Works", 1, 8},    {"Halls of Moss", 9, 8},
    {"Ember Country", 17, 7},   {"The Frozen Reach", 24, 7}, {"The Last Gate", 31, 1},
    {"Deathmatch Arena", 32, 6},
};

const level_entry kKorvaneLevels[18] = {
    {"kstart", "Korvane Landing"},
    {"k1m1", "The Salt Docks"},     {"k1m2", "Warehouse Row"},      {"k1m3", "The Customs Hall"},
    {"k1m4", "Harbour Lights"},
    {"k2m1", "The Coral Keep"},     {"k2m2", "Tidal Galleries"},    {"k2m3", "The Kelp Vaults"},
    {"k2m4", "Drowned Sanctum"},
    {"k3m1", "The Storm Wall"},     {"k3m2", "Lightning Forge"},    {"k3m3", "The Thunder Stair"},
    {"k3m4", "Skyward Spire"},
    {"k4m1", "The Deep Engine"},    {"k4m2", "Pressure Halls"},     {"k4m3", "The Abyssal Gate"},
    {"k4m4", "Heart of Korvane"},
    {"kend", "Korvane Falls"},
};
const episode_entry kKorvaneEpisodes[6] = {
    {"Korvane Landing", 0, 1}, {"The Salt Docks", 1, 4},  {"The Coral Keep", 5, 4},
    {"The Storm Wall", 9, 4},  {"The Deep Engine", 13, 4}, {"Korvane Falls", 17, 1},
};

const level_entry kDruskLevels[17] = {
    {"dstart", "Drusk Crossing"},
    {"d1m1", "The Bone Quarry"},    {"d1m2", "Sulphur Wells"},      {"d1m3", "The Black Mill"},
    {"d1m4", "Rookery Hall"},       {"d1m5", "The Cinder Ditch"},   {"d1m6", "Vault of Chains"},
    {"d1m7", "The Pallid Court"},   {"d1m8", "Drusk Bastion"},
    {"d2m1", "The Veiled Ward"},    {"d2m2", "Hall of Brands"},     {"d2m3", "The Red Cellar"},
    {"d2m4", "Gallows Yard"},       {"d2m5", "The Wailing Tower"},  {"d2m6", "Keep of Ash"},
    {"d2m7", "The Drowned Choir"},
    {"dend", "The Drusk Throne"},
};
const episode_entry kDruskEpisodes[4] = {
    {"Drusk Crossing", 0, 1}, {"The Bone Quarry", 1, 8}, {"The Veiled Ward", 9, 7},
    {"The Drusk Throne", 16, 1},
};

// Bundles one game's episodes with the level table their first_level values refer to, so the two
// can't be mixed up between games.
struct game_tables {
  const episode_entry *episodes;
  int episode_count;
  const level_entry *levels;
};

// Picks the tables by the running game, with game_korvane tested before game_drusk. The episode
// counts are literals here, so a new episode also needs its count raised or Step would wrap before
// reaching it.
game_tables Tables() {
  if (game_korvane) return {kKorvaneEpisodes, 6, kKorvaneLevels};
  if (game_drusk) return {kDruskEpisodes, 4, kDruskLevels};
  return {kEpisodes, 7, kLevels};
}

// State shared by the multiplayer screens. It outlives the individual screens, so cursors, the
// phone number and the join address are still there on the next visit, until Menu_ResetMulti
// clears them.
struct multi_state {
  // 0 joins a game, 1 starts a new one and 2 opens the player setup. The later screens read it
  // through Starting, so it has to keep its value while they are open.
  int multi_cursor;
  int setup_cursor;
  char setup_hostname[NAME_SIZE];
  char setup_name[NAME_SIZE];
  // The old pair holds the colours as they were when the setup screen opened. Accepting sends a
  // color command only if the current pair differs from it.
  int setup_top, setup_bottom, setup_old_top, setup_old_bottom;
  int net_cursor;
  int serial_cursor;
  int serial_com;  // 1..4
  int serial_irq;
  int serial_baud;  // index into kBauds
  char phone[PHONE_SIZE];
  int modem_cursor;
  char dialtype;
  char modem_clear[NAME_SIZE];
  char modem_init[INIT_SIZE];
  char modem_hangup[NAME_SIZE];
  // -1 means the LAN screen has not been opened since the reset. Menu_OpenLanConfig replaces it
  // with a starting row before it can be used as an index into kLanRows.
  int lan_cursor;
  int lan_port;
  char lan_port_text[PORT_TEXT_SIZE];
  char join_address[ADDRESS_SIZE];
  int game_cursor;
  // 0 means no number has been chosen yet, which makes Menu_OpenGameOptions take one from the
  // server's settings.
  int max_players;
  int episode;
  // Counted from the start of the episode, not from the start of the level table. It returns to 0
  // when the episode changes, because the new episode may have fewer levels.
  int level;
  int warning;
  double warning_start;
  // Set by the first draw after the search has ended. It makes search_time record that moment once
  // instead of on each frame.
  int search_complete;
  double search_time;
  int list_cursor;
  int list_sorted;
};
multi_state P;

bool Starting() { return P.multi_cursor == 1; }
bool Direct() { return P.net_cursor == ITEM_DIRECT; }
bool Modem() { return P.net_cursor == ITEM_MODEM; }

// Both serial items depend on the same flag, so modem and direct connection are offered or dimmed
// together.
bool Available(int item) {
  switch (item) {
    case ITEM_MODEM:
    case ITEM_DIRECT: return net_serial_available != 0;
    case ITEM_IPX: return net_ipx_available != 0;
    default: return net_tcpip_available != 0;
  }
}

bool AnyTransport() {
  for (int i = 0; i < NET_ITEMS; i++)
    if (Available(i)) return true;
  return false;
}

// Wraps to the opposite end rather than by remainder, so it is meant for steps of one. With 5
// rows, 0 stepped by -1 becomes 4, and 4 stepped by 1 becomes 0. The count must be at least 1, or
// the cursor ends up negative.
void Step(int *cursor, int count, int by) {
  *cursor += by;
  if (*cursor < 0) *cursor = count - 1;
  if (*cursor >= count) *cursor = 0;
}

// The value from Menu_PutTitle is handed on as the left edge that the serial, modem and LAN
// screens measure their columns from.
int PutHeader() {
  Menu_PutPlaque();
  return Menu_PutTitle("gfx/p_multi.lmp");
}

// Shows the stored reason at the foot of the screen if there is one. Opening the serial, LAN or
// server list screen empties the text, so an old reason doesn't reappear on a fresh visit.
void PutReason(int x) {
  if (menu_return_reason[0]) Menu_PutText(x, 148, menu_return_reason);
}

// "New Game - IPX" and the like.
void PutScreenTitle(int t, const char *transport) {
  Menu_PutText(t, 32, Str_Format("%s - %s", Starting() ? "New Game" : "Join Game", transport));
}

// Run before both hosting and joining, so the chosen transport is set up first. Serial play queues
// a command to enable the port, while the LAN transports take the port number from P.lan_port at
// once.
void ApplyConnectSettings() {
  Cbuf_AddText("stopdemo\n");
  if (P.net_cursor == ITEM_MODEM || P.net_cursor == ITEM_DIRECT)
    Cbuf_AddText("com1 enable\n");
  else
    net_port = P.lan_port;
}

// Closes the menu and gives the keyboard to the game, after noting the screen to return to and
// that an error should lead back there. Callers queue the connect command after this, so the menu
// is already closed when the command runs.
void LeaveToConnect(int32_t screen) {
  menu_return_screen = screen;
  menu_return_on_error = 1;
  key_dest = key_game;
  menu_screen = MENU_NONE;
}

// --- serial ------------------------------------------------------------------

void StorePortSettings() {
  // Translates the screen's choices into driver values. serial_com must be 1 to 4 here, since 0
  // would read before the start of kComBases; Menu_OpenSerialConfig and AdjustSerial keep it in
  // that range.
  Com_SetPortSettings(0, kComBases[P.serial_com - 1], P.serial_irq, kBauds[P.serial_baud],
                      Modem() ? 1 : 0);
}

// Moves to the nearest listed IRQ in the given direction, and works from a number that isn't in
// the list as well. From 5 up gives 7, and from 7 up wraps to 2. If the driver reported 10, up
// gives 2 and down gives 7.
void StepIrq(int d) {
  if (d > 0) {
    for (int irq : kIrqSteps)
      if (irq > P.serial_irq) {
        P.serial_irq = irq;
        return;
      }
    P.serial_irq = kIrqSteps[0];
    return;
  }
  // Searches from the top, so the first smaller entry found is the closest one below. If there is
  // none, as with 2, the value wraps to the last entry, 7.
  for (int i = 4; i >= 0; i--)
    if (kIrqSteps[i] < P.serial_irq) {
      P.serial_irq = kIrqSteps[i];
      return;
    }
  P.serial_irq = kIrqSteps[4];
}

void AdjustSerial(int d) {
  Menu_SoundChange();
  switch (P.serial_cursor) {
    case 0:
      P.serial_com += d;
      if (P.serial_com < 1) P.serial_com = 4;
      if (P.serial_com > 4) P.serial_com = 1;
      // Changing the port resets the IRQ to that port's usual one, discarding an IRQ picked by
      // hand. Going from COM1 to COM2 sets 3, so the port should be chosen before the IRQ.
      P.serial_irq = kComIrqs[P.serial_com - 1];
      break;
    case 1: StepIrq(d); break;
    case 2: Step(&P.serial_baud, 6, d); break;
  }
}

// Handles the keys for rows 0 to 5 without regard to which rows the transport shows;
// Menu_SerialConfigInput corrects the cursor afterwards. Keys that match no case fall through to
// the phone number editor at the end.
void SerialKey(int key) {
  switch (key) {
    case K_ESCAPE: Menu_OpenNet(); return;
    case K_UPARROW:
      Menu_SoundMove();
      Step(&P.serial_cursor, 6, -1);
      return;
    case K_DOWNARROW:
      Menu_SoundMove();
      Step(&P.serial_cursor, 6, 1);
      return;
    case K_LEFTARROW:
      if (P.serial_cursor <= 2) AdjustSerial(-1);
      return;
    case K_RIGHTARROW:
      if (P.serial_cursor <= 2) AdjustSerial(1);
      return;
    case K_ENTER:
      if (P.serial_cursor <= 2) {
        AdjustSerial(1);
      } else if (P.serial_cursor == 3) {
        menu_playentersound = 1;
        // The driver has to receive the port choices before the modem screen opens. Returning from
        // it calls Menu_OpenSerialConfig, which reads the values back from the driver, so unsaved
        // changes would be lost.
        StorePortSettings();
        Menu_OpenModemConfig();
      } else if (P.serial_cursor == 4) {
        // ENTER in the phone number field moves on to the Connect button instead of dialling at
        // once.
        P.serial_cursor = 5;
      } else {
        menu_playentersound = 1;
        StorePortSettings();
        ApplyConnectSettings();
        if (Starting()) {
          // A new game doesn't connect anywhere: the transport is ready, and the remaining choices
          // are made on the game options screen.
          Menu_OpenGameOptions();
          return;
        }
        LeaveToConnect(MENU_SERIALCONFIG);
        // A direct cable has nobody to dial, so its connect command carries no argument. The modem
        // case passes the phone number in quotes, so that one containing spaces remains a single
        // argument.
        Cbuf_AddText(Direct() ? "connect\n" : Str_Format("connect \"%s\"\n", P.phone));
      }
      return;
  }
  if (P.serial_cursor == 4) Menu_EditText(P.phone, PHONE_SIZE - 1, key);
}

// --- LAN ---------------------------------------------------------------------

void LanKey(int key) {
  switch (key) {
    case K_ESCAPE: Menu_OpenNet(); return;
    case K_UPARROW:
    case K_DOWNARROW: {
      Menu_SoundMove();
      int by = key == K_UPARROW ? -1 : 1;
      // One step is taken first, then more in the same direction while a new game's cursor is on
      // the join-only rows 2 and 3. Down from 1 passes 2 and 3 and lands on 0, and up from 0 lands
      // on 1. Rows 0 and 1 end the loop, so it can't run forever.
      Step(&P.lan_cursor, 4, by);
      while (Starting() && P.lan_cursor >= 2) Step(&P.lan_cursor, 4, by);
      return;
    }
    case K_ENTER:
      // ENTER on the port row does nothing, because the number is already taken over after every
      // key by Menu_LanConfigInput.
      if (P.lan_cursor == 0) return;
      menu_playentersound = 1;
      // Done before the branches below, since searching, browsing, joining and hosting should all
      // find net_port already set.
      ApplyConnectSettings();
      if (P.lan_cursor == 1) {
        if (Starting())
          Menu_OpenGameOptions();
        else
          Menu_OpenSearch();
      } else if (P.lan_cursor == 2) {
        Menu_OpenBrowser();
      } else {
        LeaveToConnect(MENU_LANCONFIG);
        Cbuf_AddText(Str_Format("connect \"%s\"\n", P.join_address));
      }
      return;
  }
  if (P.lan_cursor == 0) {
    // Lets only digits and backspace through to the editor, so the text can't hold a sign or a
    // letter when it is turned into a number.
    if (key == K_BACKSPACE || (key >= '0' && key <= '9'))
      Menu_EditText(P.lan_port_text, PORT_TEXT_SIZE - 1, key);
  } else if (P.lan_cursor == 3) {
    Menu_EditText(P.join_address, ADDRESS_SIZE - 1, key);
  }
}

// --- new game ----------------------------------------------------------------

void Wrap(const char *name, float step, float low, float high) {
  // Past either end the value goes to the other one. For skill, 3 plus 1 gives 4, which becomes 0,
  // and 0 minus 1 becomes 3. Just one of the two tests can apply, because the first one sets v to
  // low, which is not below low.
  float v = Cvar_FloatByName(name) + step;
  if (v > high) v = low;
  if (v < low) v = high;
  Cvar_AssignNumber(name, v);
}

// Changes the option under the cursor by one step in direction d. Row 0, "begin game", has no case
// because the input handler deals with it before calling here. Apart from players, episode and
// level, the options live in console variables.
void AdjustGameOption(int d) {
  game_tables t = Tables();
  switch (P.game_cursor) {
    case 1:
      P.max_players += d;
      // Going above the number of slots the server has doesn't wrap. The value is held at the
      // limit, and the warning box is started with the current time so that Menu_DrawGameOptions
      // can take it down again.
      if (P.max_players > svs.slot_limit) {
        P.max_players = svs.slot_limit;
        P.warning = 1;
        P.warning_start = host_realclock;
      }
      if (P.max_players < 2) P.max_players = 2;
      break;
    // A two-way switch, so the direction is ignored: any nonzero value becomes 0, and 0 becomes 1.
    case 2: Cvar_AssignNumber("coop", Cvar_FloatByName("coop") == 0 ? 1 : 0); break;
    case 3: {
      // The game_drusk modes go up to 6, the others stop at 2. These limits must agree with the
      // names in TeamplayName, which shows "Off" for a value it has no name for.
      float v = Cvar_FloatByName("teamplay") + d, top = game_drusk ? 6 : 2;
      Cvar_AssignNumber("teamplay", v > top ? 0 : v < 0 ? top : v);
      break;
    }
    case 4: Wrap("skill", float(d), 0, 3); break;
    case 5: {
      // Runs in tens from 0, meaning no limit, to 100 and wraps: 100 plus 10 becomes 0, and 0
      // minus 10 becomes 100.
      float v = Cvar_FloatByName("fraglimit") + 10 * d;
      Cvar_AssignNumber("fraglimit", v > 100 ? 0 : v < 0 ? 100 : v);
      break;
    }
    case 6: {
      float v = Cvar_FloatByName("timelimit") + 5 * d;
      Cvar_AssignNumber("timelimit", v > 60 ? 0 : v < 0 ? 60 : v);
      break;
    }
    case 7:
      Step(&P.episode, t.episode_count, d);
      // Without this, a level number from a long episode could point past the end of a shorter
      // one. Level 7 of "The Iron Works" would be outside "The Last Gate", which has a single
      // level.
      P.level = 0;
      break;
    case 8: Step(&P.level, t.episodes[P.episode].level_count, d); break;
  }
}

// Combines the episode's start with the level inside it: episode 2 starts at 9, so level 3 is
// entry 12, "b2m4". The reference points into a constant table and so stays valid after the local
// copy t is gone.
const level_entry &ChosenLevel() {
  game_tables t = Tables();
  return t.levels[t.episodes[P.episode].first_level + P.level];
}

// Modes 1 and 2 have the same names in all games, while 3 to 6 are looked up only for game_drusk.
// A missing variable counts as 0 and reads "Off".
const char *TeamplayName() {
  int v = Cvar_Lookup("teamplay") ? Cvar_Lookup("teamplay")->integer : 0;
  switch (v) {
    case 1: return "No Friendly Fire";
    case 2: return "Friendly Fire";
  }
  if (game_drusk) switch (v) {
      case 3: return "Tag";
      case 4: return "Capture the Flag";
      case 5: return "One Flag CTF";
      case 6: return "Three Team CTF";
    }
  return "Off";
}

// An exchange sort in place: after each pass of i, the smallest remaining name is at i. The
// comparison is by character code, so capitals come before small letters. The entries themselves
// move, so an index taken before sorting may mean another server afterwards.
void SortServers() {
  for (int i = 0; i < found_server_count; i++)
    for (int j = i + 1; j < found_server_count; j++)
      if (std::strcmp(found_servers[j].name, found_servers[i].name) < 0) {
        lanserver swap = found_servers[j];
        found_servers[j] = found_servers[i];
        found_servers[i] = swap;
      }
}
}  // namespace

void Menu_ResetMulti() {
  // Value initialisation zeroes everything, and the lines after it set the fields that must not
  // start at zero.
  P = multi_state{};
  // Row 4 is "Accept Changes", so the setup screen starts on the button and typing doesn't alter a
  // name by accident.
  P.setup_cursor = 4;
  P.lan_cursor = -1;
  P.dialtype = 'T';
}

// --- multiplayer ---------------------------------------------------------------

void Menu_OpenMultiPlayer() { Menu_Enter(MENU_MULTIPLAYER); }

void Menu_DrawMultiPlayer() {
  PutHeader();
  Menu_PutTransPic(72, 32, Draw_CachePic("gfx/mp_menu.lmp"));
  Menu_PutSpinner(54, 32 + P.multi_cursor * 20);
  // Tells the player why ENTER on the first two items has no effect; the test is the same one
  // Menu_MultiPlayerInput makes.
  if (!AnyTransport()) Menu_PutText(52, 148, "No Communications Available");
}

void Menu_MultiPlayerInput(int key) {
  switch (key) {
    case K_ESCAPE: Menu_OpenMain(); break;
    case K_DOWNARROW:
      Menu_SoundMove();
      Step(&P.multi_cursor, 3, 1);
      break;
    case K_UPARROW:
      Menu_SoundMove();
      Step(&P.multi_cursor, 3, -1);
      break;
    case K_ENTER:
      menu_playentersound = 1;
      // Player setup needs no network, so it opens even when no transport is available. Joining
      // and hosting do need one.
      if (P.multi_cursor == 2)
        Menu_OpenSetup();
      else if (AnyTransport())
        Menu_OpenNet();
      break;
  }
}

// --- setup ---------------------------------------------------------------------

void Menu_OpenSetup() {
  Menu_Enter(MENU_SETUP);
  Str_AssignBounded(P.setup_name, Cvar_TextByName("_cl_name"), sizeof P.setup_name);
  Str_AssignBounded(P.setup_hostname, Cvar_TextByName("hostname"), sizeof P.setup_hostname);
  cvar *color = Cvar_Lookup("_cl_color");
  int c = color ? color->integer : 0;
  // The colour variable packs the shirt in the high four bits and the pants in the low four. A
  // value of 77 gives shirt 4 and pants 13, since 4 * 16 + 13 = 77.
  P.setup_top = P.setup_old_top = c >> 4;
  P.setup_bottom = P.setup_old_bottom = c & 15;
}

void Menu_DrawSetup() {
  PutHeader();
  Menu_PutText(64, 40, "Hostname");
  Menu_PutTextBox(160, 32, 16, 1);
  Menu_PutText(168, 40, P.setup_hostname);
  Menu_PutText(64, 56, "Your name");
  Menu_PutTextBox(160, 48, 16, 1);
  Menu_PutText(168, 56, P.setup_name);
  Menu_PutText(64, 80, "Shirt color");
  Menu_PutText(64, 104, "Pants color");
  Menu_PutTextBox(64, 132, 14, 1);
  Menu_PutText(72, 140, "Accept Changes");
  Menu_PutTransPic(160, 64, Draw_CachePic("gfx/bigbox.lmp"));
  const pic *player = Draw_CachePic("gfx/menuplyr.lmp");
  // A colour number selects a row of 16 palette entries, so it is multiplied by 16 to get the
  // row's first entry: colour 4 starts at 64. This previews the choice before it is accepted.
  Menu_BuildTranslation(P.setup_top * 16, P.setup_bottom * 16);
  Menu_PutTransPicRemap(172, 72, player);
  Menu_PutChar(56, kSetupRows[P.setup_cursor], Menu_ItemCursor());
  if (P.setup_cursor == 0)
    Menu_PutChar(168 + 8 * int(std::strlen(P.setup_hostname)), kSetupRows[0], Menu_TextCursor());
  if (P.setup_cursor == 1)
    Menu_PutChar(168 + 8 * int(std::strlen(P.setup_name)), kSetupRows[1], Menu_TextCursor());
}

void Menu_SetupInput(int key) {
  // Steps the colour under the cursor through 0 to 13, wrapping at both ends. Anything but row 2
  // is taken as the pants colour, so the callers check for rows 2 and 3 first.
  auto change = [](int d) {
    int &colour = P.setup_cursor == 2 ? P.setup_top : P.setup_bottom;
    Menu_SoundChange();
    colour += d;
    if (colour > 13) colour = 0;
    if (colour < 0) colour = 13;
  };
  switch (key) {
    case K_ESCAPE: Menu_OpenMultiPlayer(); return;
    case K_UPARROW:
      Menu_SoundMove();
      Step(&P.setup_cursor, 5, -1);
      return;
    case K_DOWNARROW:
      Menu_SoundMove();
      Step(&P.setup_cursor, 5, 1);
      return;
    case K_LEFTARROW:
      if (P.setup_cursor == 2 || P.setup_cursor == 3) change(-1);
      return;
    case K_RIGHTARROW:
      if (P.setup_cursor == 2 || P.setup_cursor == 3) change(1);
      return;
    case K_ENTER:
      if (P.setup_cursor == 2 || P.setup_cursor == 3) change(1);
      // On the other rows ENTER stops here, so nothing is applied until the cursor is on "Accept
      // Changes".
      if (P.setup_cursor != 4) return;
      // Each setting is sent only if it differs from the current one, so accepting an untouched
      // screen issues no commands.
      if (std::strcmp(P.setup_name, Cvar_TextByName("_cl_name")) != 0)
        Cbuf_AddText(Str_Format("name \"%s\"\n", P.setup_name));
      if (std::strcmp(P.setup_hostname, Cvar_TextByName("hostname")) != 0)
        Cvar_Assign("hostname", P.setup_hostname);
      if (P.setup_top != P.setup_old_top || P.setup_bottom != P.setup_old_bottom)
        Cbuf_AddText(Str_Format("color %i %i\n", P.setup_top, P.setup_bottom));
      menu_playentersound = 1;
      Menu_OpenMultiPlayer();
      return;
  }
  if (P.setup_cursor == 0) Menu_EditText(P.setup_hostname, NAME_SIZE - 1, key);
  if (P.setup_cursor == 1) Menu_EditText(P.setup_name, NAME_SIZE - 1, key);
}

// --- network choice --------------------------------------------------------------

void Menu_OpenNet() {
  Menu_Enter(MENU_NET);
  if (P.net_cursor >= NET_ITEMS) P.net_cursor = 0;
  // Steps back one and then simulates a down key, which lands on the same item if it is available
  // and otherwise on the next one that is. With the cursor at 2 it goes to 1 and back to 2; from 0
  // it passes through -1.
  P.net_cursor--;
  Menu_NetInput(K_DOWNARROW);
}

void Menu_DrawNet() {
  PutHeader();
  const char *pictures[NET_ITEMS][2] = {{"gfx/netmen1.lmp", "gfx/dim_modm.lmp"},
                                        {"gfx/netmen2.lmp", "gfx/dim_drct.lmp"},
                                        {"gfx/netmen3.lmp", "gfx/dim_ipx.lmp"},
                                        {"gfx/netmen4.lmp", "gfx/dim_tcp.lmp"}};
  for (int i = 0; i < NET_ITEMS; i++)
    Menu_PutTransPic(72, 32 + 19 * i, Draw_CachePic(pictures[i][Available(i) ? 0 : 1]));
  Menu_PutTextBox(56, 134, 24, 4);
  // net_cursor is checked before it is used as an index, with item 0 as the fallback for the help
  // text and the spinner.
  int item = P.net_cursor >= 0 && P.net_cursor < NET_ITEMS ? P.net_cursor : 0;
  for (int i = 0; i < 4; i++) Menu_PutAltText(64, 142 + 8 * i, kNetHelp[item][i]);
  Menu_PutSpinner(54, 32 + item * 20);
}

void Menu_NetInput(int key) {
  // Arrows pass over the unavailable transports; with none available the
  // cursor stays where the last step left it.
  for (int tries = 0; tries < NET_ITEMS; tries++) {
    switch (key) {
      case K_ESCAPE: Menu_OpenMultiPlayer(); return;
      case K_DOWNARROW:
        Menu_SoundMove();
        Step(&P.net_cursor, NET_ITEMS, 1);
        break;
      case K_UPARROW:
        Menu_SoundMove();
        Step(&P.net_cursor, NET_ITEMS, -1);
        break;
      case K_ENTER:
        menu_playentersound = 1;
        // Works because modem and direct are the two lowest item numbers; IPX and TCP/IP share the
        // LAN screen.
        if (P.net_cursor <= ITEM_DIRECT)
          Menu_OpenSerialConfig();
        else
          Menu_OpenLanConfig();
        return;
      default: return;
    }
    if (Available(P.net_cursor)) return;
  }
}

// --- serial and modem ---------------------------------------------------------------

void Menu_OpenSerialConfig() {
  Menu_Enter(MENU_SERIALCONFIG);
  // Starts on the most likely next step: the phone number when dialling out by modem, otherwise
  // the button in row 5, since no number is needed there.
  P.serial_cursor = Starting() || Direct() ? 5 : 4;
  int base = 0, irq = 0, baud = 0, use_modem = 0;
  Com_GetPortSettings(0, &base, &irq, &baud, &use_modem);
  // 0 marks "not found" during the search. A base address outside kComBases then falls back to
  // COM1 with IRQ 4, replacing the driver's IRQ as well, so that the pair shown fits together.
  P.serial_com = 0;
  for (int i = 0; i < 4; i++)
    if (kComBases[i] == base) P.serial_com = i + 1;
  P.serial_irq = irq;
  if (!P.serial_com) {
    P.serial_com = 1;
    P.serial_irq = 4;
  }
  // Preset to 57600, which remains if the driver's rate isn't in kBauds.
  P.serial_baud = 5;
  for (int i = 0; i < 6; i++)
    if (kBauds[i] == baud) P.serial_baud = i;
  menu_return_reason[0] = 0;
  menu_return_on_error = 0;
}

void Menu_DrawSerialConfig() {
  int t = PutHeader();
  PutScreenTitle(t, Direct() ? "Direct Connect" : "Modem");
  Menu_PutText(t + 8, 48, "Port");
  Menu_PutTextBox(160, 40, 4, 1);
  Menu_PutText(168, 48, Str_Format("COM%u", unsigned(P.serial_com)));
  Menu_PutText(t + 8, 64, "IRQ");
  Menu_PutTextBox(160, 56, 1, 1);
  Menu_PutText(168, 64, Str_Format("%u", unsigned(P.serial_irq)));
  Menu_PutText(t + 8, 80, "Baud");
  Menu_PutTextBox(160, 72, 5, 1);
  Menu_PutText(168, 80, Str_Format("%u", unsigned(kBauds[P.serial_baud])));
  if (Modem()) {
    Menu_PutText(t + 8, 96, "Modem Setup...");
    // A new game waits for a call instead of making one, so the phone number is left out.
    // Menu_SerialConfigInput keeps the cursor off that row too.
    if (!Starting()) {
      Menu_PutText(t + 8, 112, "Phone number");
      Menu_PutTextBox(160, 104, 16, 1);
      Menu_PutText(168, 112, P.phone);
    }
  }
  Menu_PutTextBox(t + 8, 124, Starting() ? 2 : 7, 1);
  Menu_PutText(t + 16, 132, Starting() ? "OK" : "Connect");
  Menu_PutChar(t, kSerialRows[P.serial_cursor], Menu_ItemCursor());
  if (P.serial_cursor == 4)
    Menu_PutChar(168 + 8 * int(std::strlen(P.phone)), kSerialRows[4], Menu_TextCursor());
  PutReason(t + 8);
}

// Lets SerialKey act first and then moves the cursor off rows that aren't shown. With a direct
// connection, down from 2 reaches 3 and is sent on to 5, while up from 5 reaches 4 and is sent
// back to 2.
void Menu_SerialConfigInput(int key) {
  SerialKey(key);
  // SerialKey may have opened another screen or closed the menu. The cursor then no longer belongs
  // to this screen's navigation and is left alone.
  if (menu_screen != MENU_SERIALCONFIG) return;
  // Rows the transport has no use for are passed over.
  if (Direct() && (P.serial_cursor == 3 || P.serial_cursor == 4))
    P.serial_cursor = key == K_UPARROW ? 2 : 5;
  // A new game by modem keeps "Modem Setup..." but not the phone number: up from 5 goes to 3, and
  // down from 3 goes to 5.
  if (Modem() && Starting() && P.serial_cursor == 4) P.serial_cursor = key == K_UPARROW ? 3 : 5;
}

void Menu_OpenModemConfig() {
  Menu_Enter(MENU_MODEMCONFIG);
  char dialtype = 'T', clear[COM_CLEAR_SIZE] = "", init[COM_STARTUP_SIZE] = "",
       hangup[COM_SHUTDOWN_SIZE] = "";
  // The driver's strings are read into buffers of its own sizes first and then copied into the
  // fields with the fields' own limits.
  Com_GetModemSettings(0, &dialtype, clear, init, hangup);
  P.dialtype = dialtype;
  Str_AssignBounded(P.modem_clear, clear, sizeof P.modem_clear);
  Str_AssignBounded(P.modem_init, init, sizeof P.modem_init);
  Str_AssignBounded(P.modem_hangup, hangup, sizeof P.modem_hangup);
}

void Menu_DrawModemConfig() {
  int t = PutHeader();
  Menu_PutText(t + 8, 40, P.dialtype == 'P' ? "Pulse Dialing" : "Touch Tone Dialing");
  Menu_PutText(t + 8, 56, "Clear");
  Menu_PutTextBox(t + 8, 60, 16, 1);
  Menu_PutText(t + 16, 68, P.modem_clear);
  Menu_PutText(t + 8, 88, "Init");
  Menu_PutTextBox(t + 8, 92, 30, 1);
  Menu_PutText(t + 16, 100, P.modem_init);
  Menu_PutText(t + 8, 120, "Hangup");
  Menu_PutTextBox(t + 8, 124, 16, 1);
  Menu_PutText(t + 16, 132, P.modem_hangup);
  Menu_PutTextBox(t + 8, 148, 2, 1);
  Menu_PutText(t + 16, 156, "OK");
  Menu_PutChar(t, kModemRows[P.modem_cursor], Menu_ItemCursor());
  const char *fields[3] = {P.modem_clear, P.modem_init, P.modem_hangup};
  // Only the three text rows have a text cursor. The input line is 12 below its label: "Init" has
  // its label at 88 and its text at 100.
  if (P.modem_cursor >= 1 && P.modem_cursor <= 3)
    Menu_PutChar(t + 16 + 8 * int(std::strlen(fields[P.modem_cursor - 1])),
                 kModemRows[P.modem_cursor] + 12, Menu_TextCursor());
}

void Menu_ModemConfigInput(int key) {
  switch (key) {
    // Leaves without storing anything. The next opening reads the driver's settings again, so the
    // edits are dropped.
    case K_ESCAPE: Menu_OpenSerialConfig(); return;
    case K_UPARROW:
      Menu_SoundMove();
      Step(&P.modem_cursor, 5, -1);
      return;
    case K_DOWNARROW:
      Menu_SoundMove();
      Step(&P.modem_cursor, 5, 1);
      return;
    case K_LEFTARROW:
    case K_RIGHTARROW:
      if (P.modem_cursor == 0) {
        P.dialtype = P.dialtype == 'P' ? 'T' : 'P';
        Menu_SoundChange();
      }
      return;
    case K_ENTER:
      if (P.modem_cursor == 0) {
        P.dialtype = P.dialtype == 'P' ? 'T' : 'P';
        menu_playentersound = 1;
      } else if (P.modem_cursor == 4) {
        // The strings and the dial type reach the driver here and nowhere else, when OK is chosen.
        // The driver takes the dial type as text, hence the one-character format.
        Com_SetModemSettings(0, Str_Format("%c", P.dialtype), P.modem_clear, P.modem_init,
                             P.modem_hangup);
        menu_playentersound = 1;
        Menu_OpenSerialConfig();
      }
      return;
  }
  if (P.modem_cursor == 1) Menu_EditText(P.modem_clear, NAME_SIZE - 1, key);
  if (P.modem_cursor == 2) Menu_EditText(P.modem_init, INIT_SIZE - 1, key);
  if (P.modem_cursor == 3) Menu_EditText(P.modem_hangup, NAME_SIZE - 1, key);
}

// --- LAN -------------------------------------------------------------------------

void Menu_OpenLanConfig() {
  Menu_Enter(MENU_LANCONFIG);
  // On the first visit, joining over TCP/IP starts at the browser in row 2 and everything else at
  // row 1. On later visits the old row is kept, unless it is a join-only row and a new game is
  // being started.
  if (P.lan_cursor == -1)
    P.lan_cursor = !Starting() && P.net_cursor == ITEM_TCPIP ? 2 : 1;
  else if (Starting() && (P.lan_cursor == 2 || P.lan_cursor == 3))
    P.lan_cursor = 1;
  // Each opening starts again from the default port, so a number typed on an earlier visit isn't
  // carried over.
  P.lan_port = net_default_port;
  Com_sprintf(P.lan_port_text, sizeof P.lan_port_text, "%u", unsigned(P.lan_port));
  menu_return_reason[0] = 0;
  menu_return_on_error = 0;
}

void Menu_DrawLanConfig() {
  int t = PutHeader();
  bool ipx = P.net_cursor == ITEM_IPX;
  PutScreenTitle(t, ipx ? "IPX" : "TCP/IP");
  Menu_PutText(t + 8, 52, "Address:");
  Menu_PutText(t + 80, 52, ipx ? net_ipx_address_text : net_tcpip_address_text);
  Menu_PutText(t + 8, 72, "Port");
  Menu_PutTextBox(t + 72, 64, 6, 1);
  Menu_PutText(t + 80, 72, P.lan_port_text);
  if (Starting()) {
    Menu_PutTextBox(t + 8, 84, 2, 1);
    Menu_PutText(t + 16, 92, "OK");
  } else {
    Menu_PutText(t + 8, 92, "Search for local games...");
    Menu_PutText(t + 8, 100, "Search Gamespy...");
    Menu_PutText(t + 8, 116, "Join game at:");
    Menu_PutTextBox(t + 16, 124, 22, 1);
    Menu_PutText(t + 24, 132, P.join_address);
  }
  Menu_PutChar(t, kLanRows[P.lan_cursor], Menu_ItemCursor());
  if (P.lan_cursor == 0)
    Menu_PutChar(t + 80 + 8 * int(std::strlen(P.lan_port_text)), 72, Menu_TextCursor());
  if (P.lan_cursor == 3)
    Menu_PutChar(t + 24 + 8 * int(std::strlen(P.join_address)), 132, Menu_TextCursor());
  PutReason(t + 8);
}

void Menu_LanConfigInput(int key) {
  LanKey(key);
  // A port above 65535 is refused: the text shows the previous port again.
  int typed = Str_ToInt(P.lan_port_text);
  // Runs after every key, so P.lan_port is up to date by the time ENTER is pressed. A text of
  // 65536 leaves the old number in place, and the line below writes it back into the field.
  if (typed <= 65535) P.lan_port = typed;
  Com_sprintf(P.lan_port_text, sizeof P.lan_port_text, "%u", unsigned(P.lan_port));
}

// --- new game ----------------------------------------------------------------------

void Menu_OpenGameOptions() {
  Menu_Enter(MENU_GAMEOPTIONS);
  // The first visit takes the server's current size. If that is under 2, as in a single-player
  // game, the full slot limit is proposed: 1 with a limit of 4 gives 4. Later visits keep the
  // player's choice.
  if (P.max_players == 0) P.max_players = svs.maxclients;
  if (P.max_players < 2) P.max_players = svs.slot_limit;
}

void Menu_DrawGameOptions() {
  PutHeader();
  Menu_PutTextBox(152, 32, 10, 1);
  Menu_PutText(160, 40, "begin game");
  auto row = [](int y, const char *label, const char *value) {
    Menu_PutAltText(0, y, label);
    Menu_PutText(160, y, value);
  };
  row(56, "      Max players", Str_Format("%i", P.max_players));
  row(64, "        Game Type", Cvar_FloatByName("coop") != 0 ? "Cooperative" : "Deathmatch");
  row(72, "        Teamplay", TeamplayName());
  float skill = Cvar_FloatByName("skill");
  row(80, "            Skill", skill == 0   ? "Easy difficulty"
                               : skill == 1 ? "Normal difficulty"
                               : skill == 2 ? "Hard difficulty"
                                            : "Nightmare difficulty");
  int frags = Cvar_Lookup("fraglimit") ? Cvar_Lookup("fraglimit")->integer : 0;
  row(88, "       Frag Limit", frags ? Str_Format("%i frags", frags) : "none");
  int minutes = Cvar_Lookup("timelimit") ? Cvar_Lookup("timelimit")->integer : 0;
  row(96, "       Time Limit", minutes ? Str_Format("%i minutes", minutes) : "none");
  row(112, "         Episode", Tables().episodes[P.episode].title);
  row(120, "           Level", ChosenLevel().title);
  Menu_PutText(160, 128, ChosenLevel().map);
  Menu_PutChar(144, kGameRows[P.game_cursor], Menu_ItemCursor());
  // The warning goes away by itself five seconds after the limit was last hit. The time is checked
  // while drawing, so no key press is needed.
  if (P.warning && host_realclock - P.warning_start >= 5) P.warning = 0;
  if (P.warning) {
    Menu_PutTextBox(56, 138, 24, 4);
    for (int i = 0; i < 4; i++) Menu_PutText(64, 146 + 8 * i, kMaxPlayersWarning[i]);
  }
}

void Menu_GameOptionsInput(int key) {
  switch (key) {
    case K_ESCAPE: Menu_OpenNet(); break;
    case K_UPARROW:
      Menu_SoundMove();
      Step(&P.game_cursor, 9, -1);
      break;
    case K_DOWNARROW:
      Menu_SoundMove();
      Step(&P.game_cursor, 9, 1);
      break;
    case K_LEFTARROW:
    case K_RIGHTARROW:
      if (P.game_cursor == 0) break;
      Menu_SoundChange();
      AdjustGameOption(key == K_LEFTARROW ? -1 : 1);
      break;
    case K_ENTER:
      Menu_SoundChoose();
      if (P.game_cursor != 0) {
        AdjustGameOption(1);
        break;
      }
      // The queued commands run in the order they are added: a running game is ended first, then
      // listening is switched off and the player count set, and the map that starts the server
      // comes last.
      if (sv.active) Cbuf_AddText("disconnect\n");
      Cbuf_AddText("listen 0\n");
      Cbuf_AddText(Str_Format("maxplayers %u\n", unsigned(P.max_players)));
      SCR_LoadingBegin();
      Cbuf_AddText(Str_Format("map %s\n", ChosenLevel().map));
      break;
  }
}

// --- search and server list -----------------------------------------------------------

void Menu_OpenSearch() {
  key_dest = key_menu;
  menu_screen = MENU_SEARCH;
  net_search_silent = 1;
  net_search_include_local = 0;
  P.search_complete = 0;
  NET_SearchServers_f();
}

void Menu_DrawSearch() {
  Menu_PutTitle("gfx/p_multi.lmp");
  Menu_PutTextBox(108, 32, 12, 1);
  Menu_PutText(116, 40, "Searching...");
  if (net_search_in_progress) {
    // The menu's drawing keeps the search moving: each frame runs the network's scheduled work
    // until the search reports its end.
    NET_RunScheduled();
    return;
  }
  if (!P.search_complete) {
    P.search_complete = 1;
    P.search_time = host_realclock;
  }
  // With results the list opens at once. With none, the message stays for three seconds from the
  // recorded end of the search, then the LAN screen returns.
  if (found_server_count) {
    Menu_OpenServerList();
    return;
  }
  Menu_PutText(72, 64, "No Brelk servers found");
  if (host_realclock - P.search_time >= 3) Menu_OpenLanConfig();
}

void Menu_OpenServerList() {
  Menu_Enter(MENU_SERVERLIST);
  menu_return_reason[0] = 0;
  menu_return_on_error = 0;
  P.list_cursor = 0;
  P.list_sorted = 0;
}

void Menu_DrawServerList() {
  // Sorting waits for the first draw and happens once per opening, so the order can't change under
  // the cursor from frame to frame.
  if (!P.list_sorted) {
    SortServers();
    P.list_sorted = 1;
  }
  Menu_PutTitle("gfx/p_multi.lmp");
  for (int i = 0; i < found_server_count; i++) {
    const lanserver &s = found_servers[i];
    // Names are cut or padded to 15 characters so the columns line up. A full line is 37
    // characters, ending at 16 + 37 * 8 = 312. The player counts are left out when the server's
    // maximum is 0.
    const char *line = s.max_users
                           ? Str_Format("%-15.15s %-15.15s %2u/%2u", s.name, s.map,
                                        unsigned(s.users), unsigned(s.max_users))
                           : Str_Format("%-15.15s %-15.15s", s.name, s.map);
    Menu_PutAltText(16, 32 + 8 * i, line);
  }
  Menu_PutChar(0, 32 + 8 * P.list_cursor, Menu_ItemCursor());
  if (menu_return_reason[0]) Menu_PutText(16, 148, menu_return_reason);
}

void Menu_ServerListInput(int key) {
  // Step needs a count of at least 1. With an empty list this keeps the cursor at 0 instead of
  // letting it go to -1.
  int count = found_server_count > 0 ? found_server_count : 1;
  switch (key) {
    case K_ESCAPE: Menu_OpenLanConfig(); break;
    case K_SPACE: Menu_OpenSearch(); break;
    case K_UPARROW:
    case K_LEFTARROW:
      Menu_SoundMove();
      Step(&P.list_cursor, count, -1);
      break;
    case K_DOWNARROW:
    case K_RIGHTARROW:
      Menu_SoundMove();
      Step(&P.list_cursor, count, 1);
      break;
    case K_ENTER:
      // With an empty list the cursor is 0 and so is the count, which makes ENTER do nothing
      // rather than read an entry that doesn't exist.
      if (P.list_cursor >= found_server_count) break;
      Menu_SoundChoose();
      LeaveToConnect(MENU_SERVERLIST);
      P.list_sorted = 0;
      Cbuf_AddText(Str_Format("connect \"%s\"\n", found_servers[P.list_cursor].connect_name));
      break;
  }
}
