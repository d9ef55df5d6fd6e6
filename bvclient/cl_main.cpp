// The internet client's connection: the challenge and connection request,
// the server's out-of-band packets, reading packets every frame with the
// time-out, leaving the server, and the client's start-up with its user
// information and variables.
#include <cstring>
#include <initializer_list>

#include "bvclient/client.h"
#include "client/buttons.h"
#include "bvclient/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dstring.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/version.h"
#include "net/gamespy.h"
#include "sound/sound.h"

// cls outlives a level: it holds the connection, the server name and the user information. cl
// belongs to one level and is zeroed as a whole by CL_ResetLevelState.
client_session cls;
client_level cl;

// These pointers stay null until CL_DeclareVariables has run, which is why CvarOn and the commands
// below test them before reading.
static cvar *cl_timeout, *rcon_password, *rcon_address, *localid, *allow_download_http;
static cvar *cl_pext_other, *cl_pext_256packetentities, *cl_pext_chunkeddownloads,
    *cl_pext_floatcoords;

static const char kEqualsLine[] = "===========================\n";
// The default of cl_master_server_ip.
static const char kDefaultMasterServer[] = "master.brelkvale.net";

// A text that already exists is kept, so a second call loses nothing. The connection commands read
// cls.servername->text without a null test and rely on this having run.
void CL_CreateSessionTexts() {
  if (!cls.servername) cls.servername = dstring_newstr();
  if (!cls.downloadname) cls.downloadname = dstring_newstr();
  if (!cls.downloadtempname) cls.downloadtempname = dstring_newstr();
  if (!cls.downloadurl) cls.downloadurl = dstring_newstr();
}

static int CvarOn(cvar *v) { return v && v->number != 0; }

uint32_t CL_ExtensionsOffered() {
  uint32_t mask = CvarOn(cl_pext_256packetentities) ? uint32_t(PEXT_256PACKETENTITIES) : 0u;
  if (CvarOn(cl_pext_chunkeddownloads)) mask |= PEXT_CHUNKEDDOWNLOADS;
  if (CvarOn(cl_pext_floatcoords)) mask |= PEXT_FLOATCOORDS;
  // cl_pext_other works as a master switch. On, it adds the whole PEXT_OTHER_SET; off, it strips
  // everything but the 256-entities bit, so chunked downloads and float coordinates go too,
  // whatever their own variables say.
  if (CvarOn(cl_pext_other))
    mask |= PEXT_OTHER_SET;
  else
    mask &= PEXT_256PACKETENTITIES;
  return mask;
}

// A reliable text command on the channel.
static void CL_QueueReliableText(const char *text) {
  MSG_PutByte(&cls.netchan.message, clc_textcmd);
  MSG_PutString(&cls.netchan.message, text);
}

// The stored server name as an address, the port defaulting to the
// server's.
static int CL_ParseServerName(udpaddress *address) {
  if (!UDP_ParseAddress(cls.servername->text, address)) return 0;
  // Port 0 means that the name gave none. The default is stored with its two bytes swapped, which
  // is network order on a little-endian machine: 0x1234 would be stored as 0x3412.
  if (!address->port) address->port = uint16_t((PORT_SERVER >> 8) | ((PORT_SERVER & 0xFF) << 8));
  return 1;
}

// The same for a request: prints and gives up the attempt when the name
// does not parse.
static int CL_ServerAddress(udpaddress *address) {
  if (CL_ParseServerName(address)) return 1;
  Con_PlainMessage("Bad server address\n");
  // With -1 CL_CheckForResend stops trying; otherwise it would parse the same bad name and print
  // the message again on later calls.
  cls.connect_time = -1;
  return 0;
}

// ---------------------------------------------------------------------------
// the handshake

void CL_CheckForResend() {
  // connect_time has three meanings: -1 is no attempt under way, 0 is send at once, and a positive
  // value is the time of the last request, repeated after five seconds while the client is still
  // idle.
  if (cls.connect_time == -1 || cls.state != ca_idle) return;
  if (cls.connect_time && host_realclock - cls.connect_time < 5.0) return;
  double started = Sys_Seconds();
  udpaddress address;
  if (!CL_ServerAddress(&address)) return;
  // The time spent parsing the name is added, because host_realclock does not include it yet. With
  // the clock at 100 and a lookup of 2 seconds this stores 102, so the next try comes at 107 and
  // not at 105.
  cls.connect_time = host_realclock + (Sys_Seconds() - started);
  Con_PlainMessage("Connecting to %s...\n", cls.servername->text);
  // Four 0xFF bytes mark a packet outside the sequenced channel. The last hex escape ends at the
  // "g" because that is no hex digit; a word starting with a to f would need a split string. The
  // closing zero is not sent.
  static const char request[] = "\xff\xff\xff\xffgetchallenge\n";
  NET_SendPacket(int(sizeof request - 1), request, address);
}

void CL_SendConnectRequest(uint32_t server_extensions) {
  // A late or repeated challenge finds the client past ca_idle and changes nothing.
  if (cls.state != ca_idle) return;
  // An extension is used when both sides have it: an offer of 0x6 against a server mask of 0x3
  // leaves 0x2. CL_ParseServerData later replaces the value with what the server announces.
  cls.negotiated_extensions = CL_ExtensionsOffered() & server_extensions;
  double started = Sys_Seconds();
  udpaddress address;
  if (!CL_ServerAddress(&address)) return;
  cls.connect_time = host_realclock + (Sys_Seconds() - started);

  int port = bport ? bport->integer : 0;
  // This is the server's address as the client parsed it, not the client's own. It has to be in
  // cls.userinfo before the packet is formatted below, since the string is copied into the
  // request.
  InfoStr_SetAny(cls.userinfo, "*ip", NET_AddressText(address), MAX_INFO_STRING);
  Con_PlainMessage("Connecting to %s...\n", cls.servername->text);

  dstring *packet = dstring_newstr();
  dstring_format(packet, "%c%c%c%cconnect %i %i %i \"%s\"\n", 255, 255, 255, 255, PROTOCOL_VERSION,
                 port, cls.challenge, cls.userinfo);
  // The extension line is added when at least one bit was agreed on, so a server that announced
  // none gets the plain one-line request.
  if (cls.negotiated_extensions) {
    char line[128];
    Com_sprintf(line, sizeof line, "0x%x 0x%x\n", PROTOCOL_EXTENSION_TAG, cls.negotiated_extensions);
    dstring_addstr(packet, line);
    Con_DevMessage(DEVFLAG_NET, "0x%x is fte protocol ver and 0x%x is fteprotocolextensions\n",
                   PROTOCOL_EXTENSION_TAG, cls.negotiated_extensions);
  }
  NET_SendPacket(int(std::strlen(packet->text)), packet->text, address);
  dstring_discard(packet);
}

// ---------------------------------------------------------------------------
// out-of-band packets

static void CL_LocalCommandPacket() {
  Con_PlainMessage("%s: client command\n", NET_AddressText(net_last_sender));
  static const uint8_t loopback[4] = {127, 0, 0, 1};
  if (std::memcmp(net_last_sender.ip, loopback, 4) &&
      std::memcmp(net_last_sender.ip, net_local_address.ip, 4)) {
    Con_PlainMessage("Command packet from remote host.  Ignored.\n");
    return;
  }
  char command[2048];
  Str_AssignBounded(command, MSG_GetString(), sizeof command);
  char id[2048];
  // Blanks and control characters are trimmed from both ends of the id, because it is compared
  // exactly: " 1234\n" has to match a localid of "1234".
  const char *s = MSG_GetString();
  while (*s && static_cast<unsigned char>(*s) <= ' ') s++;
  Str_AssignBounded(id, s, sizeof id);
  size_t n = std::strlen(id);
  while (n && static_cast<unsigned char>(id[n - 1]) <= ' ') id[--n] = 0;

  // CL_Startup grants one local command without an id. Using it, or getting connected, clears the
  // flag, and from then on the id has to match the localid variable.
  if (cls.local_command_allowed) {
    Cbuf_AddText(command);
    cls.local_command_allowed = 0;
    return;
  }
  const char *own = localid ? localid->text : "";
  if (!*own) {
    Con_PlainMessage("%s", kEqualsLine);
    Con_PlainMessage(
        "Command packet received from local host, but no localid has been set.  You may need to "
        "upgrade your server browser.\n");
    Con_PlainMessage("%s", kEqualsLine);
    return;
  }
  if (!std::strcmp(own, id)) {
    Cbuf_AddText(command);
    cls.local_command_allowed = 0;
    return;
  }
  Con_PlainMessage("%s", kEqualsLine);
  Con_PlainMessage(
      "Invalid localid on command packet received from local host. \n|%s| != |%s|\nYou may need to "
      "reload your server browser and BrelkVale.\n",
      id, own);
  Con_PlainMessage("%s", kEqualsLine);
  // A wrong id also clears localid, so later command packets end at the "no localid" notice until
  // the variable is set again.
  Cvar_Assign("localid", "");
}

// Whether the packet came from the server the client is connecting to: a
// challenge or an acceptance from any other host is not taken, or it could
// steer the client to itself.  In playback the demo is the server.
static int CL_FromServerAsked() {
  if (cls.demoplayback) return 1;
  udpaddress server;
  // Without an attempt under way no sender qualifies. The name is parsed anew here with the quiet
  // function, so a failure neither prints nor ends the attempt.
  if (cls.connect_time == -1 || !CL_ParseServerName(&server)) return 0;
  if (UDP_SameAddress(net_last_sender, server)) return 1;
  Con_DevMessage(DEVFLAG_NET, "%s: not the server being connected to\n", NET_AddressText(net_last_sender));
  return 0;
}

void CL_ConnectionlessPacket() {
  MSG_BeginGet();
  // Skips the four 0xFF bytes that CL_ReadPackets has already checked; the byte after them is the
  // packet type.
  MSG_GetLong();
  int c = MSG_GetByte();
  const char *from = NET_AddressText(net_last_sender);
  switch (c) {
    case S2C_CHALLENGE: {
      Con_PlainMessage("%s: challenge\n", from);
      if (!CL_FromServerAsked()) return;
      const char *text = MSG_GetString();
      cls.challenge = Str_ToInt(text);
      // Both the variable and the marker in the challenge text are needed. CL_CloseConnection
      // takes the permission back, so it lasts for one connection.
      if (CvarOn(allow_download_http) && std::strstr(text, "ZT")) cls.http_redirects_allowed = 1;
      uint32_t server_mask = 0;
      // The rest of the packet is pairs of a tag and a value, with no count. Reading past the end
      // sets msg_getbad, which is the normal way out here; it is tested before the pair is used,
      // so half a pair is dropped. Pairs with other tags are passed over.
      for (;;) {
        int tag = MSG_GetLong();
        int value = MSG_GetLong();
        if (msg_getbad) break;
        if (uint32_t(tag) == PROTOCOL_EXTENSION_TAG) server_mask = uint32_t(value);
      }
      CL_SendConnectRequest(server_mask);
      return;
    }
    case S2C_CONNECTION:
      Con_PlainMessage("%s: connection\n", from);
      if (cls.state == ca_idle || cls.state == ca_demoload) {
        if (!CL_FromServerAsked()) return;
        int port = bport ? bport->integer : 0;
        // The channel is opened before "new" is queued, since the text goes into that channel's
        // buffer. "new" asks the server for its server data, which CL_ParseServerData answers with
        // the list requests.
        Chan_Open(&cls.netchan, net_last_sender, port);
        CL_QueueReliableText("new");
        cls.state = ca_online;
        Con_PlainMessage("Connected.\n");
        cls.local_command_allowed = 0;
      } else if (!cls.demoplayback) {
        Con_PlainMessage("Dup connect received.  Ignored.\n");
      }
      return;
    case A2C_PRINT:
      // A download chunk arrives under the same type byte as a print. The length test comes first
      // and keeps the seven-byte compare inside the packet; the compare includes the type byte "n"
      // itself.
      if (net_message.used > 100 && !std::memcmp(net_message.bytes + 4, "n\\chunk", 7)) {
        CL_ParseChunk();
        return;
      }
      Con_PlainMessage("%s: print\n", from);
      Con_PlainMessage("%s", MSG_GetString());
      return;
    case A2A_PING: {
      Con_PlainMessage("%s: ping\n", from);
      static const uint8_t ack[6] = {0xFF, 0xFF, 0xFF, 0xFF, A2A_ACK, 0};
      NET_SendPacket(int(sizeof ack), ack, net_last_sender);
      return;
    }
    case A2C_CLIENT_COMMAND:
      CL_LocalCommandPacket();
      return;
    case S2C_DISCONNECT:
      // This ends a demo. On a live connection the packet is merely reported and the connection
      // goes on.
      if (cls.demoplayback) Host_EndGame("End of demo");
      Con_PlainMessage("svc_disconnect\n");
      return;
    default:
      Con_PlainMessage("%s: unknown: %c\n", from, c);
      return;
  }
}

// ---------------------------------------------------------------------------
// reading packets

void CL_ReadPackets() {
  while (CL_GetMessage()) {
    // The marker is looked for before the channel sees the packet, because these packets carry no
    // sequence numbers and may arrive while no channel is open.
    if (net_message.used >= 4 && net_message.bytes[0] == 0xFF && net_message.bytes[1] == 0xFF &&
        net_message.bytes[2] == 0xFF && net_message.bytes[3] == 0xFF) {
      CL_ConnectionlessPacket();
      continue;
    }
    if (net_message.used < 8) {
      Con_PlainMessage("%s: Runt packet\n", NET_AddressText(net_last_sender));
      continue;
    }
    // Packets from a demo have no real sender to compare, so the check applies to live play.
    // Others must come from the channel's peer.
    if (!cls.demoplayback && !UDP_SameAddress(net_last_sender, cls.netchan.peer)) {
      Con_DevMessage(DEVFLAG_NET, "%s:sequenced packet without connection\n",
                     NET_AddressText(net_last_sender));
      continue;
    }
    // Zero means that the channel turned the packet down, and its contents must then not be
    // parsed.
    if (!Chan_Receive(&cls.netchan)) continue;
    CL_ParseServerMessage();
  }
  // The time-out is tested after the waiting packets are read, so one that arrived during a long
  // frame still counts. cl_timeout is in seconds, 60 by default.
  if (cls.state >= ca_online && cl_timeout &&
      host_realclock - cls.netchan.last_received > cl_timeout->number) {
    Con_PlainMessage("\nServer connection timed out.\n");
    CL_CloseConnection();
  }
}

// ---------------------------------------------------------------------------
// leaving

void CL_CloseConnection() {
  // This cancels a pending attempt as well. A caller that wants to connect must therefore set
  // connect_time to 0 after this call, as the connect and reconnect commands do.
  cls.connect_time = -1;
  S_CancelAllSounds(1);
  if (cls.demoplayback) {
    CL_EndDemoPlayback();
  } else if (cls.state != ca_idle) {
    if (cls.demorecording) CL_StopRecording();
    static const uint8_t drop[6] = {clc_textcmd, 'd', 'r', 'o', 'p', 0};
    // The farewell goes outside the reliable buffer, so it is not repeated on loss; three copies
    // make it likely that one arrives. It has to leave before the state becomes ca_idle.
    for (int i = 0; i < 3; i++) Chan_Emit(&cls.netchan, int(sizeof drop), drop);
    cls.state = ca_idle;
    cls.timedemo = cls.demorecording = cls.demoplayback = 0;
  }
  // From here on the clean-up runs in every case, also when the client was idle already.
  Cam_Reset();
  CL_AbandonTransfers();
  SZ_Reset(&cls.cmdmsg);
  key_dest = key_game;
  cl.intermission = 0;
  CL_ResetDownloadRate();
  cls.http_redirects_allowed = 0;
  // CL_Startup adds "*cap" when HTTP downloading is on; if the variable has been turned off since,
  // the next connect request no longer claims it.
  if (!CvarOn(allow_download_http)) InfoStr_Remove(cls.userinfo, "*cap");
}

// ---------------------------------------------------------------------------
// commands

static void CL_Connect_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("usage: connect <server>\n");
    return;
  }
  // Closing comes first: it returns a live client to ca_idle, without which CL_CheckForResend
  // would do nothing. The zero set below makes the first request go out at once.
  CL_CloseConnection();
  dstring_setstr(cls.servername, Cmd_Arg(1));
  cls.connect_time = 0;
  CL_CheckForResend();
}

static void CL_Reconnect_f() {
  if (cls.download) return;
  S_CancelAllSounds(1);
  // In this state the channel is still open, so asking for "new" again is enough. In other states
  // the connection is closed and the handshake starts over with the stored server name.
  if (cls.state == ca_online) {
    Con_PlainMessage("reconnecting...\n");
    CL_QueueReliableText("new");
    return;
  }
  if (!cls.servername->text || !cls.servername->text[0]) {
    Con_PlainMessage("No server to reconnect to...\n");
    return;
  }
  CL_CloseConnection();
  cls.connect_time = 0;
  CL_CheckForResend();
}

static void CL_Disconnect_f() { CL_CloseConnection(); }

static void CL_Changing_f() {
  if (cls.download) return;
  S_CancelAllSounds(1);
  cl.intermission = 0;
  // Stepping back to ca_online keeps the channel and lets a following "reconnect" take its short
  // path, which just queues "new".
  cls.state = ca_online;
  Con_PlainMessage("\nChanging map...\n");
}

static void CL_Rcon_f() {
  if (!rcon_password || !rcon_password->text[0]) {
    Con_PlainMessage("You must set 'rcon_password' before\nissuing an rcon command.\n");
    return;
  }
  dstring *packet = dstring_newstr();
  dstring_format(packet, "%c%c%c%crcon %s", 255, 255, 255, 255, rcon_password->text);
  for (int i = 1; i < Cmd_ArgCount(); i++) dstring_format_add(packet, " %s", Cmd_Arg(i));
  dstring_addstr(packet, " ");

  udpaddress to;
  // A connected client sends to its own server and ignores rcon_address; that variable serves when
  // there is no connection.
  if (cls.state >= ca_online) {
    to = cls.netchan.peer;
  } else {
    if (!rcon_address || !rcon_address->text[0]) {
      Con_PlainMessage(
          "You must either be connected,\nor set the 'rcon_address' cvar\nto issue rcon commands\n");
      dstring_discard(packet);
      return;
    }
    if (!UDP_ParseAddress(rcon_address->text, &to)) {
      Con_PlainMessage("Bad address\n");
      dstring_discard(packet);
      return;
    }
  }
  // The extra byte sends the closing zero along, unlike the connect request, which is sent without
  // it.
  NET_SendPacket(int(std::strlen(packet->text)) + 1, packet->text, to);
  dstring_discard(packet);
}

static void CL_Packet_f() {
  if (Cmd_ArgCount() != 3) {
    Con_PlainMessage("packet <destination> <contents>\n");
    return;
  }
  udpaddress to;
  if (!UDP_ParseAddress(Cmd_Arg(1), &to)) {
    Con_PlainMessage("Bad address\n");
    return;
  }
  const char *in = Cmd_Arg(2);
  dstring *packet = dstring_newstr();
  dstring_format(packet, "%c%c%c%c", 255, 255, 255, 255);
  for (const char *p = in; *p; p++) {
    // The two typed characters \n become one newline, so "status\n" ends in a line break. Another
    // backslash is copied as it stands, and one at the very end is compared with the closing zero,
    // so nothing past the text is read.
    if (p[0] == '\\' && p[1] == 'n') {
      dstring_addstr(packet, "\n");
      p++;
    } else {
      char one[2] = {*p, 0};
      dstring_addstr(packet, one);
    }
  }
  NET_SendPacket(int(std::strlen(packet->text)), packet->text, to);
  dstring_discard(packet);
}

// The server browser's commands; both result tables start empty.
void CL_RegisterServerListCommands() {
  Gamespy_Startup();
  Cmd_AddCommand("slist2", Gamespy_Query_f);
  Cmd_AddCommand("srelist", Gamespy_Relist_f);
  Cmd_AddCommand("gspystop", Gamespy_Stop_f);
}

void CL_RegisterConnectionCommands() {
  Cmd_AddCommand("connect", CL_Connect_f);
  Cmd_AddCommand("reconnect", CL_Reconnect_f);
  Cmd_AddCommand("rcon", CL_Rcon_f);
  Cmd_AddCommand("packet", CL_Packet_f);
}

static void CL_RegisterChangingCommands() {
  Cmd_AddCommand("changing", CL_Changing_f);
  Cmd_AddCommand("disconnect", CL_Disconnect_f);
}

// ---------------------------------------------------------------------------
// start-up

static cvar *Declare(const char *name, const char *value, int flags,
                     const char *description = nullptr) {
  cvar *v = Cvar_Declare(name, value, flags);
  // The description can be attached when Cvar_Declare returned a variable; a null result is handed
  // on to the caller.
  if (v && description) v->description = description;
  return v;
}

// Variables whose result is not kept here are looked up by name where they are needed, as
// cl_shownet is in CL_ParseServerMessage, so renaming one means searching for its string.
static void CL_DeclareVariables() {
  host_speeds = Declare("host_speeds", "0", 0);
  cl_upspeed = Declare("cl_upspeed", "200", 0);
  cl_forwardspeed = Declare("cl_forwardspeed", "200", CVF_CONFIG);
  cl_backspeed = Declare("cl_backspeed", "200", CVF_CONFIG);
  cl_sidespeed = Declare("cl_sidespeed", "350", 0);
  cl_movespeedkey = Declare("cl_movespeedkey", "2.0", 0);
  cl_yawspeed = Declare("cl_yawspeed", "140", 0);
  cl_pitchspeed = Declare("cl_pitchspeed", "150", 0);
  cl_anglespeedkey = Declare("cl_anglespeedkey", "1.5", 0);
  Declare("cl_shownet", "0", 0);
  Declare("cl_sbar", "0", CVF_CONFIG);
  Declare("cl_hudswap", "0", CVF_CONFIG);
  host_maxfps = Declare("cl_maxfps", "0", CVF_CONFIG);
  cl_timeout = Declare("cl_timeout", "60", 0);
  lookspring = Declare("lookspring", "0", CVF_CONFIG);
  Declare("lookstrafe", "0", CVF_CONFIG);
  Declare("sensitivity", "3", CVF_CONFIG);
  Declare("m_pitch", "0.022", CVF_CONFIG);
  Declare("m_yaw", "0.022", 0);
  Declare("m_forward", "1", 0);
  Declare("m_side", "0.8", 0);
  rcon_address = Declare("rcon_address", "", 0);
  rcon_password = Declare("rcon_password", "", 0);
  Declare("entlatency", "20", 0);
  Declare("cl_predict_players2", "1", 0);
  Declare("cl_predict_players", "1", 0);
  Declare("cl_solid_players", "1", 0);
  localid = Declare("localid", "", 0);
  Declare("baseskin", "base", 0);
  Declare("allow_download_skins", "1", CVF_CONFIG, "Allow downloading of custom skins.");
  // Variables with CVF_SETINFO are part of the user information. CL_Startup writes several of
  // these defaults into cls.userinfo itself, so a changed default for name, rate, msg or the
  // colours has to be changed there too.
  Declare("name", "unnamed", CVF_CONFIG | CVF_SETINFO, "Player name.");
  Declare("password", "", CVF_SETINFO);
  Declare("spectator", "0", CVF_SETINFO, "Enables connecting to supported servers as a spectator.");
  Declare("skin", "", CVF_CONFIG | CVF_SETINFO);
  Declare("team", "", CVF_CONFIG | CVF_SETINFO);
  Declare("topcolor", "0", CVF_CONFIG | CVF_SETINFO);
  Declare("bottomcolor", "0", CVF_CONFIG | CVF_SETINFO);
  Declare("rate", "2500", CVF_CONFIG | CVF_SETINFO,
          "Connection rate.  Values over 25000 are typically unnecessary.");
  Declare("msg", "1", CVF_CONFIG | CVF_SETINFO);
  Declare("noaim", "0", CVF_CONFIG | CVF_SETINFO);
  Declare("chat", "", CVF_SETINFO, "Internal userinfo CVAR used for VRX chat notifcations.");
  cl_pext_other = Declare("cl_pext_other", "1", 0);
  cl_pext_256packetentities = Declare("cl_pext_256packetentities", "1", 0);
  cl_pext_chunkeddownloads = Declare("cl_pext_chunkeddownloads", "1", 0);
  Declare("cl_chunksperframe", "5", 0);
  cl_pext_floatcoords = Declare("cl_pext_floatcoords", "1", 0);
  Declare("cl_downloadrate_hack", "0", 0,
          "Skip rendering a few frames during downloads for faster downloading.");
  Declare("con_show_description", "1", CVF_CONFIG, "Show descriptions for CVARs.");
  Declare("con_show_dev_flags", "1", CVF_CONFIG, "Show developer flag options.");
  Declare("cl_ogg_music", "1", CVF_CONFIG,
          "Play OGG tracks in the format of kv1/music/trackXX.ogg if they exist.");
  Declare("cl_wav_music", "1", CVF_CONFIG,
          "Play WAV tracks in the format of kv1/music/trackXX.wav if they exist.");
  Declare("cl_autorepeat_allkeys", "0", CVF_CONFIG,
          "Allow to autorepeat any key, not just Backspace, Pause, PgUp, and PgDn keys.");
  Declare("console_old_complete", "0", CVF_CONFIG, "Use legacy style tab completion.");
  Declare("net_broadcast_chat", "1", CVF_CONFIG, "Broadcast VRX chats.");
  Declare("cl_sleep", "0", CVF_CONFIG,
          "Reduce CPU usage by issuing sleep commands between extra frames.");
  allow_download_http = Declare("allow_download_http", "1", CVF_CONFIG, "Allow BrelkForge HTTP downloading.");
  Declare("allow_download_sounds", "1", CVF_CONFIG, "Allow downloading of custom sounds.");
  Declare("cl_master_server_ip", kDefaultMasterServer, CVF_CONFIG, "GameSpy Master Server IP.");
  Declare("cl_master_server_port", "28900", CVF_CONFIG, "GameSpy Master Server Port.");
  Declare("cl_master_server_queries", "10", CVF_CONFIG, "Number of sockets to allocate for GameSpy.");
  Declare("cl_master_server_timeout", "3000", CVF_CONFIG,
          "Timeout (in milliseconds) to give up on pinging a server.");
  Declare("cl_master_server_retries", "20", CVF_CONFIG,
          "Number of retries to attempt for receiving the server list.  Formula is 50ms + 10ms for "
          "each retry.");
  Declare("cl_master_server_optout", "0", CVF_CONFIG,
          "Opt-out of sending your BrelkVale Username in GameSpy list requests.");
  Declare("snd_gamespy_sounds", "0", CVF_CONFIG,
          "Play the complete.wav and abort.wav from GameSpy3D if it exists in sounds/gamespy.");
}

void CL_Startup() {
  cls.local_command_allowed = 1;
  // The value has to be set explicitly: a zeroed connect_time would mean "send at once", and
  // CL_CheckForResend would try to connect before a server was named.
  cls.connect_time = -1;
  SZ_Init(&cls.cmdmsg, cls.cmdmsg_buf, sizeof cls.cmdmsg_buf, 1);
  CL_CreateSessionTexts();

  // The string is filled by hand before the variables are declared, so it is complete from the
  // start and does not depend on their declaration.
  cls.userinfo[0] = 0;
  InfoStr_Set(cls.userinfo, "name", "unnamed", MAX_INFO_STRING);
  InfoStr_Set(cls.userinfo, "topcolor", "0", MAX_INFO_STRING);
  InfoStr_Set(cls.userinfo, "bottomcolor", "0", MAX_INFO_STRING);
  InfoStr_Set(cls.userinfo, "rate", "2500", MAX_INFO_STRING);
  InfoStr_Set(cls.userinfo, "msg", "1", MAX_INFO_STRING);
  char version[32];
  Com_sprintf(version, sizeof version, "BVDOS v%4.2f", kEngineVersion);
  InfoStr_SetAny(cls.userinfo, "*ver", version, MAX_INFO_STRING);
  InfoStr_Set(cls.userinfo, "chat", "", MAX_INFO_STRING);

  CL_RegisterOtherVariables();
  CL_DeclareVariables();

  Host_RegisterVersionCommands();
  CL_RegisterChangingCommands();
  CL_RegisterDemoCommands();
  CL_RegisterSkinCommands();
  Host_RegisterQuitCommands();
  CL_RegisterConnectionCommands();
  CL_RegisterInfoCommands();
  CL_RegisterDownloadCommands();
  for (const char *name : {"kill", "pause", "say", "say_team", "serverinfo"})
    Cmd_AddCommand(name, Cmd_RelayToServer);
  Host_RegisterWriteConfig();
  CL_RegisterRendererCommands();
  CL_RegisterServerListCommands();

  // This has to follow CL_DeclareVariables: before that the pointer is null, CvarOn reads it as
  // off, and the key would be left out.
  if (CvarOn(allow_download_http)) InfoStr_SetAny(cls.userinfo, "*cap", "h", MAX_INFO_STRING);
  CL_HTTP_Init();
}
