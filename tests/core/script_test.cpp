// A configuration script through exec, written back by the configuration
// writers and read again to the same state.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core_env.h"

namespace {

// Maps the name that exec asks for to the real path of a temporary file. The loader receives
// nothing but a name, so the table has to be global.
std::map<std::string, std::string> script_files;

// exec's loader: scripts by name from files of this test, on the hunk.
char *LoadFromFile(const char *name) {
  auto it = script_files.find(name);
  if (it == script_files.end()) return nullptr;
  std::ifstream in(it->second, std::ios::binary);
  if (!in) return nullptr;
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  // The extra byte holds the NUL that c_str supplies in the copy below; the caller gets no length,
  // only the text.
  char *copy = static_cast<char *>(Hunk_Alloc(static_cast<int>(s.size()) + 1, "script"));
  std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

std::string TempPath() {
  char path[] = "/tmp/scripttestXXXXXX";
  // mkstemp creates the file and fills in the name within path. The descriptor is closed at once
  // because the callers reopen the file by name.
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

// Keys with a null command are left out, but an empty string is kept, so a key bound once and then
// unbound still appears, as e does in the test.
std::map<int, std::string> Bindings() {
  std::map<int, std::string> b;
  for (int key = 0; key < KEY_COUNT; key++)
    if (key_commands[key]) b[key] = key_commands[key];
  return b;
}

std::map<std::string, std::string> Archived() {
  std::map<std::string, std::string> v;
  for (cvar *c = cvar_list; c; c = c->next)
    if (c->flags & CVF_CONFIG) v[c->name] = c->text;
  return v;
}

// One script covers CRLF line ends, a semicolon inside quotes and one between commands, a variable
// set by its bare name, and a trailing comment.
const char kScript[] =
    "// test configuration\r\n"
    "cl_unbindall_protection 0\r\n"
    "unbindall\r\n"
    "bind w \"+forward\"\r\n"
    "bind SEMICOLON \"echo semi\"\r\n"
    "bind ENTER \"+jump\"\r\n"
    "bind e \"echo a;echo b\"; bind MOUSE1 +attack\r\n"
    "unbind e\r\n"
    "set sensitivity \"5.5\"\r\n"
    "_cl_name \"a;b c\"\r\n"
    "cl_forwardspeed 200 // trailing comment\r\n"
    "alias zoom \"fov 30; sensitivity 2\"\r\n";

}  // namespace

TEST(Script, ExecThenWriteAndReadBack) {
  TestHeap().generation++;  // a core of its own: no wait or text left pending
  StartCore();
  Cvar_Declare("sensitivity", "3", CVF_CONFIG);
  Cvar_Declare("_cl_name", "player", CVF_CONFIG);
  Cvar_Declare("cl_forwardspeed", "400", CVF_CONFIG);
  Cmd_SetScriptLoader(LoadFromFile);

  std::string script = TempPath();
  std::ofstream(script, std::ios::binary) << kScript;
  script_files["test.cfg"] = script;

  ConsoleCapture out;
  Cbuf_AddText("exec test.cfg\n");
  Cbuf_Drain();
  EXPECT_EQ("execing test.cfg", out.Text());

  EXPECT_STREQ("5.5", Cvar_TextByName("sensitivity"));
  EXPECT_STREQ("a;b c", Cvar_TextByName("_cl_name"));
  EXPECT_STREQ("200", Cvar_TextByName("cl_forwardspeed"));
  // The script set this to 0 so that its unbindall would work, yet it reads 1 again afterwards.
  EXPECT_STREQ("1", Cvar_TextByName("cl_unbindall_protection"));
  std::map<int, std::string> bound = {{'w', "+forward"},  {';', "echo semi"}, {K_ENTER, "+jump"},
                                      {'e', ""},          {K_MOUSE1, "+attack"}};
  EXPECT_EQ(bound, Bindings());
  ConsoleCapture alias;
  Cbuf_AddText("alias zoom\n");
  Cbuf_Drain();
  EXPECT_EQ("   zoom: fov 30; sensitivity 2", alias.Text());

  // Written the way the host writes its configuration: bindings, then the
  // archived variables appended.
  std::string config = TempPath();
  std::FILE *f = std::fopen(config.c_str(), "w");
  ASSERT_NE(nullptr, f);
  Key_SaveBindings(f);
  // Closing flushes the bindings to disk before the next call opens the same file by name to
  // append to it.
  std::fclose(f);
  ASSERT_EQ(1, Cvar_SaveArchived(config.c_str()));
  auto bindings = Bindings();
  auto variables = Archived();

  // Spoils the state, so that the comparison after the second exec can succeed only if the file
  // restores it.
  for (int key = 0; key < KEY_COUNT; key++)
    if (key_commands[key]) Key_StoreBinding(key, "");
  for (auto &v : variables) Cvar_Assign(v.first.c_str(), "changed");
  // Guards the test itself: had nothing changed here, the final comparison would prove nothing.
  ASSERT_NE(variables, Archived());

  script_files["brdos.cfg"] = config;
  Cbuf_AddText("exec brdos.cfg\n");
  Cbuf_Drain();
  EXPECT_EQ(bindings, Bindings());
  EXPECT_EQ(variables, Archived());

  Cmd_SetScriptLoader(nullptr);
  std::remove(script.c_str());
  std::remove(config.c_str());
}
