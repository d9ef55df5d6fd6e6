// The engine core as the host starts it (memory, command buffer, commands,
// variables, keys, console), started once and again after any test that set
// up memory of its own, with helpers that read what the console printed and
// record what commands ran.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/keys.h"
#include "core/zone.h"
#include "render_sw/vid.h"
#include "sim/model.h"
#include "sim/server.h"

// All engine memory of this process: one block that outlives every test, so
// that no pointer the core keeps ever refers to freed memory.
constexpr int TEST_HEAP_SIZE = 16 << 20;
struct TestMemory {
  alignas(16) uint8_t heap[TEST_HEAP_SIZE];
  int generation;
};
inline TestMemory &TestHeap() {
  static TestMemory *memory = new TestMemory{};
  return *memory;
}

// What lived on the old memory and has no start-up that forgets it
// forgotten: the level.  The memory start-up forgets the commands,
// variables, bindings, search path and models itself.
inline void ForgetMemory() {
  sv = serverstate{};  // a level and the client slots a host put on it
  svs = serverclients{};
}

// Memory set up afresh on the first size bytes of the process heap, every
// byte set to fill, with what lived on the old memory forgotten.
inline void FreshMemory(int size = TEST_HEAP_SIZE, uint8_t fill = 0) {
  TestMemory &memory = TestHeap();
  ForgetMemory();
  std::memset(memory.heap, fill, static_cast<size_t>(size));
  Memory_Init(memory.heap, size);
  memory.generation++;
}

// True the first time it is asked on each memory set-up: for start-ups
// whose commands, variables or blocks live on the memory and so must run
// again after a test set memory up afresh.
inline bool FirstOnThisHeap(int &started_on) {
  if (started_on == TestHeap().generation) return false;
  started_on = TestHeap().generation;
  return true;
}

// The command buffer, commands and variables, as the host starts them.
inline void StartCommands() {
  Cbuf_Startup();
  Cmd_Startup();
  Cvar_Startup();
}

// The core on memory of its own; set up again whenever a test has set up
// memory since.
inline void StartCore() {
  static int started_on = -1;
  if (started_on == TestHeap().generation) return;
  FreshMemory();
  StartCommands();
  Key_Setup();
  vid.width = 640;  // 78 columns
  cls.state = ca_offline;
  Con_Startup();
  started_on = TestHeap().generation;
}

// The console lines printed since it was made, right-trimmed and joined
// with "\n".  A line another test left unfinished is ended first, so that
// what is captured starts a line of its own.
struct ConsoleCapture {
  int32_t first = StartLine();
  static int32_t StartLine() {
    if (con_active->writecol) Con_AppendText("\n");
    return con_active->writeline + 1;
  }
  std::string Text() const {
    std::string out;
    for (int32_t line = first; line <= con_active->writeline; line++) {
      const uint8_t *row = con_active->text + (line % con_lines) * con_linewidth;
      std::string s(reinterpret_cast<const char *>(row), con_linewidth);
      s.erase(s.find_last_not_of(' ') + 1);
      if (line > first) out += "\n";
      out += s;
    }
    return out;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string text = Text();
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    if (text.empty()) lines.clear();
    return lines;
  }
};

// Commands that record each line they run as "name arg1 arg2 ...".
inline std::vector<std::string> &Ran() {
  static std::vector<std::string> ran;
  return ran;
}

inline void RecordLine() {
  std::string line = Cmd_Arg(0);
  for (int i = 1; i < Cmd_ArgCount(); i++) line += std::string(" ") + Cmd_Arg(i);
  Ran().push_back(line);
}

// Registers the recording commands once per process.
inline void AddRecorders(std::initializer_list<const char *> names) {
  for (const char *name : names)
    if (!Cmd_IsDefined(name)) Cmd_AddCommand(name, RecordLine);
}

// Runs text as if queued this frame and returns what the recorders saw.
inline std::vector<std::string> RunText(const char *text) {
  Ran().clear();
  Cbuf_AddText(text);
  Cbuf_Drain();
  return Ran();
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCore();
    AddRecorders({"rec"});
    Ran().clear();
    key_dest = key_game;
    cls.state = ca_offline;
  }
};
