// The spectator camera on a compiled corridor: the fly-by search and its
// limits, the camera move with its teleport message, the chase view, and
// the choice of the tracked player by attack, jump and frags.
#include <cmath>
#include <cstring>
#include <string>

#include "bvclient/cl_cam.h"
#include "frame_env.h"

namespace {

// A corridor one 64-unit cell wide and two high along x (0..640), its floor
// at z 64; the player stands at x 96.
const char kCorridor[] =
    "cell 64 64\nmaterial # solid wall\ntexture wall bricks 5 1\n"
    "layer\n##########\nend\n"
    "layer\n..........\nend\n"
    "layer\n..........\nend\n";

// A closet of one cell: no position lies 32 units from its middle.
const char kCloset[] =
    "cell 64 64\nmaterial # solid wall\ntexture wall bricks 5 1\n"
    "layer\n#\nend\nlayer\n.\nend\n";

class CamTest : public bv_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    Cam_Reset();
    cam_locked = 0;
    cam_oldbuttons = 0;
    std::memset(cam_desired_position, 0, sizeof cam_desired_position);
    Cvar_Assign("cl_hightrack", "0");
    Cvar_Assign("cl_chasecam", "0");
    cl.spectator = 1;
    cl.playernum = 0;
    host_realclock = 100;
  }

  void LoadWorld(const char *text) {
    static int n = 0;
    std::string name = "maps/cam" + std::to_string(n++) + ".bsp";
    model *world = Load(name, CompileMap(text));
    ASSERT_NE(nullptr, world);
    pmove.physents[0] = physent{};
    pmove.physents[0].model = world;
    pmove.numphysent = 1;
  }

  static playerinfo &State(int slot) {
    return cl.frames[cls.netchan.incoming_sequence & UPDATE_MASK].players[slot];
  }

  static void Put(playerinfo &p, float x, float y, float z) {
    p.origin[0] = x;
    p.origin[1] = y;
    p.origin[2] = z;
  }

  static void Name(int slot, const char *name, int frags = 0, int spectator = 0) {
    Str_AssignBounded(cl.players[slot].name, name, MAX_PLAYERNAME);
    cl.players[slot].frags = frags;
    cl.players[slot].spectator = spectator;
  }

  // The reliable texts queued, in order; the message is emptied.
  static std::vector<std::string> TakeQueued() {
    std::vector<std::string> out;
    sizebuf &m = cls.netchan.message;
    for (int i = 0; i < m.used;) {
      if (m.bytes[i++] != clc_textcmd) {
        out.push_back("?");
        break;
      }
      std::string s;
      while (i < m.used && m.bytes[i]) s += char(m.bytes[i++]);
      i++;
      out.push_back(s);
    }
    SZ_Reset(&m);
    return out;
  }

  static movecmd Buttons(int buttons) {
    movecmd c{};
    c.buttons = uint8_t(buttons);
    return c;
  }
};

TEST_F(CamTest, DirectionsBecomeAngles) {
  struct row {
    float v[3];
    float pitch, yaw;
  };
  const row rows[] = {
      {{1, 0, 0}, 0, 0},    {{0, 1, 0}, 0, 90},     {{-1, 0, 0}, 0, 180}, {{0, -1, 0}, 0, 270},
      {{0, 0, 1}, 90, 0},   {{0, 0, -1}, 270, 0},   {{0, 0, 0}, 270, 0},  {{1, 1, 1}, 35, 45},
      {{1, 0, -1}, 315, 0}, {{-1, -1, 0}, 0, 225},
  };
  for (const row &r : rows) {
    float a[3] = {-1, -1, -1};
    VectorToAngles(r.v, a);
    EXPECT_FLOAT_EQ(r.pitch, a[0]) << r.v[0] << " " << r.v[1] << " " << r.v[2];
    EXPECT_FLOAT_EQ(r.yaw, a[1]) << r.v[0] << " " << r.v[1] << " " << r.v[2];
    EXPECT_FLOAT_EQ(0, a[2]);
  }
}

TEST_F(CamTest, FlybyTakesTheNearestUsablePositionAndNeverOneTooClose) {
  LoadWorld(kCorridor);
  playerinfo self{}, player{};
  Put(player, 96, 32, 88);
  Put(self, 400, 32, 120);

  // Sideways the corridor leaves 16 units, up 72: those directions are
  // refused, and so is the one into the floor.
  float side[3] = {0, 1, 0}, down[3] = {1, 0, -1}, up[3] = {1, 0, 1};
  EXPECT_EQ(9999, Cam_TryFlyby(&self, &player, side, 0));
  EXPECT_EQ(9999, Cam_TryFlyby(&self, &player, down, 0));
  EXPECT_NEAR(72 * std::sqrt(2.0f), Cam_TryFlyby(&self, &player, up, 0), 0.5);
  EXPECT_NEAR(168, up[0], 0.1);  // the direction became the position
  EXPECT_NEAR(160, up[2], 0.1);

  struct row {
    int checkvis;
    float x, y, z;  // the position chosen
  };
  // Seen from the spectator the far end is nearest to it; without the
  // visibility test the nearest to the player wins (behind it).
  const row rows[] = {{1, 624, 32, 88}, {0, 16, 32, 88}};
  for (const row &r : rows) {
    cam_locked = 0;
    ASSERT_EQ(1, Cam_InitFlyby(&self, &player, r.checkvis)) << r.checkvis;
    EXPECT_EQ(1, cam_locked);
    EXPECT_NEAR(r.x, cam_desired_position[0], 0.1) << r.checkvis;
    EXPECT_NEAR(r.y, cam_desired_position[1], 0.1) << r.checkvis;
    EXPECT_NEAR(r.z, cam_desired_position[2], 0.1) << r.checkvis;
  }

  // A closet has no position 32 units away: nothing changes.
  LoadWorld(kCloset);
  Put(player, 32, 32, 88);
  Put(self, 32, 32, 88);
  cam_locked = 0;
  float before[3];
  Vec3_Copy(cam_desired_position, before);
  EXPECT_EQ(0, Cam_InitFlyby(&self, &player, 0));
  EXPECT_EQ(0, cam_locked);
  EXPECT_EQ(0, std::memcmp(before, cam_desired_position, sizeof before));
}

TEST_F(CamTest, TrackingMovesTheSpectatorAndLooksAtThePlayer) {
  LoadWorld(kCorridor);
  Name(1, "target");
  Put(State(1), 96, 32, 88);
  State(1).weaponframe = 4;
  Put(State(0), 400, 32, 120);
  cam_autocam = CAM_TRACK;
  cam_track = 1;

  movecmd cmd{};
  cmd.forward = cmd.side = cmd.up = 100;
  Cam_Track(&cmd);
  ASSERT_EQ(1, cam_locked);
  EXPECT_EQ(0, cmd.forward | cmd.side | cmd.up);
  EXPECT_NEAR(624, State(0).origin[0], 0.1);
  // The teleport message: clc_tmove and three coordinates of 1/8 units.
  sizebuf &m = cls.netchan.message;
  ASSERT_EQ(7, m.used);
  EXPECT_EQ(clc_tmove, m.bytes[0]);
  auto coord = [&](int at) { return int16_t(m.bytes[at] | m.bytes[at + 1] << 8) / 8.0f; };
  EXPECT_NEAR(624, coord(1), 0.2);
  EXPECT_NEAR(32, coord(3), 0.2);
  EXPECT_NEAR(88, coord(5), 0.2);
  EXPECT_FLOAT_EQ(180, cl.viewangles[1]);  // back along the corridor
  EXPECT_FLOAT_EQ(0, cl.viewangles[0]);

  // Still in sight: the position is kept and no message goes again.
  SZ_Reset(&m);
  host_realclock += 1;
  Cam_Track(&cmd);
  EXPECT_EQ(0, m.used);
  EXPECT_DOUBLE_EQ(host_realclock, cam_lastgood);

  // The chase view: inside the player, with its angles and weapon frame;
  // its model is hidden and the weapon shown.
  EXPECT_EQ(0, Cam_DrawViewModel());
  EXPECT_EQ(1, Cam_DrawPlayer(1));
  Cvar_Assign("cl_chasecam", "1");
  State(1).viewangles[1] = 30;
  Cam_Track(&cmd);
  EXPECT_EQ(96, State(0).origin[0]);
  EXPECT_EQ(7, m.used);
  EXPECT_FLOAT_EQ(30, cl.viewangles[1]);
  EXPECT_EQ(4, State(0).weaponframe);
  EXPECT_EQ(1, Cam_DrawViewModel());
  EXPECT_EQ(0, Cam_DrawPlayer(1));
  EXPECT_EQ(1, Cam_DrawPlayer(2));
  cl.spectator = 0;
  EXPECT_EQ(1, Cam_DrawPlayer(1));
  Cvar_Assign("cl_chasecam", "0");
  EXPECT_EQ(1, Cam_DrawViewModel());  // always for a player

  // A tracked player who leaves ends the tracking.
  cl.spectator = 1;
  SZ_Reset(&m);
  cl.players[1].name[0] = 0;
  Cam_Track(&cmd);
  EXPECT_EQ(CAM_NONE, cam_autocam);
  EXPECT_EQ(std::vector<std::string>{"ptrack"}, TakeQueued());
}

TEST_F(CamTest, AttackAndJumpChooseWhomToTrack) {
  // Nobody to follow.
  BvConsole console;
  movecmd attack = Buttons(1), none = Buttons(0), jump = Buttons(2);
  Name(0, "me", 0, 1);  // the spectator itself
  Cam_FinishMove(&attack);
  EXPECT_TRUE(console.Has("No target found ..."));
  EXPECT_EQ(CAM_NONE, cam_autocam);
  EXPECT_TRUE(TakeQueued().empty());

  Name(3, "three");
  Name(5, "watcher", 0, 1);
  Name(7, "seven");
  struct step {
    movecmd cmd;
    int locked_before;  // -1 leaves it
    std::vector<std::string> queued;
    int autocam, track;
  };
  const step steps[] = {
      {none, -1, {}, CAM_NONE, 0},
      {attack, -1, {"ptrack 3"}, CAM_TRACK, 3},
      {attack, 1, {}, CAM_TRACK, 3},  // still held
      {none, 1, {}, CAM_TRACK, 3},
      {jump, 1, {"ptrack 7"}, CAM_TRACK, 7},  // the spectator in 5 is passed over
      {jump, 1, {}, CAM_TRACK, 7},            // once per press
      {none, 1, {}, CAM_TRACK, 7},
      {jump, 1, {"ptrack 3"}, CAM_TRACK, 3},  // wraps
      {none, 1, {}, CAM_TRACK, 3},
      {attack, 1, {"ptrack"}, CAM_NONE, 3},   // a second attack: free flight
  };
  cl.viewangles[1] = 77;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
    const step &s = steps[i];
    if (s.locked_before >= 0) cam_locked = s.locked_before;
    movecmd cmd = s.cmd;
    Cam_FinishMove(&cmd);
    EXPECT_EQ(s.queued, TakeQueued()) << i;
    EXPECT_EQ(s.autocam, cam_autocam) << i;
    EXPECT_EQ(s.track, cam_track) << i;
  }
  EXPECT_EQ(0, cam_locked);

  // Only a spectator in the game has a camera.
  cl.spectator = 0;
  Cam_FinishMove(&attack);
  cls.state = ca_signon;
  cl.spectator = 1;
  Cam_FinishMove(&attack);
  EXPECT_EQ(CAM_NONE, cam_autocam);
  EXPECT_TRUE(TakeQueued().empty());
}

TEST_F(CamTest, HighTrackFollowsTheMostFrags) {
  Cvar_Assign("cl_hightrack", "1");
  Name(2, "low", 2);
  Name(4, "high", 5);
  Name(6, "ghost", 50, 1);  // spectators do not count
  movecmd attack = Buttons(1), none = Buttons(0);
  Cam_FinishMove(&attack);
  EXPECT_EQ(CAM_TRACK, cam_autocam);
  EXPECT_EQ(4, cam_track);
  EXPECT_EQ(std::vector<std::string>{"ptrack 4"}, TakeQueued());

  // Locked on the leader: nothing while it leads; an overtaker is followed.
  cam_locked = 1;
  Cam_FinishMove(&none);
  EXPECT_TRUE(TakeQueued().empty());
  cl.players[2].frags = 9;
  Cam_FinishMove(&none);
  EXPECT_EQ(2, cam_track);
  EXPECT_EQ(std::vector<std::string>{"ptrack 2"}, TakeQueued());

  // Not locked, the command step looks for the leader too; with nobody
  // left the camera is unlocked.
  cam_locked = 0;
  cl.players[4].frags = 20;
  movecmd cmd{};
  Cam_Track(&cmd);
  EXPECT_EQ(4, cam_track);
  cl.players[2].name[0] = cl.players[4].name[0] = 0;
  TakeQueued();
  Cam_FinishMove(&none);
  EXPECT_EQ(CAM_NONE, cam_autocam);
  EXPECT_EQ(std::vector<std::string>{"ptrack"}, TakeQueued());

  // Closing the connection resets the camera.
  cam_autocam = CAM_TRACK;
  cam_track = 9;
  Cam_Reset();
  EXPECT_EQ(CAM_NONE, cam_autocam);
  EXPECT_EQ(0, cam_track);
}

}  // namespace
