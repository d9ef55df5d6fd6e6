// A signed-on client over a scratch game directory, with the particle pool
// allocated on the level's hunk, for the effects of temporary entities.
#pragma once

#include <string>
#include <vector>

#include "client/client_env.h"
#include "render_sw/particles.h"
#include "render_sw/render.h"
#include "support/files_fixture.h"
#include "tools/modelgen/modelgen.h"

class FxTest : public FileTree {
 protected:
  void SetUp() override {
    ClientHunkMark();  // the client's start-up stays below the tree's mark
    FileTree::SetUp();
    std::filesystem::create_directories(Path("kv1"));
    Start(StartArgs());
    CL_ResetLevelState();
    cls.state = ca_online;
    cls.netcon = nullptr;
    cls.signon = 4;
    cls.demoplayback = 0;
    cl.protocol = PROTOCOL_STANDARD;
    cl.maxclients = 4;
    cl.scores = static_cast<score_slot *>(Hunk_Alloc(sizeof(score_slot) * 4, "scores"));
    cl.worldmodel = &TestModel(1);
    cl_entities[0].model = cl.worldmodel;
    cl.viewentity = 1;
    Cvar_Assign("cl_shownet", "0");
    Cvar_Assign("developer", "0");
    Cvar_Declare("sv_gravity", "800", 0);
    Mod_ResetAll();
    R_AllocParticles();
    cl.time = cl.oldtime = 1;
  }
  void TearDown() override {
    msg_getbad = 0;
    Mod_ResetAll();
    FileTree::TearDown();
  }
  virtual std::vector<std::string> StartArgs() { return {}; }

  // A 30-unit segment model, as the game's beam models are.
  void WriteBeamModel(const std::string &name) {
    auto m = modelgen::build_alias("skinsize 8 8\nbox seg 0 -1 -1 30 1 1 20\nskin\nframe a\n");
    Write("kv1/" + name, modelgen::write_mdl(m));
  }
};
