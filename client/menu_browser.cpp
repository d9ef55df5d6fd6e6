// The server browser: the result tables of the last master-server query
// as pages of one-line entries, each with the connect command it queues,
// and the keys that page through them, query again and connect.
#include <cstdio>
#include <cstring>

#include "client/menu_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/keys.h"
#include "net/gamespy.h"
#include "net/listquery.h"
#include "render_sw/draw.h"
#include "render_sw/vid.h"

namespace {
// The two sizes count the terminating zero; NAME_CUT counts the characters of a host name kept in
// low modes.
enum { LINE_SIZE = 80, COMMAND_SIZE = 128, NAME_CUT = 19 };

const char kNoServer[] = "<no server>";

// Drawing and keys share this state: the draw functions set last_page and cut_item, which the key
// handling then relies on. The line and command at one index belong to the same server, and only
// indexes below line_count hold one.
struct browser_state {
  char lines[BROWSER_ROWS][LINE_SIZE];
  char commands[BROWSER_ROWS][COMMAND_SIZE];
  int line_count;
  int cursor, page, last_page, first_line;
  int cut_item;  // the "<Previous Page>" item of a page cut short, else 0
  int rebuild;
};
browser_state B{{}, {}, 0, 0, 0, 0, 0, 0, 1};

// Slots that get no server keep this placeholder and an empty command, and Menu_BrowserRunLine
// refuses both.
void ClearLines() {
  for (int i = 0; i < BROWSER_ROWS; i++) {
    Str_AssignBounded(B.lines[i], kNoServer, LINE_SIZE);
    B.commands[i][0] = 0;
  }
}

// Only a strict dotted IPv4 address with a port of 1..65535 becomes a
// command: the text goes into the command buffer as it stands.
bool Connectable(const browserentry &row) {
  return ServerListAddressValid(row.address, int(strnlen(row.address, sizeof row.address))) &&
         row.port >= 1 && row.port <= 65535;
}

// The caller makes sure that line_count is below BROWSER_ROWS. A rejected row uses up no slot, so
// the lines stay contiguous.
void AddLine(const browserentry &row) {
  if (!Connectable(row)) return;
  char *line = B.lines[B.line_count];
  // Up to height 300 a 25-character name shows as its first 19 characters and "..."; taller modes
  // print it whole, bounded by the line buffer.
  if (vid.height > 300) {
    std::snprintf(line, LINE_SIZE, "%s [%d] %d/%d", row.hostname, row.ping, row.players, row.maxplayers);
  } else {
    size_t length = strnlen(row.hostname, sizeof row.hostname);
    std::snprintf(line, LINE_SIZE, "%.*s%s [%d] %d/%d", NAME_CUT, row.hostname, length > NAME_CUT ? "..." : "",
                  row.ping, row.players, row.maxplayers);
  }
  std::snprintf(B.commands[B.line_count], COMMAND_SIZE, "connect %s:%d", row.address, int(row.port));
  B.line_count++;
}

void DrawHeader() {
  Menu_PutTitle("gfx/p_multi.lmp");
  Menu_PutAltText(40, 32, "Query Server List");
  Menu_PutChar(30, 32 + 8 * B.cursor, Menu_ItemCursor());
}

void Rebuild() {
  if (!B.rebuild) return;
  ClearLines();
  B.cursor = 0;
  B.rebuild = 0;
  Menu_BuildServerLines();
}

// Also draws page 0 when paging back reaches it, then without "<Previous Page>".
void DrawLaterPage() {
  int rows = Menu_BrowserRowsPerPage();
  DrawHeader();
  int i = 0;
  bool cut = false;
  for (; i < rows; i++) {
    if (B.first_line + i >= BROWSER_ROWS) {
      // Item 0 is the query line, so the item after i drawn lines is i + 1: with 4 lines left,
      // "<Previous Page>" is item 5 at y 72, where the cursor's 32 + 8 * 5 also lands.
      B.cut_item = i + 1;
      cut = true;
      break;
    }
    Menu_PutText(40, 40 + 8 * i, B.lines[B.first_line + i]);
  }
  if (B.first_line != 0) Menu_PutText(40, 40 + 8 * i, "<Previous Page>");
  if (!cut) {
    Menu_PutText(40, 48 + 8 * rows, "<Next Page>");
    B.cut_item = 0;
  }
}

// On a full page items 1..rows are servers, rows + 1 is the previous page and rows + 2 the next. A
// cut page ends at cut_item and has no next page.
void Choose(int item, int rows) {
  if (item == 0) {
    Menu_BrowserQuery();
  } else if (B.cut_item > 0 ? item == B.cut_item : item == rows + 1) {
    Menu_BrowserPrevPage();
  } else if (B.cut_item == 0 && item == rows + 2) {
    Menu_BrowserNextPage();
  } else {
    Menu_BrowserRunLine(item - 1);
  }
}

}  // namespace

// The last item sits at 48 + 8 * rows: 18 rows put it at y 192, the last text line of a 200-line
// mode.
int Menu_BrowserRowsPerPage() {
  int h = vid.height;
  return h <= 240 ? 18 : h <= 300 ? 21 : h <= 400 ? 25 : h <= 480 ? 30 : h <= 800 ? 36 : 38;
}

// Servers with players come first. The populated table ends at its first empty host name, while
// gaps in the other table are skipped.
void Menu_BuildServerLines() {
  B.line_count = 0;
  for (int i = 0; i < BROWSER_ROWS && browser_populated[i].hostname[0] && B.line_count < BROWSER_ROWS; i++)
    if (browser_populated[i].players > 0) AddLine(browser_populated[i]);
  for (int i = 0; i < BROWSER_ROWS && B.line_count < BROWSER_ROWS; i++)
    if (browser_empty[i].hostname[0]) AddLine(browser_empty[i]);
}

void Menu_BrowserListChanged() { Menu_BuildServerLines(); }

// Only marks the lines stale; the next Menu_DrawBrowser rebuilds them from the result tables,
// without a new query.
void Menu_OpenBrowser() {
  Menu_Enter(MENU_BROWSER);
  B.rebuild = 1;
}

void Menu_DrawBrowser() {
  DrawHeader();
  Rebuild();
  int rows = Menu_BrowserRowsPerPage();
  B.last_page = BROWSER_ROWS / rows;
  for (int i = 0; i < rows; i++) Menu_PutText(40, 40 + 8 * i, B.lines[i]);
  Menu_PutText(40, 48 + 8 * rows, "<Next Page>");
  // The first page resets the paging here, so a chosen row indexes the lines from 0.
  B.page = B.first_line = B.cut_item = 0;
}

void Menu_DrawBrowserPage() { DrawLaterPage(); }

void Menu_BrowserPrevPage() {
  if (B.page < 1) return;
  B.page--;
  B.cursor = 0;
  menu_screen = MENU_BROWSERPAGE;
  B.first_line = Menu_BrowserRowsPerPage() * B.page;
}

void Menu_BrowserNextPage() {
  if (B.page + 1 > B.last_page) return;
  B.page++;
  B.cursor = 0;
  menu_screen = MENU_BROWSERPAGE;
  B.first_line = Menu_BrowserRowsPerPage() * B.page;
}

// row counts from 0 within the current page; placeholder rows and those past line_count do
// nothing.
void Menu_BrowserRunLine(int row) {
  int line = B.first_line + row;
  if (line < 0 || line >= B.line_count || line >= BROWSER_ROWS) return;
  if (!Str_DiffersNoCase(B.lines[line], kNoServer) || !B.commands[line][0]) return;
  char text[COMMAND_SIZE];
  std::snprintf(text, sizeof text, "%s\n", B.commands[line]);
  Cbuf_AddText(text);
  B.rebuild = 1;
  // Closes the menu and hands the keyboard to the console while the queued connect waits in the
  // command buffer.
  key_dest = key_console;
  menu_screen = MENU_NONE;
  B.cursor = 0;
}

// Empties the list before querying, so old servers can't be chosen meanwhile;
// Menu_BrowserListChanged fills it again.
void Menu_BrowserQuery() {
  B.line_count = 0;
  ClearLines();
  Gamespy_Query_f();
}

void Menu_BrowserInput(int key) {
  int rows = Menu_BrowserRowsPerPage();
  // Highest item the cursor reaches before wrapping: 20 on a full page of 18 rows, or cut_item on
  // a cut one.
  int last = B.cut_item > 0 ? B.cut_item : rows + 2;
  switch (key) {
    case K_UPARROW:
      Menu_SoundMove();
      if (--B.cursor < 0) B.cursor = last;
      return;
    case K_DOWNARROW:
      Menu_SoundMove();
      if (++B.cursor > last) B.cursor = 0;
      return;
    case K_ENTER:
      menu_playentersound = 1;
      Choose(B.cursor, rows);
      return;
    case K_PGUP:
    case K_KP_PGUP:
      B.cursor = 0;
      Menu_BrowserPrevPage();
      return;
    case K_PGDN:
    case K_KP_PGDN:
      B.cursor = 0;
      Menu_BrowserNextPage();
      return;
    case K_HOME:
    case K_KP_HOME:
      B.cursor = 0;
      Menu_OpenBrowser();
      return;
    case K_END:
    case K_KP_END:
      B.cursor = 0;
      // Menu_BrowserNextPage adds one, which lands exactly on last_page and passes its range
      // check.
      B.page = B.last_page - 1;
      Menu_BrowserNextPage();
      return;
    case K_ESCAPE:
      B.rebuild = 1;
      B.cursor = 0;
      Menu_OpenMain();
      return;
    case 'c':
      if (key_held[K_CTRL] && gamespy_query) Cbuf_AddText("gspystop\n");
      return;
  }
}
