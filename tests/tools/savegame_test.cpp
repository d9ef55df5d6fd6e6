// Savegame text: the comment, the write and load round trip over a level's
// edicts, and the refusal of damaged files before anything changes.
#include <gtest/gtest.h>

#include <string>

#include "core/savegame.h"
#include "vm_env.h"

namespace {

// Small program loaded by FillLevel(). It supplies a float global and an entity global to save,
// and a `think` function for the monsters to refer to, so the round trip covers numbers, entity
// references and function references.
const char *save_program = R"(
global float score
global entity hero
function worldspawn()
end
function think()
end
)";

// The title gets 22 columns, cut or padded, then come "kills:" and two counts at least three wide
// around a slash: 22 + 6 + 3 + 1 + 3 = 35, padded to 39. Four-digit counts use up two columns of
// that padding. Blanks and line breaks turn into underscores, which keeps the comment a single
// word on one line.
TEST(Savegame, CommentIsTitleAndKillsInThirtyNineColumns) {
  struct {
    const char *title;
    int killed, total;
    const char *comment;
  } cases[] = {
      {"Title", 5, 40, "Title_________________kills:__5/_40____"},
      {"A very long level title beyond", 12, 345, "A_very_long_level_titlkills:_12/345____"},
      {"", 0, 0, "______________________kills:__0/__0____"},
      {"two\nlines", 1000, 1000, "two_lines_____________kills:1000/1000__"},
  };
  for (auto &c : cases) {
    char out[SAVE_COMMENT_LENGTH + 1];
    Save_MakeComment(c.title, c.killed, c.total, out);
    EXPECT_STREQ(c.comment, out) << c.title;
  }
}

// A level of five edicts: the world, the player, two monsters and a freed
// record, with globals set.
void FillLevel() {
  // The limit of 16 matches the default `max_edicts` of Scan().
  StartLevel(save_program, 16);
  sv.num_edicts = 5;
  for (int i = 0; i < 5; i++) ED_Wipe(EDICT_NUM(i));
  EDICT_NUM(0)->v.model_name = PR_SetString(ED_CopyString("maps/start.bsp"));
  edict *player = EDICT_NUM(1);
  player->v.class_name = PR_SetString(ED_CopyString("player"));
  player->v.health = 87;
  player->v.origin[0] = 10, player->v.origin[1] = -20.5f, player->v.origin[2] = 24;
  // Both monsters point at the player, record 1, so the file holds the text "enemy" "1" that a
  // later test searches for. Their think times are 5.5 and 6.5.
  for (int i = 2; i < 4; i++) {
    edict *m = EDICT_NUM(i);
    m->v.class_name = PR_SetString(ED_CopyString("monster"));
    m->v.enemy = EDICT_TO_PROG(player);
    m->v.think_fn = Fn("think");
    m->v.next_think = 3.5f + i;
  }
  // A freed record still counts among the five and gets a block in the file, which keeps later
  // records at their numbers.
  EDICT_NUM(4)->free = 1;
  PR_SetWordFloat(Global("score"), 40);
  *Global("hero") = EDICT_TO_PROG(player);
}

// Builds the same header on each call and takes nothing from the running level.
savegame_header Header() {
  savegame_header h{};
  Save_MakeComment("Start", 1, 2, h.comment);
  for (int i = 0; i < SAVE_SPAWN_PARMS; i++) h.spawn_parms[i] = i * 1.5f;
  h.skill = 2;
  Str_AssignBounded(h.mapname, "start", sizeof h.mapname);
  h.time = 12.25;
  static const char *styles[SAVE_LIGHTSTYLES] = {"m", "mmnmmommommnonmmonqnmmo", ""};
  // The entries after the third are null. Null and empty styles are both written as "m", because
  // an empty style line is refused on load.
  for (int i = 0; i < SAVE_LIGHTSTYLES; i++) h.lightstyles[i] = styles[i];
  return h;
}

// The header is constant, so two results differ only through the edicts and globals of the current
// level.
std::string SaveText() {
  savegame_header h = Header();
  return Saved([&h](FILE *f) { Save_WriteFile(f, &h); });
}

// The scan keeps pointers into `text`, so the string must outlive it and stay unchanged until the
// restore is done. The message is empty when nothing was reported.
bool Scan(const std::string &text, savegame_scan *scan, std::string *message, int max_edicts = 16) {
  char error[256] = "";
  bool ok = Save_ScanText(text.data(), text.size(), max_edicts, scan, error, sizeof error);
  *message = error;
  return ok;
}

TEST(Savegame, LoadRestoresEdictsGlobalsStylesAndTime) {
  FillLevel();
  std::string text = SaveText();
  EXPECT_EQ(0u, text.find("5\nStart_________________kills:__1/__2____\n0.000000\n1.500000\n"));
  EXPECT_NE(std::string::npos, text.find("\n2\nstart\n12.250000\nm\nmmnmmommommnonmmonqnmmo\nm\n"));

  // The level the load spawns differs: more edicts, other values, links.
  sv.num_edicts = 7;
  for (int i = 0; i < 7; i++) {
    ED_Wipe(EDICT_NUM(i));
    EDICT_NUM(i)->v.health = 1;
  }
  PR_SetWordFloat(Global("score"), 0);
  sv.time = 1;

  savegame_scan scan;
  std::string message;
  ASSERT_TRUE(Scan(text, &scan, &message)) << message;
  EXPECT_EQ(5, scan.edict_blocks);  // world, player, two monsters, the freed one
  EXPECT_STREQ("start", scan.mapname);
  EXPECT_EQ(2.0f, scan.skill);
  // Parameter 9 was written as 9 * 1.5.
  EXPECT_EQ(13.5f, scan.spawn_parms[9]);
  Save_RestoreLevel(&scan);

  EXPECT_EQ(5, sv.num_edicts);
  // Time and light styles need checks of their own: SaveText() takes them from Header(), so the
  // final comparison could not show that they were restored.
  EXPECT_EQ(12.25, sv.time);
  EXPECT_STREQ("mmnmmommommnonmmonqnmmo", sv.lightstyles[1]);
  EXPECT_STREQ("m", sv.lightstyles[2]);
  EXPECT_TRUE(EDICT_NUM(4)->free);
  EXPECT_TRUE(EDICT_NUM(5)->free);  // spawned by the map, not in the file
  EXPECT_EQ(40.0f, GlobalFloat("score"));
  EXPECT_EQ(EDICT_TO_PROG(EDICT_NUM(1)), *Global("hero"));
  // Every edict and global reads back as it was written.
  EXPECT_EQ(text, SaveText());
}

TEST(Savegame, DamagedFilesAreRefusedWithAMessage) {
  FillLevel();
  const std::string good = SaveText();
  // The header contains no brace, so the first one opens the first block and everything before it
  // is the header alone.
  size_t entities = good.find("{");
  auto line_start = [&](int line) {
    size_t at = 0;
    for (int i = 1; i < line; i++) at = good.find('\n', at) + 1;
    return at;
  };
  // The line break is kept, so an empty replacement gives an empty line, which is reported as
  // damaged and not as a file that ends early.
  auto replace_line = [&](int line, const std::string &with) {
    size_t at = line_start(line);
    return good.substr(0, at) + with + good.substr(good.find('\n', at));
  };
  std::string many;
  // The good file has 5 entities; eleven more reach the limit of 16 and the twelfth breaks it.
  for (int i = 0; i < 20; i++) many += "{\n\"health\" \"1\"\n}\n";

  struct {
    const char *what;
    std::string text;
    std::string message;
  } cases[] = {
      {"empty", "", "Loadgame: the file ends before line 1 (version)\n"},
      {"version 4", replace_line(1, "4"), "Savegame is version 4, not 5\n"},
      {"bad version", replace_line(1, "five"), "Loadgame: line 1 (version) is damaged\n"},
      {"truncated header", good.substr(0, line_start(10)), "Loadgame: the file ends before line 10 (spawn parameter)\n"},
      {"bad parameter", replace_line(7, "1.0x"), "Loadgame: line 7 (spawn parameter) is damaged\n"},
      {"bad skill", replace_line(19, ""), "Loadgame: line 19 (skill) is damaged\n"},
      {"map with a blank", replace_line(20, "st art"), "Loadgame: line 20 (map name) is damaged\n"},
      {"long map", replace_line(20, std::string(64, 'x')), "Loadgame: line 20 (map name) is damaged\n"},
      {"negative time", replace_line(21, "-1"), "Loadgame: line 21 (time) is damaged\n"},
      {"empty style", replace_line(40, ""), "Loadgame: line 40 (light style) is damaged\n"},
      {"no styles", good.substr(0, line_start(22)), "Loadgame: the file ends before line 22 (light style)\n"},
      {"no entities", good.substr(0, entities), "Loadgame: the file holds no game (0 entity blocks)\n"},
      {"huge block", good.substr(0, entities) + "{\n\"message\" \"" + std::string(40000, 'a') + "\"\n}\n",
       "Loadgame buffer overflow\n"},
      {"no brace", good.substr(0, entities) + "\"health\" \"1\"\n}\n", "First token isn't a brace\n"},
      {"truncated block", good.substr(0, good.size() - 20), "Loadgame: the block of entity 3 is not closed\n"},
      {"key without value", good + "{\n\"health\"\n}\n", "Loadgame: the block of entity 5 has a closing brace without data\n"},
      {"too many entities", good + many, "Loadgame: more than 16 entities (max_edicts)\n"},
  };
  // Entities in the messages count from 0. Cutting 20 characters removes the short block of the
  // freed record 4 and the end of block 3, so entity 3 is named; a block added to the good file is
  // entity 5.
  for (auto &c : cases) {
    savegame_scan scan;
    std::string message;
    EXPECT_FALSE(Scan(c.text, &scan, &message)) << c.what;
    EXPECT_EQ(c.message, message) << c.what;
  }
}

TEST(Savegame, ReaderTakesCarriageReturnsAndStopsAtTrailingBlanks) {
  FillLevel();
  std::string text = SaveText();
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Blank lines after the last block must not be taken for the start of another one.
  crlf += "\r\n  \r\n";
  savegame_scan scan;  // points into crlf
  std::string message;
  ASSERT_TRUE(Scan(crlf, &scan, &message)) << message;
  EXPECT_EQ(5, scan.edict_blocks);
  // Fails if the carriage return stays attached to the map name.
  EXPECT_STREQ("start", scan.mapname);
  Save_RestoreLevel(&scan);
  EXPECT_EQ(text, SaveText());
}

TEST(Savegame, RestoreRefusesWhatTheLevelCannotHold) {
  FillLevel();
  std::string text = SaveText();
  savegame_scan scan;
  std::string message;
  ASSERT_TRUE(Scan(text, &scan, &message)) << message;
  // The copy puts the server state back after the first error, so that the second case again runs
  // on a live level.
  serverstate level = sv;  // each error shuts the server down
  // The scan was made with a limit of 16 and passed; the restore has to compare its five blocks
  // with the limit in force now.
  sv.max_edicts = 4;
  EXPECT_HOST_ERROR(Save_RestoreLevel(&scan));
  sv = level;

  // An entity value naming a record beyond the array.
  size_t at = text.find("\"enemy\" \"1\"");
  ASSERT_NE(std::string::npos, at);
  // 11 is the length of the text being replaced. The change invalidates the earlier scan's
  // pointers, so the text is scanned again. That scan succeeds, as the entity number is judged on
  // restore.
  text.replace(at, 11, "\"enemy\" \"99\"");
  ASSERT_TRUE(Scan(text, &scan, &message)) << message;
  EXPECT_HOST_ERROR(Save_RestoreLevel(&scan));
}

}  // namespace
