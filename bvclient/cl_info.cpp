// The user information: the variables sent to the server as info keys, the
// commands that show and set info strings, and the chat-state notice.
#include <cstring>

#include "bvclient/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/keys.h"

// A reliable "setinfo" for the server once connected.
static void CL_SendSetinfo(const char *key, const char *value) {
  // Below ca_online nothing is sent from here; the server then receives the whole of cls.userinfo
  // inside the connect request.
  if (cls.state < ca_online) return;
  MSG_PutByte(&cls.netchan.message, clc_textcmd);
  char line[2 * MAX_INFO_KEY + 32];
  Com_sprintf(line, sizeof line, "setinfo \"%s\" \"%s\"\n", key, value);
  MSG_PutString(&cls.netchan.message, line);
}

// The local info string changes first, so cls.userinfo is current in either state: online the
// setinfo text goes out as well, offline the next connect request carries the new value.
void CL_UserInfoVarChanged(const char *name, const char *text) {
  InfoStr_Set(cls.userinfo, name, text, MAX_INFO_STRING);
  CL_SendSetinfo(name, text);
}

// Str_DiffersNoCase gives nonzero on a difference, so it is negated to mean a match in either
// letter case. The setinfo and fullinfo commands drop these two keys without a message.
static int IsModelCheckKey(const char *key) {
  return !Str_DiffersNoCase(key, cl_text_pmodel_key) ||
         !Str_DiffersNoCase(key, cl_text_emodel_key);
}

static void CL_User_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("Usage: user <username / userid>\n");
    return;
  }
  int uid = Str_ToInt(Cmd_Arg(1));
  for (auto &p : cl.players) {
    if (!p.name[0]) continue;
    // The one argument serves as userid and as name, and the first named slot that fits either way
    // is printed. A name must match in case.
    if (p.userid == uid || !std::strcmp(p.name, Cmd_Arg(1))) {
      InfoStr_Print(p.userinfo);
      return;
    }
  }
  Con_PlainMessage("User not in server.\n");
}

static void CL_Users_f() {
  Con_PlainMessage("userid frags name\n");
  Con_PlainMessage("------ ----- ----\n");
  int count = 0;
  for (auto &p : cl.players) {
    if (!p.name[0]) continue;
    Con_PlainMessage("%6i %4i %s\n", p.userid, p.frags, p.name);
    count++;
  }
  Con_PlainMessage("%i total users\n", count);
}

static void CL_Setinfo_f() {
  if (Cmd_ArgCount() == 1) {
    InfoStr_Print(cls.userinfo);
    return;
  }
  if (Cmd_ArgCount() != 3) {
    Con_PlainMessage("usage: setinfo [ <key> <value> ]\n");
    return;
  }
  if (IsModelCheckKey(Cmd_Arg(1))) return;
  InfoStr_Set(cls.userinfo, Cmd_Arg(1), Cmd_Arg(2), MAX_INFO_STRING);
  if (cls.state >= ca_online) CL_ForwardToServer();
}

// Calls set(key, value) for each pair of an info string; a key without a
// value prints "MISSING VALUE" and ends the walk.
template <typename Set>
static void ForEachPair(const char *info, Set set) {
  // "\name\Ann\team\red" gives set("name", "Ann") and then set("team", "red"); the leading
  // backslash may be left out. A text ending in "\name\" still yields a pair, with an empty value.
  const char *s = info;
  if (*s == '\\') s++;
  while (*s) {
    char key[512], value[512];
    int n = 0;
    while (*s && *s != '\\') {
      // An overlong key is cut at 511 characters, but s still moves on to the separator, so keys
      // and values stay in step.
      if (n < int(sizeof key) - 1) key[n++] = *s;
      s++;
    }
    key[n] = 0;
    if (!*s) {
      Con_PlainMessage("MISSING VALUE\n");
      return;
    }
    s++;
    n = 0;
    while (*s && *s != '\\') {
      if (n < int(sizeof value) - 1) value[n++] = *s;
      s++;
    }
    value[n] = 0;
    if (*s) s++;
    set(key, value);
  }
}

static void CL_FullInfo_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("fullinfo <complete info string>\n");
    return;
  }
  ForEachPair(Cmd_Arg(1), [](const char *key, const char *value) {
    if (!IsModelCheckKey(key)) InfoStr_Set(cls.userinfo, key, value, MAX_INFO_STRING);
  });
}

static void CL_FullServerinfo_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("usage: fullserverinfo <complete info string>\n");
    return;
  }
  Str_AssignBounded(cl.serverinfo, Cmd_Arg(1), sizeof cl.serverinfo);
  const char *version = InfoStr_Get(cl.serverinfo, "*version");
  float v = Str_ToFloat(version);
  if (*version && v != 0) {
    // The line appears once per level, because CL_ResetLevelState zeroes cl.serverversion with the
    // rest of cl.
    if (cl.serverversion == 0) Con_PlainMessage("Version %1.2f Server\n", double(v));
    cl.serverversion = v;
  }
}

static void CL_Color_f() {
  if (Cmd_ArgCount() == 1) {
    Con_PlainMessage("\"color\" is \"%s %s\"\n", InfoStr_Get(cls.userinfo, "topcolor"),
                     InfoStr_Get(cls.userinfo, "bottomcolor"));
    Con_PlainMessage("color <0-13> [0-13]\n");
    return;
  }
  int top = Str_ToInt(Cmd_Arg(1));
  int bottom = Cmd_ArgCount() == 2 ? top : Str_ToInt(Cmd_Arg(2));
  // The mask wraps into 0 to 15 and the clamp folds 14 and 15 onto 13: 17 becomes 1, 14 becomes
  // 13, and -1 becomes 15 and then 13.
  top &= 15;
  bottom &= 15;
  if (top > 13) top = 13;
  if (bottom > 13) bottom = 13;
  char text[16];
  Com_sprintf(text, sizeof text, "%i", top);
  Cvar_Assign("topcolor", text);
  Com_sprintf(text, sizeof text, "%i", bottom);
  Cvar_Assign("bottomcolor", text);
}

void CL_RegisterInfoCommands() {
  Cmd_AddCommand("user", CL_User_f);
  Cmd_AddCommand("users", CL_Users_f);
  Cmd_AddCommand("setinfo", CL_Setinfo_f);
  Cmd_AddCommand("fullinfo", CL_FullInfo_f);
  Cmd_AddCommand("fullserverinfo", CL_FullServerinfo_f);
  Cmd_AddCommand("color", CL_Color_f);
}

// ---------------------------------------------------------------------------
// chat state

static int32_t chat_state;

void CL_ChatStateChanged(int state) {
  cvar *broadcast = Cvar_Lookup("net_broadcast_chat");
  cvar *chat = Cvar_Lookup("chat");
  if (!broadcast || broadcast->number == 0) return;
  // A state that the chat variable already holds is not announced again, so repeated calls send
  // nothing new.
  if (chat && state == chat->integer) return;
  if (state >= 1 && state <= 3) {
    char line[32];
    Com_sprintf(line, sizeof line, "setinfo chat %i\n", state);
    Cbuf_AddText(line);
    Cvar_AssignNumber("chat", float(state));
    chat_state = state;
  } else {
    // A state outside 1 to 3 counts as back in the game and clears the key with an empty value.
    chat_state = 0;
    Cvar_AssignNumber("chat", 0);
    Cbuf_AddText("setinfo chat \"\"\n");
  }
}

// Away mode is 2, the console or the chat line open 1 (console) or 3
// (chat line), the game 0.
void CL_ChatStateChanged() {
  // Away mode is tested first and so wins over an open console or chat line.
  if (con_afk) {
    CL_ChatStateChanged(2);
    return;
  }
  if (key_dest == key_console) {
    CL_ChatStateChanged(1);
    return;
  }
  CL_ChatStateChanged(key_dest == key_message ? 3 : 0);
}
