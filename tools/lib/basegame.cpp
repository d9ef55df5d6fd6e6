/*
 * Makes the game's own data files in memory and assembles a game directory from them and from
 * staged files. The generated files travel as name and bytes pairs: the small pictures are first
 * gathered into a wad, which then becomes one file among the others. The directory writer puts
 * that list and the packed staged files into one pack and keeps the loose ones apart. It reads and
 * checks its whole input before it writes anything.
 */
#include "tools/lib/basegame.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/wadformat.h"
#include "tools/lib/archive.h"
#include "tools/lib/gfx.h"
#include "tools/lib/menupics.h"
#include "tools/lib/palette.h"

namespace toolkit {
namespace {

// The unbindall has to stay ahead of the bind lines, since it would wipe any binding made before
// it.
constexpr const char kDefaultCfg[] =
    "// Default key bindings and settings.  \"exec default.cfg\" brings them back;\n"
    "// put your own in autoexec.cfg.\n"
    "unbindall\n"
    "\n"
    "// moving\n"
    "bind UPARROW \"+forward\"\n"
    "bind w \"+forward\"\n"
    "bind DOWNARROW \"+back\"\n"
    "bind s \"+back\"\n"
    "bind LEFTARROW \"+left\"\n"
    "bind RIGHTARROW \"+right\"\n"
    "bind a \"+moveleft\"\n"
    "bind d \"+moveright\"\n"
    "bind ALT \"+strafe\"\n"
    "bind SHIFT \"+speed\"\n"
    "bind SPACE \"+jump\"\n"
    "bind c \"+movedown\"\n"
    "bind f \"+moveup\"\n"
    "bind e \"+use\"\n"
    "bind PGUP \"+lookup\"\n"
    "bind PGDN \"+lookdown\"\n"
    "bind END \"centerview\"\n"
    "bind z \"+klook\"\n"
    "bind MOUSE1 \"+attack\"\n"
    "bind CTRL \"+attack\"\n"
    "bind MOUSE2 \"+jump\"\n"
    "bind MOUSE3 \"+mlook\"\n"
    "\n"
    "// weapons\n"
    "bind 1 \"impulse 1\"\n"
    "bind 2 \"impulse 2\"\n"
    "bind 3 \"impulse 3\"\n"
    "bind 4 \"impulse 4\"\n"
    "bind 5 \"impulse 5\"\n"
    "bind 6 \"impulse 6\"\n"
    "bind 7 \"impulse 7\"\n"
    "bind 8 \"impulse 8\"\n"
    "bind / \"impulse 10\"\n"
    "bind MWHEELUP \"impulse 10\"\n"
    "bind MWHEELDOWN \"impulse 12\"\n"
    "\n"
    "// console, menus and messages\n"
    "bind ` \"toggleconsole\"\n"
    "bind ~ \"toggleconsole\"\n"
    "bind ESCAPE \"togglemenu\"\n"
    "bind F12 \"screenshot\"\n"
    "bind TAB \"+showscores\"\n"
    "bind t \"messagemode\"\n"
    "bind y \"messagemode2\"\n"
    "bind = \"sizeup\"\n"
    "bind - \"sizedown\"\n"
    "bind F1 \"menu_main\"\n"
    "bind F2 \"menu_save\"\n"
    "bind F3 \"menu_load\"\n"
    "bind F4 \"menu_options\"\n"
    "bind F5 \"menu_multiplayer\"\n"
    "bind F10 \"menu_quit\"\n"
    "bind F12 \"screenshot\"\n"
    "bind PAUSE \"pause\"\n"
    "\n"
    "// settings\n"
    "viewsize 100\n"
    "sensitivity 3\n"
    "volume 0.7\n"
    "gamma 1\n";

constexpr const char kStartupScript[] =
    "// Start-up script: the default settings, the saved configuration, the\n"
    "// player's own settings, then the \"+\" commands of the command line.\n"
    "exec default.cfg\n"
    "exec config.cfg\n"
    "exec autoexec.cfg\n"
    "stuffcmds\n";

// Copies up to the terminating NUL but not the NUL itself, so the file ends with the last line's
// newline.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The end screen, drawn into 80 x 25 cells.
class TextScreen {
 public:
  // Two bytes per cell make 4000; the screen starts as spaces in light grey on black, which is
  // what rows 21 to 24 of the end screen keep.
  TextScreen() : cells_(80 * 25 * 2) { Fill(0, 0, 80, 25, ' ', 0x07); }
  void Put(int x, int y, uint8_t ch, uint8_t attr) {
    // Cells off the screen are dropped here, so the other drawing methods need no clipping and
    // text past column 79 does not wrap into the next row.
    if (x < 0 || y < 0 || x >= 80 || y >= 25) return;
    // The cell at x 1, y 1 is number 81, so its character is byte 162 and its attribute byte 163.
    cells_[size_t(y * 80 + x) * 2] = ch;
    cells_[size_t(y * 80 + x) * 2 + 1] = attr;
  }
  void Fill(int x, int y, int w, int h, uint8_t ch, uint8_t attr) {
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) Put(i, j, ch, attr);
  }
  void Write(int x, int y, const char* text, uint8_t attr) {
    for (; *text; text++) Put(x++, y, static_cast<uint8_t>(*text), attr);
  }
  void Centre(int y, const char* text, uint8_t attr) {
    // A text of 28 characters starts at column 26. One of 84 would start at -2 and lose two
    // characters at each end in Put.
    Write((80 - int(std::strlen(text))) / 2, y, text, attr);
  }
  // Moves the buffer out, so this must be the last call: drawing afterwards would index cells that
  // are gone.
  Bytes Take() { return std::move(cells_); }

 private:
  Bytes cells_;
};

}  // namespace

// Paints from back to front: each later call overwrites the cells beneath it, so the title bar and
// the body fill come first, then the frame, the large letters and the text.
Bytes EndScreen() {
  // Text-mode colours: attribute = background << 4 | foreground.
  constexpr uint8_t kFrame = 0x1B, kBody = 0x1F, kNote = 0x17, kTitle = 0x70;
  // The last of these is a character code, the solid block of code page 437, not an attribute.
  constexpr uint8_t kLetters = 0x1E, kShadow = 0x10, kBlock = 0xDB;
  TextScreen s;
  s.Fill(0, 0, 80, 1, ' ', kTitle);
  s.Write(1, 0, "Brelk", kTitle);  // the program puts its version at columns 72..77
  s.Fill(0, 1, 80, 20, ' ', kBody);
  // Corners and edges are the double-line box characters of code page 437; the frame spans rows 1
  // to 20.
  s.Put(0, 1, 0xC9, kFrame);
  s.Put(79, 1, 0xBB, kFrame);
  s.Put(0, 20, 0xC8, kFrame);
  s.Put(79, 20, 0xBC, kFrame);
  s.Fill(1, 1, 78, 1, 0xCD, kFrame);
  s.Fill(1, 20, 78, 1, 0xCD, kFrame);
  s.Fill(0, 2, 1, 18, 0xBA, kFrame);
  s.Fill(79, 2, 1, 18, 0xBA, kFrame);

  // The name in large letters of the console font, two cells per pixel,
  // with a shadow one row down and one cell right.
  const Font8x8& font = BuiltinFont();
  const char* name = "BRELK";
  // Five letters of 10 cells and four gaps of 2 take 58 cells, which leaves 11 on the left.
  int left = (80 - (5 * 10 + 4 * 2)) / 2;
  // The whole shadow is laid down before any letter, so the letters end up on top wherever the two
  // meet.
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < 5; i++)
      for (int row = 0; row < 7; row++)
        for (int col = 0; col < 5; col++) {
          // Bit 6 is the leftmost of the five glyph columns, as MakeBuiltin stores them. Row 7 is
          // not drawn because these capitals leave it empty.
          if (!(font.glyphs[uint8_t(name[i])][row] & (0x40 >> col))) continue;
          // The letter pitch is 12 cells: for the second letter, column 4 and row 6, x is 11 + 12
          // + 8 = 31 and y is 9. The lowest shadow therefore falls on row 10, clear of the text at
          // row 12.
          int x = left + i * 12 + col * 2, y = 3 + row;
          if (pass == 0) {
            s.Fill(x + 1, y + 1, 2, 1, kBlock, kShadow);
          } else {
            s.Fill(x, y, 2, 1, kBlock, kLetters);
          }
        }

  s.Centre(12, "Thank you for playing Brelk!", kBody);
  s.Centre(14, "Fight alone, or with friends over a LAN, a serial cable or a modem;", kNote);
  s.Centre(15, "-listen hosts a game as you play, -dedicated runs a server alone.", kNote);
  s.Centre(17, "Every map, model, sound and picture of this game is our own work.", kNote);
  s.Centre(18, "Run the game again to step back into the fight.", kBody);
  return s.Take();
}

std::vector<GameFile> BaseGameFiles(const Font8x8& font) {
  Palette palette = MakePalette();
  WadWriter wad;
  Image conchars = BuildConchars(font);
  wad.AddRaw("conchars", Bytes(conchars.pixels()));  // the sheet has no picture header
  wad.AddPic("disc", BuildDisc());
  wad.AddPic("backtile", BuildBacktile());
  wad.AddPic("ram", BuildRamIcon());
  wad.AddPic("net", BuildNetIcon());
  wad.AddPic("turtle", BuildTurtleIcon());
  AddStatusBarPics(wad, font);

  std::vector<GameFile> files;
  files.push_back({"gfx.wad", wad.Build()});
  files.push_back({"gfx/palette.lmp", Bytes(palette.begin(), palette.end())});
  files.push_back({"gfx/colormap.lmp", MakeColormap(palette)});
  files.push_back({"gfx/conback.lmp", PicBytes(BuildConback(font))});
  files.push_back({"gfx/pause.lmp", PicBytes(BuildPlaque(font, "PAUSED"))});
  files.push_back({"gfx/loading.lmp", PicBytes(BuildPlaque(font, "LOADING"))});
  files.push_back({"gfx/vidmodes.lmp", PicBytes(BuildTitle(font, "VIDEO MODES"))});
  for (GameFile& f : MenuPicFiles(font)) files.push_back(std::move(f));
  files.push_back({"default.cfg", Text(kDefaultCfg)});
  files.push_back({"brelk.rc", Text(kStartupScript)});
  // Unlike the pictures above, the end screen takes its letters from the built-in font, whatever
  // font was passed in.
  files.push_back({"end2.bin", EndScreen()});
  return files;
}

// The generated list is taken by value so that its data can be moved into the pack. A bad name, an
// unreadable file or a name packed twice throws before the output directory is touched.
void WriteGameDirectory(const GameDirPlan& plan, std::vector<GameFile> generated) {
  auto game_name = [&plan](const std::filesystem::path& file) {
    // Works on the path text alone, without following links: with stage directory "stage",
    // "stage/./maps/a.bsp" becomes "maps/a.bsp", while "other/x" becomes "../other/x" and is
    // refused below. The result is empty when no relative path exists, as between an absolute and
    // a relative path.
    std::filesystem::path rel = file.lexically_normal().lexically_relative(plan.stage_dir.lexically_normal());
    std::string name = rel.generic_string();
    if (rel.empty() || rel.is_absolute() || name.rfind("..", 0) == 0)
      throw tool_error(file.string() + ": not under the stage directory " + plan.stage_dir.string());
    // The engine lower-cases the names it lists, and pack lookups are
    // case-sensitive: the game's own files keep to lower case.
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isupper(c); }))
      throw tool_error(file.string() + ": game file names are lower-case");
    return name;
  };
  PackWriter pack;
  // Generated files go in first, so a staged file of the same name is the one reported as a
  // duplicate.
  for (GameFile& f : generated) pack.Add(f.name, std::move(f.data));
  for (const std::filesystem::path& file : plan.packed) pack.Add(game_name(file), ReadFile(file));
  std::vector<GameFile> loose;
  // The contents are held in memory until the pack has been written, so a read error here still
  // leaves the old directory as it was.
  for (const std::filesystem::path& file : plan.loose) loose.push_back({game_name(file), ReadFile(file)});

  // Files are replaced one at a time; if a later write throws, those already written stay.
  WriteFile(plan.out_dir / "pak0.pak", pack.Build());
  for (const GameFile& f : loose) WriteFile(plan.out_dir / f.name, f.data);
}

}  // namespace toolkit
