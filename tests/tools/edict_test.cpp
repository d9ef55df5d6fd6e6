// Edicts: allocation and reuse, entity text parsing and spawning, and the
// save and parse round trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core/cmd.h"
#include "core/cvar.h"
#include "vm_env.h"

namespace {

// Besides its empty worldspawn, this program has one spawn function, good, which stores its own
// record in spawned and adds 1 to spawn_count, so a test can tell how often it ran and on which
// record. The fields aim and on_use exist to hold a field reference and a function reference.
const char *level_program = R"(
global float score
global string title
global entity hero
global entity spawned
global float spawn_count
field field aim
field function on_use
function worldspawn()
end
function good()
  STORE_ENT self, spawned
  ADD_F spawn_count, 1, spawn_count
end
)";

// Parses one block (the text after its "{") into edict 1.
edict *Parse(const char *text) {
  // All cases share record 1, so it is wiped before each block. The text starts after the "{"
  // because ED_ParseEdict expects the opening brace to be consumed already.
  edict *e = EDICT_NUM(1);
  ED_Wipe(e);
  // alpha lies outside the v fields and is zeroed by hand, so a block that leaves it alone ends
  // with 0 and not the value of an earlier case.
  e->alpha = 0;
  ED_ParseEdict(text, e);
  return e;
}

// Each case pairs a block with a check of the resulting record and the exact console lines. An
// empty printed list is also a demand: that block must parse silently. In the message case, \n
// becomes a newline, while the unknown escape \q leaves just a backslash and loses the q.
TEST(EntityText, PairsAreStoredByFieldType) {
  StartLevel(level_program);
  struct {
    const char *text;
    std::function<void(edict *)> check;
    std::vector<std::string> printed = {};
  } cases[] = {
      {"\"angle\" \"90\" }",
       [](edict *e) {
         // A lone angle is a yaw: 90 goes to the middle component and the other two are 0.
         EXPECT_EQ(0, e->v.angles[0]);
         EXPECT_EQ(90, e->v.angles[1]);
         EXPECT_EQ(0, e->v.angles[2]);
       }},
      {"\"origin\" \"1 -2\" }",
       [](edict *e) {
         // A vector with too few numbers is accepted, and the missing third component reads as 0.
         EXPECT_EQ(1, e->v.origin[0]);
         EXPECT_EQ(-2, e->v.origin[1]);
         EXPECT_EQ(0, e->v.origin[2]);
       }},
      {"\"origin\" \"\" }", [](edict *e) { EXPECT_EQ(0, e->v.origin[0]); }},
      {"\"_foo\" \"1\" \"skybox\" \"x\" \"fog\" \"0.1\" \"health\" \"5\" }",
       [](edict *e) {
         // The underscore key, skybox and fog are skipped without a message, and the pair after
         // them is still stored.
         EXPECT_EQ(5, e->v.health);
         EXPECT_FALSE(e->free);
       }},
      {"\"alpha\" \"0\" }", [](edict *e) { EXPECT_EQ(0, e->alpha); }},
      {"\"alpha\" \"0.5\" }", [](edict *e) { EXPECT_EQ(128, e->alpha); }},
      {"\"alpha\" \"-1\" }", [](edict *e) { EXPECT_EQ(1, e->alpha); }},
      {"\"alpha\" \"2\" }", [](edict *e) { EXPECT_EQ(255, e->alpha); }},
      {"\"message\" \"one\\ntwo\\q\" }",
       [](edict *e) { EXPECT_STREQ("one\ntwo\\", PR_GetString(e->v.message)); }},
      {"}", [](edict *e) { EXPECT_TRUE(e->free); }},
      {"\"enemy\" \"1\" \"aim\" \"health\" \"on_use\" \"good\" }",
       [](edict *e) {
         // References are stored as words: an entity number turns into the record's program form,
         // a field name into its offset, and a function name into its function number.
         EXPECT_EQ(EDICT_TO_PROG(EDICT_NUM(1)), e->v.enemy);
         EXPECT_EQ(ED_FieldDefByName("health")->ofs, *ED_FindFieldValue(e, "aim"));
         EXPECT_EQ(Fn("good"), *ED_FindFieldValue(e, "on_use"));
       }},
      {"\"nosuch\" \"1\" \"frags\" \"2\" }", [](edict *e) { EXPECT_EQ(2, e->v.frags); },
       {"\"nosuch\" is not a field"}},
  };
  Cvar_Assign("developer", "512");
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh capture per case keeps the lines of one block out of the next comparison.
    ConsoleCapture out;
    c.check(Parse(c.text));
    EXPECT_EQ(c.printed, out.Lines());
  }
  Cvar_Assign("developer", "0");
}

TEST(EntityText, BrokenBlocksAreFatal) {
  StartLevel(level_program);
  EXPECT_FATAL(Parse("\"health\" \"5\""), "ED_ParseEntity: EOF without closing brace");
  EXPECT_FATAL(Parse("\"health\""), "ED_ParseEntity: EOF without closing brace");
  EXPECT_FATAL(Parse("\"health\" }"), "ED_ParseEntity: closing brace without data");
  // Malformed text above is fatal, while the well-formed pairs below fail because their value
  // names nothing that exists. That is a host error, so sv is copied here and put back after each
  // one; otherwise the next Parse would run without a level.
  serverstate level = sv;  // each error shuts the server down
  EXPECT_HOST_ERROR(Parse("\"on_use\" \"nosuch\" }"));
  sv = level;
  EXPECT_HOST_ERROR(Parse("\"aim\" \"nosuch\" }"));
  sv = level;
  EXPECT_HOST_ERROR(Parse("\"enemy\" \"99\" }"));
  sv = level;
  EXPECT_HOST_ERROR(Parse("\"enemy\" \"-1\" }"));
  sv = level;
  // After a complete block only another "{" or the end of the text may follow.
  EXPECT_FATAL(ED_LoadFromFile("{ } x"), "ED_LoadFromFile: found x when expecting {");
}

TEST(EntityText, LoadingALevelSpawnsReleasesAndKeepsTheWorld) {
  StartLevel(level_program);
  // Only the world is left in use and there are no client slots, so the first block after the
  // world gets record 1, the number the printed lines below expect.
  sv.num_edicts = 1;
  svs.maxclients = 0;
  Cvar_Declare("deathmatch", "0", 0);
  Cvar_Declare("skill", "1", 0);
  Cvar_Assign("skill", "1");
  Cvar_Assign("developer", "512");
  ConsoleCapture out;
  ED_LoadFromFile(R"(
{ "classname" "worldspawn" "message" "The Hall" }
{ "classname" "good" "spawnflags" "512" }
{ "classname" "good" "spawnflags" "768" }
{ "origin" "1 2 3" }
{ "classname" "nosuch" }
{ "classname" "good" "spawnflags" "256" }
)");
  // Records released in the first seconds are reused at once, so the good
  // block lands in the first record the others gave back.
  EXPECT_FALSE(EDICT_NUM(0)->free);
  // At skill 1 the spawnflags bit 512 keeps a block out. Both 512 and 768 (512 + 256) have it and
  // are inhibited; 256 does not, so good runs once.
  EXPECT_EQ(1, GlobalFloat("spawn_count"));
  edict *good = PROG_TO_EDICT(*Global("spawned"));
  EXPECT_NE(EDICT_NUM(0), good);
  EXPECT_FALSE(good->free);
  for (int n = 1; n < sv.num_edicts; n++) EXPECT_EQ(EDICT_NUM(n) != good, EDICT_NUM(n)->free) << n;
  EXPECT_STREQ("The Hall", PR_GetString(EDICT_NUM(0)->v.message));
  std::vector<std::string> want = {"No classname for:",
                                   "",
                                   "EDICT 1:",
                                   "origin         '  1.0   2.0   3.0'",
                                   "No spawn function for:",
                                   "",
                                   "EDICT 1:",
                                   "classname      nosuch",
                                   "2 entities inhibited"};
  EXPECT_EQ(want, out.Lines());
  Cvar_Assign("developer", "0");

  // A world block the program cannot spawn keeps the world's record.
  StartLevel(level_program);
  sv.num_edicts = 1;
  // The value 4 is a marker: finding it afterwards shows that the failed spawn neither released
  // nor cleared the world's record.
  EDICT_NUM(0)->v.solid_type = 4;
  ED_LoadFromFile("{ \"classname\" \"nosuch\" } { }");
  EXPECT_FALSE(EDICT_NUM(0)->free);
  EXPECT_EQ(4, EDICT_NUM(0)->v.solid_type);
  EXPECT_TRUE(EDICT_NUM(1)->free);
}

TEST(Edicts, FreedRecordsAreReusedAfterTheirRest) {
  StartLevel(level_program, 8);
  edict *a = ED_Alloc();
  EXPECT_EQ(2, NUM_FOR_EDICT(a));
  // Early in a level a released record is reused without a rest, here after 0.1 seconds. Later it
  // must rest: released at 9.7, it is passed over at 10 (0.3 seconds) and handed out again at 10.3
  // (0.6 seconds).
  sv.time = 1.5;
  ED_Release(a);
  EXPECT_EQ(-1, a->v.next_think);
  sv.time = 1.6;
  EXPECT_EQ(a, ED_Alloc());

  sv.time = 9.7;
  ED_Release(a);
  sv.time = 10;
  edict *b = ED_Alloc();
  EXPECT_NE(a, b);
  sv.time = 10.3;
  EXPECT_EQ(a, ED_Alloc());

  while (sv.num_edicts < sv.max_edicts) ED_Alloc();
  serverstate level = sv;  // the error shuts the server down
  EXPECT_HOST_ERROR(ED_Alloc());
  sv = level;
  // With 8 records the valid numbers are 0 to 7, so 8 is the first bad one. The pointer just past
  // record 7 is refused in the same way.
  EXPECT_FATAL(EDICT_NUM(8), "EDICT_NUM: bad number 8");
  EXPECT_FATAL(EDICT_NUM(-1), "EDICT_NUM: bad number -1");
  EXPECT_FATAL(NUM_FOR_EDICT(NEXT_EDICT(EDICT_NUM(7))), "NUM_FOR_EDICT: bad pointer");
}

TEST(EntityText, SaveAndParseRoundTrip) {
  StartLevel(level_program);
  edict *e = EDICT_NUM(1);
  e->v.net_name = PR_SetString(ED_CopyString("Ann"));
  // The numbers here are exact in binary and within six decimals, so they survive the trip through
  // text and can be compared word for word.
  e->v.origin[0] = 1.5f, e->v.origin[1] = -2, e->v.origin[2] = 1024;
  e->v.enemy = EDICT_TO_PROG(EDICT_NUM(1));
  e->v.think_fn = Fn("good");
  *ED_FindFieldValue(e, "aim") = ED_FieldDefByName("frags")->ofs;
  e->v.health = 0.25f;
  e->alpha = 1;
  PR_SetWordFloat(Global("score"), 12.5f);
  *Global("title") = PR_SetString(ED_CopyString("level one"));
  *Global("hero") = EDICT_TO_PROG(EDICT_NUM(1));

  std::string edict_text = Saved([e](FILE *f) { ED_SaveEdict(f, e); });
  std::string globals_text = Saved(ED_SaveGlobals);
  // An alpha byte of 1 is written as -1, the value that parses back to 1.
  EXPECT_NE(std::string::npos, edict_text.find("\"alpha\" \"-1.000000\"\n")) << edict_text;
  EXPECT_NE(std::string::npos, globals_text.find("\"score\" \"12.500000\"\n")) << globals_text;
  EXPECT_EQ(std::string::npos, globals_text.find("spawned_x"));

  // The raw words are copied before the clearing below, so that the parse has to bring the cleared
  // values back.
  std::vector<int32_t> fields(ED_FieldWords(e), ED_FieldWords(e) + progs->entity_fields);
  std::vector<int32_t> globals(pr_globals, pr_globals + progs->num_globals);
  ED_Wipe(e);
  e->alpha = 0;
  *Global("title") = 0;
  *Global("hero") = 0;
  *Global("score") = 0;
  // Scanning one token consumes the "{" that the save wrote, leaving the text where the parser
  // expects to start.
  const char *rest = COM_ScanToken(edict_text.c_str());
  ED_ParseEdict(rest, e);
  rest = COM_ScanToken(globals_text.c_str());
  ED_ParseGlobals(rest);
  EXPECT_EQ(1, e->alpha);
  // Strings are new copies: compare their texts, every other word exactly.
  EXPECT_STREQ("Ann", PR_GetString(e->v.net_name));
  EXPECT_STREQ("level one", PR_GetString(*Global("title")));
  // The new string handle is patched into the old copy so that the whole record can be compared at
  // once. Dividing the byte offset by 4 gives the word index.
  fields[offsetof(edictfields, net_name) / 4] = e->v.net_name;
  globals[Global("title") - pr_globals] = *Global("title");
  EXPECT_STREQ("", PR_GetString(pr_global_struct->map_name));  // saved empty, read as a new copy
  globals[offsetof(progsglobals, map_name) / 4] = pr_global_struct->map_name;
  EXPECT_EQ(fields, std::vector<int32_t>(ED_FieldWords(e), ED_FieldWords(e) + progs->entity_fields));
  EXPECT_EQ(globals, std::vector<int32_t>(pr_globals, pr_globals + progs->num_globals));

  // A free record is still saved, as an empty block.
  ED_Release(e);
  EXPECT_EQ("{\n}\n", Saved([e](FILE *f) { ED_SaveEdict(f, e); }));
}

TEST(Edicts, CommandsPrintAndCount) {
  StartLevel(level_program);
  sv.num_edicts = 4;
  edict *e = EDICT_NUM(1);
  e->v.model_name = PR_SetString(ED_CopyString("progs/player.mdl"));
  e->v.solid_type = 3;
  e->v.move_type = 4;
  e->v.health = 100;
  e->v.think_fn = Fn("good");
  *ED_FindFieldValue(e, "aim") = ED_FieldDefByName("frags")->ofs;
  EDICT_NUM(2)->v.move_type = 4;
  // The freed record still counts in num_edicts but not as active, hence 4 and 3. Record 1 alone
  // has a model and a solid type, and records 1 and 2 share move type 4, giving 1, 1 and 2.
  EDICT_NUM(3)->free = 1;
  struct {
    const char *line;
    std::vector<std::string> printed;
  } cases[] = {
      {"edictcount",
       {"num_edicts:  4", "active    :  3", "view      :  1", "touch     :  1", "step      :  2"}},
      {"edict 9999", {"Bad edict number"}},
      {"edict -1", {"Bad edict number"}},
      {"edict 4", {"Bad edict number"}},
      {"edict 3", {"FREE"}},
      {"edict 1",
       {"", "EDICT 1:", "move_type        4.0", "solid_type       3.0", "model          progs/player.mdl",
        "think_fn       good()", "health         100.0", "aim            .frags"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.line);
    ConsoleCapture out;
    Cmd_RunLine(c.line, CmdOrigin_Local);
    EXPECT_EQ(c.printed, out.Lines());
  }
  ConsoleCapture out;
  Cmd_RunLine("edicts", CmdOrigin_Local);
  std::vector<std::string> lines = out.Lines();
  // Stops the test here when nothing was printed, since the next line reads the first element.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("4 entities", lines[0]);
}

}  // namespace
