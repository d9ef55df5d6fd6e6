// The internet client's frame records, movement and model loading under
// test: the client of bv_env.h with an empty level state, a fresh game
// directory for the maps and models a test writes, and an empty model table.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bvclient/bv_ents.h"
#include "bvclient/bv_pred.h"
#include "bvclient/client.h"
#include "bvclient/pmove.h"
#include "bvclient/udp.h"
#include "bv_env.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/zone.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "tools/mapc/mapc.h"
#include "tools/modelgen/modelgen.h"

namespace bv_test {

using Bytes = std::vector<uint8_t>;

// The client as bv_env.h starts it, with the box hull of the movement.
inline void StartClientOnce() {
  StartBvClient();
  static bool started = false;
  if (started) return;
  started = true;
  PM_InitBoxHull();
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartClientOnce();
    hunk_mark = Hunk_TakeLowMark();
    std::memcpy(saved_userinfo, cls.userinfo, sizeof saved_userinfo);
    std::memset(static_cast<void *>(&cl), 0, sizeof cl);
    cl.spikeindex = cl.playerindex = cl.flagindex = -1;
    cls.state = ca_active;
    cls.demoplayback = cls.demorecording = 0;
    cls.negotiated_extensions = 0;
    cls.netchan = msgchannel{};
    cls.netchan.message.bytes = cls.netchan.message_buf;
    cls.netchan.message.capacity = sizeof cls.netchan.message_buf;
    cls.netchan.message.allowoverflow = 1;
    SZ_Reset(&cls.cmdmsg);
    LoopChannel();
    pmove = movesim{};
    for (predicted_player &p : predicted_players) p = predicted_player{};
    cl_numvisedicts = cl_oldnumvisedicts = 0;
    cl.movevars = moveparams{800, 100, 320, 500, 10, 0.7f, 10, 4, 1, 1};
    char tmpl[] = "/tmp/bvclient.test.XXXXXX";
    base = mkdtemp(tmpl);
    std::filesystem::create_directories(base + "/kv1");
    outer_path = search_path;
    std::memcpy(outer_game_dir, game_dir, sizeof outer_game_dir);
    COM_AddSearchDir((base + "/kv1").c_str());
  }

  void TearDown() override {
    for (model &m : mod_known) {
      if (m.kind == MODEL_ALIAS && m.cache.data) Cache_Free(&m.cache);
      m = model{};
    }
    mod_numknown = 0;
    while (search_path && search_path != outer_path) {
      pathentry *e = search_path;
      search_path = e->next;
      COM_ClosePack(e->pack);
      Z_Free(e);
    }
    std::memcpy(game_dir, outer_game_dir, sizeof outer_game_dir);
    Hunk_FreeToLowMark(hunk_mark);
    std::filesystem::remove_all(base);
    std::memcpy(cls.userinfo, saved_userinfo, sizeof saved_userinfo);  // model checks set keys
  }

  void WriteGame(const std::string &name, const Bytes &bytes) {
    std::filesystem::path p = base + "/kv1/" + name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  model *Load(const std::string &name, const Bytes &bytes) {
    WriteGame(name, bytes);
    return Mod_LoadByName(name.c_str(), 1);
  }

  static Bytes CompileMap(const std::string &text) {
    return mapc::write_bsp(mapc::compile_map(mapc::parse_map(text)), mapc::bsp_form::v29);
  }

  // The channel's peer is the client's own socket: what it sends comes
  // back to it.
  static void LoopChannel() {
    cls.netchan.peer = net_local_address;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::memcpy(cls.netchan.peer.ip, loopback, 4);
    while (NET_GetPacket()) {
    }
  }

  // The next packet the channel sent to itself, without its 10-byte header.
  static Bytes ReceiveOwnPacket() {
    for (int tries = 0; tries < 200; tries++) {
      if (int n = NET_GetPacket()) return Bytes(net_message.bytes + 10, net_message.bytes + n);
      usleep(1000);
    }
    ADD_FAILURE() << "no packet came back";
    return {};
  }

  // Makes net_message hold bytes, read from the start.
  static void SetMessage(const Bytes &bytes) {
    if (!bytes.empty()) std::memcpy(net_message.bytes, bytes.data(), bytes.size());
    net_message.used = static_cast<int32_t>(bytes.size());
    MSG_BeginGet();
  }

  std::string base;
  int hunk_mark = 0;
  pathentry *outer_path = nullptr;
  char saved_userinfo[MAX_INFO_STRING];
  char outer_game_dir[FS_PATH_SIZE];
};

// A message built with the engine's writers.
struct Packet {
  uint8_t data[4096];
  sizebuf buf{0, 0, data, sizeof data, 0};
  Packet &Byte(int v) { return MSG_PutByte(&buf, v), *this; }
  Packet &Short(int v) { return MSG_PutShort(&buf, v), *this; }
  Packet &Coord(float v) { return MSG_PutCoord(&buf, v), *this; }
  Packet &Angle(float v) { return MSG_PutAngle(&buf, v), *this; }
  Bytes Get() const { return Bytes(data, data + buf.used); }
};

// A small alias model with the given skins (width x height texels each).
inline Bytes AliasFile(int skins, int width = 8, int height = 8) {
  modelgen::alias_model m;
  m.header.scale[0] = m.header.scale[1] = m.header.scale[2] = 1;
  m.header.size = 10;
  m.header.skinwidth = width;
  m.header.skinheight = height;
  for (int s = 0; s < skins; s++)
    m.skins.push_back({false, {}, {std::vector<uint8_t>(static_cast<size_t>(width) * height, uint8_t(s + 1))}});
  for (int i = 0; i < 3; i++) m.texcoords.push_back({0, i, i});
  m.triangles.push_back({1, {0, 1, 2}});
  modelgen::alias_pose pose;
  pose.name = "p";
  for (int i = 0; i < 3; i++) pose.vertices.push_back({{uint8_t(i), uint8_t(2 * i), 0}, 0});
  m.frames.push_back({false, {}, {}, {}, {pose}});
  modelgen::finish_alias(m);
  return modelgen::write_mdl(m);
}

}  // namespace bv_test
