// The client's frame: signon answers, interpolation and entity placement,
// dynamic lights and the client commands.
#include <cmath>
#include <string>

#include "client/client.h"
#include "client_env.h"
#include "core/cmd.h"
#include "core/files.h"

namespace {

// An update of entity 1 (model 2) at the given x, and the message time.
TestMessage At(float time, float x, int model = 2) {
  TestMessage m;
  m.Time(time);
  // UF_MORE announces a second flag byte, which carries the high bits such as UF_MODEL shifted
  // down by 8. The fields follow in the order the parser reads them: entity number, model, then x.
  m.Byte(UF_UPDATE | UF_MORE | UF_ORIGIN_X).Byte(UF_MODEL >> 8).Byte(1).Byte(model).Coord(x);
  return m;
}

TEST_F(ClientTest, SignonAnswersEachStage) {
  cls.signon = 0;
  Cvar_Assign("_cl_name", "player");
  // 52 is 3 * 16 + 4, one colour in each half of the byte.
  Cvar_Assign("_cl_color", "52");  // top 3, bottom 4
  Str_Assign(cls.spawnparms, "1 2 3");
  const struct {
    int stage;
    std::vector<std::string> answers;
  } cases[] = {
      {1, {"prespawn"}},
      {2, {"name \"player\"\n", "color 3 4\n", "spawn 1 2 3"}},
      {3, {"begin"}},
  };
  for (const auto &c : cases) {
    // Emptied for each stage, so that ReliableTexts returns this stage's answers alone.
    SZ_Reset(&cls.message);
    TestMessage m;
    m.Byte(svc_signonnum).Byte(c.stage);
    Parse(m);
    EXPECT_EQ(c.stage, cls.signon);
    EXPECT_EQ(c.answers, ReliableTexts()) << c.stage;
  }
  // The first entity update completes the signon.
  Parse(At(1, 0));
  EXPECT_EQ(4, cls.signon);
  // SetUp does not clear spawnparms; left set, they would turn up in the spawn answer of later
  // tests.
  cls.spawnparms[0] = 0;
}

TEST_F(ClientTest, SpawnAnswerAndNameAreCutToFitTheReliableBuffer) {
  cls.signon = 1;
  Cvar_Assign("_cl_name", "a_name_much_longer_than_fifteen");
  // Far more than the reliable buffer can take, so the spawn text has to be shortened while the
  // name and colour before it stay whole. The name itself is cut to 15 characters.
  std::string parms(2000, '7');
  Str_Assign(cls.spawnparms, parms.c_str());
  TestMessage m;
  m.Byte(svc_signonnum).Byte(2);
  Parse(m);
  std::vector<std::string> texts = ReliableTexts();
  ASSERT_EQ(3u, texts.size());
  EXPECT_EQ("name \"a_name_much_lon\"\n", texts[0]);
  EXPECT_EQ(0u, texts[2].find("spawn 7777"));
  EXPECT_LE(cls.message.used, CL_RELIABLE_SIZE);
  cls.spawnparms[0] = 0;
  Cvar_Assign("_cl_name", "player");
}

TEST_F(ClientTest, SignonAnswersWaitWhileTheBufferIsFull) {
  cls.signon = 1;
  SZ_Reset(&cls.message);
  // With the command byte and terminator this fills 1002 bytes, too many for the stage 2 answers
  // to follow.
  std::string filler(1000, 'f');
  MSG_PutByte(&cls.message, clc_textcmd);
  MSG_PutString(&cls.message, filler.c_str());
  int used = cls.message.used;
  TestMessage m;
  m.Byte(svc_signonnum).Byte(2);
  Parse(m);  // no fatal overflow: the answers wait for the buffer
  // The stage moves on although its answers are still owed, and the buffer holds no part of them.
  EXPECT_EQ(2, cls.signon);
  EXPECT_EQ(used, cls.message.used);
}

TEST_F(ClientTest, RelayedCommandsThatDoNotFitAreDropped) {
  SZ_Reset(&cls.message);
  // The filler record takes 1012 bytes and the relayed line would need 33 characters plus 2.
  // Unlike signon answers, a relayed text is not kept for later.
  std::string filler(1010, 'f');
  MSG_PutByte(&cls.message, clc_textcmd);
  MSG_PutString(&cls.message, filler.c_str());
  int used = cls.message.used;
  ConsoleCapture out;
  Cmd_RunLine("cmd say a long line that does not fit", CmdOrigin_Local);
  EXPECT_EQ(used, cls.message.used);
  EXPECT_NE(out.Text().find("Cmd_RelayToServer: reliable message full, text dropped"),
            std::string::npos);
  SZ_Reset(&cls.message);
  // A drop leaves the buffer usable: once it is emptied, the next text goes in as usual.
  Cmd_RunLine("cmd say hi", CmdOrigin_Local);
  EXPECT_EQ(std::vector<std::string>{"say hi"}, ReliableTexts());
}

TEST_F(ClientTest, InterpolatesBetweenTheLastTwoMessages) {
  // Half way: (1.05 - 1.0) / 0.1 is 0.5, so x is 25 of 50. A move of 150 in one message is taken
  // as a jump and drawn at its end. With no gap between the messages the newest position is used,
  // and a client time outside the gap is held at its nearer end.
  const struct {
    const char *what;
    float t0, x0, t1, x1, now, drawn;
  } cases[] = {
      {"half way", 1.0f, 0, 1.1f, 50, 1.05f, 25},
      {"a jump is not smeared", 1.0f, 0, 1.1f, 150, 1.05f, 150},
      {"same time", 1.0f, 0, 1.0f, 50, 1.0f, 50},
      {"late client", 1.0f, 0, 1.1f, 50, 1.5f, 50},
      {"early client", 1.0f, 0, 1.1f, 50, 0.5f, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Run again for each case, so that the messages of the case before cannot serve as the older
    // of the two positions.
    SetUp();
    Parse(At(c.t0, c.x0));
    Parse(At(c.t1, c.x1));
    cl.time = c.now;
    CL_PlaceEntities();
    EXPECT_NEAR(c.drawn, cl_entities[1].origin[0], 0.001f);
    ASSERT_EQ(1, cl_visiblecount);
    EXPECT_EQ(&cl_entities[1], cl_visible[0]);
  }
}

TEST_F(ClientTest, ClientTimeIsPulledBackIntoTheMessageGap) {
  Parse(At(1.0f, 0));
  Parse(At(1.1f, 0));
  cl.time = 2.0;
  // Besides returning the fraction, the call corrects cl.time itself: 2.0 lies past the newest
  // message and becomes 1.1, and 0.5 lies before the older one and becomes 1.0.
  CL_LerpFraction();
  EXPECT_FLOAT_EQ(1.1f, static_cast<float>(cl.time));
  cl.time = 0.5;
  CL_LerpFraction();
  EXPECT_FLOAT_EQ(1.0f, static_cast<float>(cl.time));
  Cvar_Assign("cl_nolerp", "1");
  cl.time = 1.05;
  // At 1.05 the fraction would be 0.5; cl_nolerp makes it 1, the newest message.
  EXPECT_EQ(1.0f, CL_LerpFraction());
  Cvar_Assign("cl_nolerp", "0");
}

TEST_F(ClientTest, EntitiesMissingFromTheNewestMessageVanish) {
  TestMessage first = At(1.0f, 0);
  first.Byte(UF_UPDATE | UF_MORE).Byte(UF_MODEL >> 8).Byte(2).Byte(3);  // entity 2 spins
  Parse(first);
  cl.time = 1.0;
  CL_PlaceEntities();
  EXPECT_EQ(2, cl_visiblecount);
  // A model with MF_ROTATE turns by 100 degrees a second of client time, so at time 1.0 the yaw is
  // 100.
  EXPECT_FLOAT_EQ(static_cast<float>(std::fmod(100.0, 360.0)), cl_entities[2].angles[1]);

  Parse(At(1.1f, 10));  // entity 2 is not in it
  cl.time = 1.1;
  CL_PlaceEntities();
  // The entity keeps its slot but loses its model, which takes it off the visible list.
  EXPECT_EQ(nullptr, cl_entities[2].model);
  EXPECT_EQ(1, cl_visiblecount);
}

TEST_F(ClientTest, TheViewEntityIsDrawnOnlyByTheChaseCamera) {
  TestMessage m;
  m.Byte(svc_setview).Short(1);
  Parse(m);
  Parse(At(1.0f, 0));
  cl.time = 1.0;
  CL_PlaceEntities();
  // The entity was updated like any other; being the view entity is what keeps it off the list.
  EXPECT_EQ(0, cl_visiblecount);
  Cvar_Declare("chase_active", "0", 0);
  Cvar_Assign("chase_active", "1");
  // No new message is needed: placing again rebuilds the list from the same entity state.
  CL_PlaceEntities();
  EXPECT_EQ(1, cl_visiblecount);
  Cvar_Assign("chase_active", "0");
}

TEST_F(ClientTest, DynamicLightsAreClaimedByKeyAndFade) {
  cl.time = 10;
  dyn_light *a = CL_ClaimDynLight(5);
  a->radius = 350;
  a->decay = 300;
  a->die = 11;
  // The same key gets its own slot back, even while that light is still alive.
  EXPECT_EQ(a, CL_ClaimDynLight(5));
  EXPECT_EQ(0.0f, a->radius);  // a claim starts the light afresh
  EXPECT_EQ(1.0f, a->color[0]);
  a->radius = 350;
  a->decay = 300;
  a->die = 11;
  // The light with key 5 lives until 11 and the time is 10, so this claim must take another slot.
  dyn_light *b = CL_ClaimDynLight(0);
  EXPECT_NE(a, b);
  b->die = 11;

  cl.oldtime = 10;
  cl.time = 10.25;
  CL_FadeDynLights();
  // 0.25 seconds at a decay of 300 take 75 off the 350.
  EXPECT_FLOAT_EQ(275, a->radius);
  cl.oldtime = 11.5;
  cl.time = 12;  // past its die time: no longer faded
  CL_FadeDynLights();
  EXPECT_FLOAT_EQ(275, a->radius);
}

TEST_F(ClientTest, DisconnectLeavesTheClientOffline) {
  cls.signon = 3;
  ConsoleCapture out;
  Cmd_RunLine("disconnect", CmdOrigin_Local);
  EXPECT_NE(out.Text().find("*** Disconnected from server ***"), std::string::npos);
  EXPECT_EQ(ca_offline, cls.state);
  EXPECT_EQ(0, cls.signon);
  // The client is already offline, so a second disconnect must not announce anything.
  ConsoleCapture quiet;
  Cmd_RunLine("disconnect", CmdOrigin_Local);
  EXPECT_EQ(std::string::npos, quiet.Text().find("Disconnected"));
}

TEST_F(ClientTest, WriteconfigStaysInTheGameDirectory) {
  // The name gets .cfg added and lands in game_dir. A parent path, a subdirectory and a drive
  // colon are each refused, and a second argument brings up the usage line. The printed text is
  // compared whole.
  const struct {
    const char *line;
    std::string printed;
  } cases[] = {
      {"writeconfig test", std::string("Wrote config file ") + game_dir + "/test.cfg."},
      {"writeconfig ../x", "Relative pathnames are not allowed."},
      {"writeconfig sub/x", "Relative pathnames are not allowed."},
      {"writeconfig \"c:x\"", "Relative pathnames are not allowed."},
      {"writeconfig a b", "Usage: writeconfig <name>"},
  };
  for (const auto &c : cases) {
    ConsoleCapture out;
    Cmd_RunLine(c.line, CmdOrigin_Local);
    EXPECT_EQ(c.printed, out.Text()) << c.line;
  }
}

TEST_F(ClientTest, EntitiesCommandListsTheLevel) {
  Parse(At(1.0f, 8));
  cl.time = 1.0;
  CL_PlaceEntities();
  ConsoleCapture out;
  Cmd_RunLine("entities", CmdOrigin_Local);
  // At sends x alone, so the 8.0 comes from the message and the other coordinates and angles stay
  // zero.
  EXPECT_NE(out.Text().find("  1:progs/thing.mdl: 0  (  8.0,  0.0,  0.0) [  0.0   0.0   0.0]"),
            std::string::npos)
      << out.Text();
}

}  // namespace
