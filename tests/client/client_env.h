// A started client signed on to a pretend remote server: messages are
// written with the server's record writers and parsed straight from the
// net message buffer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "client/input.h"
#include "client/view.h"
#include "core/common.h"
#include "core/console.h"
#include "core/core_env.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "render_sw/vid.h"
#include "net/net.h"
#include "sim/model.h"
#include "sim/server.h"
#include "support/settings.h"
#include "support/traps.h"

// The models a test level uses: a map, a plain model and one that rotates.
inline model &TestModel(int index) {
  static model models[4];
  static bool made;
  if (!made) {
    made = true;
    const char *names[4] = {"", "maps/test.bsp", "progs/thing.mdl", "progs/spin.mdl"};
    for (int i = 0; i < 4; i++) {
      Str_Assign(models[i].name, names[i]);
      models[i].kind = i == 1 ? MODEL_BRUSH : MODEL_ALIAS;
    }
    models[3].flags = MF_ROTATE;
  }
  return models[index];
}

inline int ClientHunkMark() {
  static int mark = -1;
  static int marked_on = -1;
  StartCore();
  if (FirstOnThisHeap(marked_on)) {
    vid.width = 2048;  // long lines stay on one console row
    Con_ResizeBuffers();
    static uint8_t colormap[64 * 256];
    for (int i = 0; i < 64 * 256; i++) colormap[i] = static_cast<uint8_t>(i);
    vid.colormap = colormap;
    static clientslot slots[4];
    svs = serverclients{};
    svs.maxclients = svs.slot_limit = 4;
    svs.clients = slots;
    static const char *argv[] = {"brdos", "-nolan"};
    COM_SetupArgs(2, argv);
    NET_Init();  // the loopback driver; its pool stays below the mark
    Cvar_Declare("max_edicts", "2048", 0);
    Cvar_Declare("fov", "90", 0);
    CL_Startup();
    V_Startup();
    Chase_RegisterCvars();
    {
      ScopedSetting no_stick{"JOYSTICK", "0"};  // no calibration to wait for
      IN_Setup();  // its commands too
    }
    AddRecorders({"rec", "+k", "-k"});  // commands live on the hunk below the mark
    mark = Hunk_TakeLowMark();
  }
  return mark;
}

// A message built with the writers, as the server would.
struct TestMessage {
  uint8_t data[16384];
  sizebuf buf{};
  TestMessage() {
    buf.bytes = data;
    buf.capacity = sizeof data;
  }
  TestMessage &Byte(int v) { MSG_PutByte(&buf, v); return *this; }
  TestMessage &Short(int v) { MSG_PutShort(&buf, v); return *this; }
  TestMessage &Long(int v) { MSG_PutLong(&buf, v); return *this; }
  TestMessage &Float(float v) { MSG_PutFloat(&buf, v); return *this; }
  TestMessage &String(const char *s) { MSG_PutString(&buf, s); return *this; }
  TestMessage &Coord(float v) { MSG_PutCoord(&buf, v); return *this; }
  TestMessage &Time(float t) { return Byte(svc_time).Float(t); }
  // The message cut to its first n bytes.
  TestMessage &Cut(int n) { buf.used = n; return *this; }
};

inline void Parse(const TestMessage &m) {
  SZ_Reset(&net_message);
  SZ_Append(&net_message, m.buf.bytes, m.buf.used);
  CL_ParseServerMessage();
}

// The clc_textcmd texts waiting in the reliable buffer.
inline std::vector<std::string> ReliableTexts() {
  std::vector<std::string> texts;
  const uint8_t *p = cls.message.bytes, *end = p + cls.message.used;
  while (p < end) {
    if (*p++ != clc_textcmd) {
      texts.push_back("<other>");
      continue;
    }
    std::string s;
    while (p < end && *p) s += static_cast<char>(*p++);
    p++;
    texts.push_back(s);
  }
  return texts;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hunk_FreeToLowMark(ClientHunkMark());
    CL_ResetLevelState();
    cls.state = ca_online;
    cls.netcon = nullptr;
    cls.signon = 4;
    cls.demoplayback = 0;
    cl.protocol = PROTOCOL_STANDARD;
    cl.maxclients = 4;
    cl.scores = static_cast<score_slot *>(Hunk_Alloc(sizeof(score_slot) * 4, "scores"));
    for (int i = 1; i < 4; i++) cl.model_precache[i] = &TestModel(i);
    cl.worldmodel = &TestModel(1);
    cl_entities[0].model = cl.worldmodel;
    Cvar_Assign("cl_shownet", "0");
    Cvar_Assign("developer", "0");
    // No key holds a button between tests: a button another test pressed
    // would change every move built here.
    for (button_state *b : {&in_mlook, &in_klook, &in_left, &in_right, &in_forward, &in_back,
                            &in_lookup, &in_lookdown, &in_moveleft, &in_moveright, &in_strafe,
                            &in_speed, &in_use, &in_jump, &in_attack, &in_up, &in_down})
      *b = button_state{};
    in_impulse = 0;
    Ran().clear();
  }
  void TearDown() override { msg_getbad = 0; }

  // Parses m and expects the connection dropped with "Host_Error: text".
  void ExpectDropped(const TestMessage &m, const std::string &text) {
    ConsoleCapture out;
    EXPECT_HOST_ERROR(Parse(m));
    EXPECT_NE(out.Text().find("Host_Error: " + text), std::string::npos)
        << "expected: " << text << "\nconsole:\n"
        << out.Text();
    EXPECT_EQ(ca_offline, cls.state);
  }
};
