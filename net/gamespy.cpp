// Server browser commands: slist2 starts a master-server query, the frame
// step drives it, the list callback prints the servers that answer and
// fills the result tables, srelist prints the tables again and gspystop
// aborts.
#include "net/gamespy.h"

#include <cstring>

#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "net/listquery.h"
#include "render_sw/screen.h"
#include "sound/sound.h"

// Runs at most one server-list query at a time; gamespy_query is non-null for as long as it lives.
// Gamespy_Query_f clears the tables and starts the query, Gamespy_Frame pumps it, and
// ServerListCollect takes the answers and fills both tables when the list goes idle. A later frame
// step reports the totals, destroys the query and sets the pointer back to null, which is what
// lets the next query start.
listquery *gamespy_query;
int32_t gamespy_progress;
browserentry browser_populated[BROWSER_ROWS];
browserentry browser_empty[BROWSER_ROWS];
int32_t gamespy_populated;

namespace {

enum { MODE_NONE = 0, MODE_POPULATED = 1, MODE_ALL = 2 };

// Decides what is printed while answers arrive; FillTables fills both tables in either mode.
int32_t query_mode;
int32_t start_seconds;
int32_t server_count;  // the list's size when the query ended

bool MenuHasKeyboard() { return key_dest == key_menu; }

void ClearTables() {
  std::memset(browser_populated, 0, sizeof browser_populated);
  std::memset(browser_empty, 0, sizeof browser_empty);
}

void PrintError(int code) {
  if (code) Con_PlainMessage("GameSpy Error: %s.\n", ServerListErrorText(code));
}

struct server_view {
  const char *hostname, *map;
  int players, maxplayers;
};

// A server that lacks a key gets the fallback given here. FillTables compares the hostname with
// the same "(NONE)" text, so the two spellings must stay equal.
server_view View(listedserver *server) {
  return {ServerFetchString(server, "hostname", "(NONE)"), ServerFetchString(server, "map", "(NO MAP)"),
          ServerFetchInt(server, "numplayers", 0), ServerFetchInt(server, "maxclients", 0)};
}

void Fill(browserentry *row, listedserver *server) {
  server_view v = View(server);
  Str_AssignBounded(row->address, server->address, sizeof row->address);
  row->port = server->port;
  row->ping = server->ping;
  Str_AssignBounded(row->hostname, v.hostname, sizeof row->hostname);
  row->players = v.players;
  row->maxplayers = v.maxplayers;
  Str_AssignBounded(row->map, v.map, sizeof row->map);
}

// The ended query's servers, by ping, into the two tables.
void FillTables(listquery *list) {
  // Sorting has to come first: both loops take servers in list order and stop after 400, so the
  // order decides which ones are kept.
  ServerListOrderBy(list, "ping");
  int size = ServerListSize(list);
  for (int i = 0; i < size && i < BROWSER_ROWS; i++) {
    listedserver *server = ServerListServerAt(list, i);
    // Populated rows are packed without gaps. The index starts at the 0 set by Gamespy_Query_f and
    // grows at most once per pass, so it stays within the table.
    if (View(server).players > 0) Fill(&browser_populated[gamespy_populated++], server);
  }
  for (int i = 0; i < size && i < BROWSER_ROWS; i++) {
    listedserver *server = ServerListServerAt(list, i);
    server_view v = View(server);
    // The row is the list position, which leaves gaps: with player counts 3, 0, 2, 0 the empty
    // servers land in rows 1 and 3. A server that gave no hostname is left out.
    if (v.players == 0 && std::strcmp(v.hostname, "(NONE)") != 0) Fill(&browser_empty[i], server);
  }
  server_count = size;
}

void ServerListCollect(listquery *list, int message, void *, listedserver *server, int percent) {
  if (message == SL_MSG_SERVER && server) {
    server_view v = View(server);
    if (!MenuHasKeyboard()) {
      if (v.players > 0 || query_mode == MODE_ALL)
        Con_PlainMessage("%s:%d [%d] %s %d/%d %s\n", server->address, server->port, server->ping,
                         v.hostname, v.players, v.maxplayers, v.map);
    }
    // A percent of 0 leaves the last progress value standing.
    if (percent) gamespy_progress = percent;
  } else if (message == SL_MSG_STATE && ServerListCurrentState(list) == SL_STATE_IDLE) {
    FillTables(list);
  }
}

void PrintRow(int number, const browserentry &row) {
  Con_PlainMessage("%02d:  %s:%d [%d] %s %d/%d %s\n", number, row.address, row.port, row.ping,
                   row.hostname, row.players, row.maxplayers, row.map);
}

}  // namespace

void Gamespy_Startup() {
  ClearTables();
  gamespy_populated = 0;
  int refused = 0;
  const char *key = ServerListKeySetting(&refused);
  if (refused)
    Con_PlainMessage("STANDIN_MASTER_KEY is not six printable characters; the built-in key is used.\n");
  cvar *v = Cvar_Declare("cl_master_server_key", key, CVF_WRITEPROTECTED);
  if (v) v->description = "The GameSpy master server's secret key (set from STANDIN_MASTER_KEY).";
}

void Gamespy_Query_f() {
  if (gamespy_query) {
    Con_PlainMessage("Error: Already querying the GameSpy Master!\n");
    return;
  }
  gamespy_populated = 0;
  ClearTables();
  const char *key = Cvar_TextByName("cl_master_server_key");
  if (!*key) key = ServerListKeySetting(nullptr);
  // The two tests before the question mark belong together: an argument selects all servers, but
  // not while the menu has the keyboard.
  query_mode = Cmd_ArgCount() < 2 || MenuHasKeyboard() ? MODE_POPULATED : MODE_ALL;
  Con_PlainMessage(query_mode == MODE_POPULATED
                       ? "Grabbing populated server list from GameSpy master. . .\n"
                       : "Grabbing all servers from GameSpy master. . .\n");
  gamespy_progress = 0;
  // Whole seconds are kept and later subtracted, so a query from 1999 ms to 2000 ms is reported as
  // 1 second.
  start_seconds = GsMilliseconds() / 1000;
  server_count = 0;
  SCR_ComposeFrame();
  cvar *queries = Cvar_Lookup("cl_master_server_queries");
  int concurrent = queries ? queries->integer : 0;
  // A missing cvar counts as 0 and becomes 5; a value of 250 becomes 100.
  concurrent = concurrent < 5 ? 5 : concurrent > 100 ? 100 : concurrent;
#if ENGINE_BVDOS
  static const char game[] = "brelkvale";
#else
  static const char game[] = "brelk1";
#endif
  gamespy_query = ServerListNew(game, game, key, concurrent, ServerListCollect, 0, nullptr);
  PrintError(ServerListUpdate(gamespy_query, 1));
}

void Gamespy_Frame() {
  if (!gamespy_query) return;
  if (ServerListCurrentState(gamespy_query) != SL_STATE_IDLE || query_mode == MODE_NONE) {
    PrintError(ServerListThink(gamespy_query));
    return;
  }
  if (MenuHasKeyboard())
    Menu_BrowserListChanged();
  else
    Con_PlainMessage("Found %i active servers out of %i in %i seconds.\n", gamespy_populated,
                     server_count, GsMilliseconds() / 1000 - start_seconds);
  query_mode = MODE_NONE;
  gamespy_progress = 0;
  ServerListReset(gamespy_query);
  ServerListDestroy(gamespy_query);
  gamespy_query = nullptr;
}

void Gamespy_Stop_f() {
  if (!gamespy_query) return;
  Con_PlainMessage("Server scan aborted!\n");
  S_BrowserSound("gamespy/abort.wav");
  // The pointer stays set here; Gamespy_Frame releases the query once its state is idle.
  ServerListStop(gamespy_query);
}

void Gamespy_Relist_f() {
  int number = 0;
  // Populated rows have no gaps, so the first blank address ends the table.
  for (int i = 0; i < BROWSER_ROWS && browser_populated[i].address[0]; i++)
    if (browser_populated[i].players > 0) PrintRow(++number, browser_populated[i]);
  if (Cmd_ArgCount() < 2) return;
  // This table has gaps, so every row is visited; the numbering runs on from the populated
  // servers.
  for (int j = 0; j < BROWSER_ROWS; j++)
    if (browser_empty[j].address[0]) PrintRow(++number, browser_empty[j]);
}
