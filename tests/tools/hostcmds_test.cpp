// Host commands on a level of the bytecode machine with client slots: what
// a client's commands change and answer, the refusals of the local
// console, and the save and record commands' checks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/demo.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/savegame.h"
#include "net/net.h"
#include "sim/model.h"
#include "vm_env.h"

namespace {

// Both functions are empty, so the changes the tests see come from the host's commands and not
// from the program.
const char *session_program = R"(
set client_disconnect_fn = client_disconnect
function worldspawn()
end
function client_disconnect()
end
)";

// On the hunk, as the host's are: the program sees the names.
clientslot *slots;
// Storage for sv.reliable_datagram. SetUp marks it as unused but leaves old bytes in it, so a test
// should read only what its own command has written.
uint8_t reliable_bytes[4096];

// A level with three active, spawned players named one, two and three.
struct Session : ::testing::Test {
  // Made as the last step of SetUp, so that it holds nothing the setup printed, and deleted in
  // TearDown.
  ConsoleCapture *console = nullptr;
  void SetUp() override {
    // The host's and the demo commands, on each fresh memory before the
    // first level takes its hunk mark (commands live on the hunk).
    StartHeap([] {
      Host_RegisterCommands();
      Cmd_AddCommand("record", CL_Record_f);
      Cmd_AddCommand("stop", CL_Stop_f);
      Cmd_AddCommand("playdemo", CL_PlayDemo_f);
      Cmd_AddCommand("timedemo", CL_TimeDemo_f);
      for (const char *name : {"pausable", "teamplay", "hostname", "_cl_name", "_cl_color", "skill"})
        Cvar_Declare(name, "0", 0);
    });
    static const char *argv[] = {"brdos"};  // no switch another test left
    COM_SetupArgs(1, argv);
    StartLevel(session_program, 16);
    // Entity 0 is the world, 1 to 3 are the players set up below, and 4 is left over for the test
    // that needs a viewthing.
    sv.num_edicts = 5;
    slots = static_cast<clientslot *>(Hunk_Alloc(4 * sizeof(clientslot), "clients"));
    // Three players are allowed, with room for four slots; the status test sees the first number
    // as "3 max".
    svs = {3, 4, slots, 0, 0};
    static const char *const names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; i++) {
      clientslot *c = &slots[i];
      c->active = c->spawned = 1;
      c->message = {1, 0, c->msgbuf, CLIENT_MESSAGE_SIZE, 0};
      Str_AssignBounded(c->name, names[i], sizeof c->name);
      // Slot i plays entity i + 1, because entity 0 is the world.
      c->player = EDICT_NUM(i + 1);
      ED_Wipe(c->player);
      c->player->v.health = 100;
      c->player->v.net_name = PR_SetString(c->name);
    }
    sv.reliable_datagram = {0, 0, reliable_bytes, sizeof reliable_bytes, 0};
    pr_global_struct->deathmatch = 0;
    cls.state = ca_offline;
    cls.demoplayback = 0;
    Cvar_Assign("pausable", "1");
    game_korvane = 0;
    console = new ConsoleCapture;
  }
  void TearDown() override { delete console; }

  // Runs a line as a string command from slot i.
  static void FromClient(int i, const char *line) {
    // A command of client origin acts for host_client, so the slot has to be chosen before the
    // line runs. It stays chosen afterwards.
    host_client = &slots[i];
    Cmd_RunLine(line, CmdOrigin_Client);
  }
  // The svc_print texts in slot i's message since the last call.
  static std::vector<std::string> Printed(int i) {
    std::vector<std::string> out;
    sizebuf &m = slots[i].message;
    // The walk ends at the first byte that is not svc_print, so prints behind another kind of
    // message are not returned.
    for (int at = 0; at < m.used && m.bytes[at] == svc_print;) {
      std::string text(reinterpret_cast<const char *>(m.bytes + at + 1));
      out.push_back(text);
      // The type byte and the terminator are the two extra bytes: a text of four characters moves
      // on by six.
      at += 2 + static_cast<int>(text.size());
    }
    // The whole message is emptied, even the part the loop did not reach, so the next call sees
    // only new output.
    SZ_Reset(&m);
    return out;
  }
  static edict *Player(int i) { return slots[i].player; }
};

TEST_F(Session, ClientCommandsChangeTheirSlot) {
  const std::string name20 = "abcdefghijklmnopqrst";
  // The name has twenty characters and is cut to fifteen. The cut form must show everywhere: in
  // the slot, in the program's string, on the console and in the update for the clients.
  FromClient(0, ("name " + name20).c_str());
  EXPECT_STREQ("abcdefghijklmno", slots[0].name);
  EXPECT_STREQ("abcdefghijklmno", PR_GetString(Player(0)->v.net_name));
  EXPECT_EQ("one renamed to abcdefghijklmno", console->Text());
  // The update is a type byte, the slot number and then the name as a terminated string.
  EXPECT_EQ(svc_updatename, reliable_bytes[0]);
  EXPECT_EQ(0, reliable_bytes[1]);
  EXPECT_STREQ("abcdefghijklmno", reinterpret_cast<char *>(reliable_bytes + 2));

  struct {
    const char *line;
    int colors, team;
  } colours[] = {{"color 15", 13 * 16 + 13, 14}, {"color 3 12", 60, 13}, {"color 17 2", 1 * 16 + 2, 3}};
  // One number sets both halves. Each half is first masked to four bits and then held to 13, so 15
  // becomes 13 while 17 becomes 1. The value is top * 16 + bottom, as in 3 * 16 + 12 = 60, and the
  // team is bottom + 1.
  for (auto &c : colours) {
    FromClient(1, c.line);
    EXPECT_EQ(c.colors, slots[1].colors) << c.line;
    EXPECT_EQ(c.team, Player(1)->v.team) << c.line;
  }
}

TEST_F(Session, ChatIsCutAndReachesTheSpawnedPlayers) {
  // Still active but no longer spawned, so this player must get no chat.
  slots[2].spawned = 0;
  FromClient(1, ("say \"" + std::string(100, 'x') + "\"").c_str());
  // The lead byte, "two: ", 56 letters and the line end make 63 characters, or 64 with the
  // terminator. The quotes round the text are not sent.
  std::string line = std::string("\x01two: ") + std::string(56, 'x') + "\n";
  EXPECT_EQ(std::vector<std::string>{line}, Printed(0));
  EXPECT_EQ(std::vector<std::string>{line}, Printed(1));
  EXPECT_TRUE(Printed(2).empty());

  slots[2].spawned = 1;
  // The name is matched without regard to case, and the text sent still contains it as typed.
  FromClient(0, "tell THREE hello there");
  EXPECT_EQ(std::vector<std::string>{"one: THREE hello there\n"}, Printed(2));
  EXPECT_TRUE(Printed(1).empty());

  // Team chat stays in the team while teamplay is on.
  Cvar_Assign("teamplay", "1");
  // Players one and three share a team and two is outside it, so the line has to skip the slot in
  // the middle.
  Player(0)->v.team = Player(2)->v.team = 3;
  Player(1)->v.team = 4;
  FromClient(0, "say_team go");
  EXPECT_EQ(1u, Printed(2).size());
  EXPECT_TRUE(Printed(1).empty());
  Cvar_Assign("teamplay", "0");
}

TEST_F(Session, CheatsToggleAndAreSilentInDeathmatch) {
  struct {
    const char *line;
    const char *answer;
    int flags, movetype;
  } cases[] = {
      {"god", "godmode ON\n", 64, 0},       {"god", "godmode OFF\n", 0, 0},
      {"notarget 1", "notarget ON\n", 128, 0}, {"notarget 0", "notarget OFF\n", 0, 0},
      {"noclip", "noclip ON\n", 0, 8},      {"noclip", "noclip OFF\n", 0, 3},
      {"fly 1", "flymode ON\n", 0, 5},      {"fly 0", "flymode OFF\n", 0, 3},
  };
  // The cases run in order on one player. Without a value a command toggles, and with one it sets.
  // The move type starts at 0 and is 3 after a mode ends, so it does not return to what it was
  // before.
  for (auto &c : cases) {
    FromClient(0, c.line);
    EXPECT_EQ(std::vector<std::string>{c.answer}, Printed(0)) << c.line;
    EXPECT_EQ(c.flags, Player(0)->v.flags) << c.line;
    EXPECT_EQ(c.movetype, Player(0)->v.move_type) << c.line;
  }
  // One argument too many prints the usage and changes nothing, which the flags check at the end
  // also confirms.
  FromClient(0, "god 1 2");
  EXPECT_EQ(std::vector<std::string>{"god [value] : toggle god mode. values: 0 = off, 1 = on\n"}, Printed(0));

  pr_global_struct->deathmatch = 1;
  for (const char *line : {"god", "noclip", "give h 5", "kick two"}) {
    // In deathmatch there is neither an answer nor an effect: the checks after the loop look at
    // the flags, the health and the player who would have been kicked.
    FromClient(0, line);
    EXPECT_TRUE(Printed(0).empty()) << line;
  }
  EXPECT_EQ(0, Player(0)->v.flags);
  EXPECT_EQ(100, Player(0)->v.health);
  EXPECT_TRUE(slots[1].active);
}

TEST_F(Session, GiveItemsAndArmour) {
  struct {
    const char *line;
    int korvane;
    int items;
    float armor_type, armor_value;
  } cases[] = {
      {"give 6a", 0, 16, 0, 0},          {"give 6a", 1, 65536, 0, 0},  {"give 6", 1, 16, 0, 0},
      {"give 2", 0, 1, 0, 0},            {"give a 200", 0, 32768, 0.8f, 200},
      {"give a 120", 0, 16384, 0.6f, 120}, {"give a 50", 0, 8192, 0.3f, 50},
      {"give a -5", 0, 0, 0, 0},
  };
  for (auto &c : cases) {
    game_korvane = c.korvane;
    // Items and armour are cleared each time, so the expected values are those of one command
    // alone.
    Player(0)->v.items = 0;
    Player(0)->v.armor_type = Player(0)->v.armor_value = 0;
    FromClient(0, c.line);
    // "6a" gives a different item under game_korvane, while plain "6" gives the same one that "6a"
    // gives without it.
    EXPECT_EQ(c.items, Player(0)->v.items) << c.line;
    // The amount picks the armour: 50 gives type 0.3, 120 gives 0.6 and 200 gives 0.8, each with
    // its own item bit. A negative amount leaves everything as it was.
    EXPECT_EQ(c.armor_type, Player(0)->v.armor_type) << c.line;
    EXPECT_EQ(c.armor_value, Player(0)->v.armor_value) << c.line;
  }
  // The weapon in hand is set first, because the amount given must show in current_ammo as well as
  // in ammo_2.
  Player(0)->v.weapon = 4;
  FromClient(0, "give n 50");
  EXPECT_EQ(50, Player(0)->v.ammo_2);
  EXPECT_EQ(50, Player(0)->v.current_ammo);
}

TEST_F(Session, KickPauseAndSignonSteps) {
  // Numbers after # count from one, as status prints them, so 2 means slots[1]. The words after
  // the number become the reason in the message.
  FromClient(0, "kick # 2 go away");
  EXPECT_FALSE(slots[1].active);
  EXPECT_EQ(svc_print, slots[1].msgbuf[0]);
  EXPECT_STREQ("Kicked by one: go away\n", reinterpret_cast<char *>(slots[1].msgbuf + 1));
  // The kicker must be host_client again after the drop, since whatever follows in the command
  // acts for that slot.
  EXPECT_EQ(&slots[0], host_client);

  FromClient(0, "kick one");  // not itself
  EXPECT_TRUE(slots[0].active);
  // A number past the last slot and an unknown name must both leave everyone in the game.
  FromClient(0, "kick # 9");
  FromClient(0, "kick nobody");
  EXPECT_TRUE(slots[2].active);

  // Printed stops at the first message that is not a print, so updates left in front would hide
  // the pause texts.
  for (int i = 0; i < 3; i++) SZ_Reset(&slots[i].message);  // the kick's updates
  Cvar_Assign("pausable", "0");
  FromClient(0, "pause");
  EXPECT_EQ(std::vector<std::string>{"Pause not allowed.\n"}, Printed(0));
  EXPECT_FALSE(sv.paused);
  Cvar_Assign("pausable", "1");
  FromClient(0, "pause");
  EXPECT_TRUE(sv.paused);
  EXPECT_EQ(std::vector<std::string>{"one paused the game\n"}, Printed(2));

  FromClient(0, "begin");
  // The slot is already marked as spawned, which is why prespawn is refused.
  FromClient(0, "prespawn");
  EXPECT_EQ("prespawn not valid -- allready spawned", console->Text());
  Cmd_RunLine("begin", CmdOrigin_Local);
  Cmd_RunLine("spawn", CmdOrigin_Local);
  // Both refusals end up in the same capture, so each is searched for instead of comparing the
  // whole text.
  EXPECT_NE(std::string::npos, console->Text().find("begin is not valid from the console"));
  EXPECT_NE(std::string::npos, console->Text().find("spawn is not valid from the console"));
}

TEST_F(Session, StatusListsThePlayers) {
  Str_AssignBounded(sv.name, "start", sizeof sv.name);
  Cvar_Assign("hostname", "box");
  Player(1)->v.frags = 7;
  // An inactive slot must be missing from the list and from the count, while the maximum stays at
  // 3.
  slots[2].active = 0;
  FromClient(0, "status");
  // The answer goes to the client who asked, one print for each line. The blank line after each
  // player is a print of its own.
  EXPECT_EQ((std::vector<std::string>{"host:    box\n", "version: 1.09\n", "map:     start\n",
                                      "players: 2 active (3 max)\n\n",
                                      "#1  one                 0   0:00:00\n", "   \n",
                                      "#2  two                 7   0:00:00\n", "   \n"}),
            Printed(0));
}

TEST_F(Session, LocalNameAndColor) {
  ConsoleCapture out;
  // Cut to fifteen characters, like a name sent by a client.
  Cmd_RunLine("name \"A Long Player Name Here\"", CmdOrigin_Local);
  EXPECT_STREQ("A Long Player N", Cvar_TextByName("_cl_name"));
  // Without an argument, name and color report the current value and change nothing.
  Cmd_RunLine("name", CmdOrigin_Local);
  Cmd_RunLine("color 3 12", CmdOrigin_Local);
  EXPECT_EQ(60, Cvar_FloatByName("_cl_color"));
  Cmd_RunLine("color", CmdOrigin_Local);
  EXPECT_EQ("\"name\" is \"A Long Player N\"\n\"color\" is \"3 12\"\ncolor <0-13> [0-13]", out.Text());
}

TEST_F(Session, LocalConsoleRefusals) {
  sv.active = 0;
  // The name is 70 characters long and must still come out whole in the message. The null entry in
  // the table selects this looser check of the start and the name.
  const std::string long_map = "map " + std::string(70, 'm');
  struct {
    const char *line;
    const char *printed;
  } cases[] = {
      {"changelevel start", "Only the server may changelevel"},
      {"changelevel", "changelevel <levelname> : continue game on a new level"},
      {"save s1", "Not playing a local game."},
      {"load", "load <savename> : load a game"},
      {"record", "record <demoname> [<map> [cd track]]"},
      {"record ../x", "Relative pathnames are not allowed."},
      {"record pak0.pak", "Demo names must end in .dem."},
      {"playdemo", "play <demoname> : plays a demo"},
      {"timedemo", "timedemo <demoname> : gets demo speeds"},
      {"stop", "Not recording a demo."},
      {"map nosuch", "cannot find map nosuch"},
      {long_map.c_str(), nullptr},
  };
  for (auto &c : cases) {
    ConsoleCapture out;
    Cmd_RunLine(c.line, CmdOrigin_Local);
    if (c.printed) {
      EXPECT_EQ(c.printed, out.Text()) << c.line;
    } else {
      EXPECT_EQ(0u, out.Text().find("cannot find map")) << out.Text();
      EXPECT_NE(std::string::npos, out.Text().find(std::string(70, 'm'))) << out.Text();
    }
    Con_PlainMessage("\n");  // "cannot find map" has no line end
  }
  // Recording has to be asked for before connecting, so the online state alone must cause the
  // refusal.
  cls.state = ca_online;
  ConsoleCapture out;
  Cmd_RunLine("record x", CmdOrigin_Local);
  EXPECT_EQ(
      "Can not record - already connected to server\nClient demo recording must be started before connecting",
      out.Text());
  cls.state = ca_offline;
}

TEST_F(Session, ChangelevelToAMissingMapIsAnError) {
  sv.active = 1;
  ConsoleCapture out;
  // On the local console with no game running, map with an unknown name only prints. Here the same
  // text must end in a host error.
  EXPECT_HOST_ERROR(Cmd_RunLine("changelevel nosuch", CmdOrigin_Local));
  EXPECT_EQ("Host_Error: cannot find map nosuch", out.Lines().at(0));
}

TEST_F(Session, SaveRefusals) {
  sv.active = 1;
  // One client allowed makes this a single-player game; with more, the multiplayer refusal would
  // answer instead of the others.
  svs.maxclients = 1;
  struct {
    const char *line;
    const char *printed;
    // Puts one obstacle in the way of a save just before the command runs. Null means that the
    // command line itself is at fault.
    void (*setup)();
  } cases[] = {
      {"save s1", "Can't save in intermission.", [] { cl.intermission = 1; }},
      {"save s1", "Can't save multiplayer games.", [] { svs.maxclients = 2; }},
      {"save", "save <savename> : save a game", nullptr},
      {"save a b", "save <savename> : save a game", nullptr},
      {"save ../s1", "Relative pathnames are not allowed.", nullptr},
      {"save s1", "Can't savegame with a dead player", [] { slots[0].player->v.health = 0; }},
  };
  for (auto &c : cases) {
    if (c.setup) c.setup();
    ConsoleCapture out;
    Cmd_RunLine(c.line, CmdOrigin_Local);
    EXPECT_EQ(c.printed, out.Text()) << c.line;
    // All three values are put back after every case, whichever was changed, so a case has only
    // its own reason to be refused.
    cl.intermission = 0;
    svs.maxclients = 1;
    slots[0].player->v.health = 100;
  }
  // A client's command of that name does nothing.
  ConsoleCapture out;
  FromClient(0, "save s1");
  EXPECT_EQ("", out.Text());
}

TEST_F(Session, LoadRefusesMissingAndOldFiles) {
  std::string dir = std::filesystem::temp_directory_path() / "hostcmds_load";
  std::filesystem::create_directories(dir);
  // The load command looks for its files under game_dir and adds the .sav ending itself.
  Str_AssignBounded(game_dir, dir.c_str(), sizeof game_dir);
  // The first line is the version. 4 is refused before the rest matters, so the file needs no more
  // than this.
  std::ofstream(dir + "/old.sav") << "4\ncomment\n";
  struct {
    const char *line;
    std::string printed;
  } cases[] = {
      {"load nosuch", "Loading game from " + dir + "/nosuch.sav...\nERROR: couldn't open."},
      {"load old", "Loading game from " + dir + "/old.sav...\nSavegame is version 4, not 5"},
  };
  sv.active = 1;
  for (auto &c : cases) {
    ConsoleCapture out;
    Cmd_RunLine(c.line, CmdOrigin_Local);
    EXPECT_EQ(c.printed, out.Text()) << c.line;
    EXPECT_TRUE(sv.active) << c.line;  // nothing changed
  }
  // game_dir is global, so it is cleared before the directory goes away and later tests do not
  // look there.
  game_dir[0] = 0;
  std::filesystem::remove_all(dir);
}

TEST_F(Session, ViewFramesStayInRange) {
  model fake{};
  fake.kind = MODEL_BRUSH;
  // Five frames, so valid numbers run from 0 to 4.
  fake.numframes = 5;
  edict *thing = EDICT_NUM(4);
  ED_Wipe(thing);
  // The commands find their entity by this class name, and its model through model_index, which
  // leads to slot 1 of the client's list.
  thing->v.class_name = PR_SetString(ED_CopyString("viewthing"));
  thing->v.model_index = 1;
  cl.model_precache[1] = &fake;
  sv.active = 1;
  struct {
    const char *line;
    float frame;
  } cases[] = {{"viewframe 3", 3}, {"viewframe 9", 4}, {"viewframe -3", 0}, {"viewprev", 0},
               {"viewnext", 1},    {"viewframe 4", 4}, {"viewnext", 4}};
  // Each case starts from the frame the last one left. 9 is held to 4 and -3 to 0, and stepping
  // past either end stays there instead of wrapping round.
  for (auto &c : cases) {
    Cmd_RunLine(c.line, CmdOrigin_Local);
    EXPECT_EQ(c.frame, thing->v.frame) << c.line;
  }
  // The list points at a local model, so the pointer is taken out before that goes out of scope.
  cl.model_precache[1] = nullptr;
  // Without a viewthing, or without a server, each says so.
  ED_Wipe(thing);
  for (int active : {1, 0}) {
    sv.active = active;
    for (const char *line : {"viewmodel progs/player.mdl", "viewframe 1", "viewnext", "viewprev"}) {
      ConsoleCapture out;
      Cmd_RunLine(line, CmdOrigin_Local);
      EXPECT_EQ("No viewthing on map", out.Text()) << line << " active " << active;
    }
  }
}

TEST_F(Session, StartdemosFillsTheLoop) {
  cls.demonum = -1;
  ConsoleCapture out;
  // Ten names are given and eight are kept, so "h" is the last one stored and "i" and "j" are
  // dropped.
  Cmd_RunLine("startdemos a b c d e f g h i j", CmdOrigin_Local);
  EXPECT_EQ("Max 8 demos in demoloop\n8 demo(s) in loop", out.Text());
  EXPECT_STREQ("h", cls.demos[7]);
  Cvar_Assign("cl_demos", "0");
  ConsoleCapture out2;
  Cmd_RunLine("startdemos a", CmdOrigin_Local);
  EXPECT_EQ("Startup demos disabled.", out2.Text());
  EXPECT_EQ(1, startdemos_blocked);
  EXPECT_EQ(-1, cls.demonum);
  Cvar_Assign("cl_demos", "1");
  // A global that SetUp does not reset, so it is put back here for the tests that follow.
  startdemos_blocked = 0;
}

}  // namespace
