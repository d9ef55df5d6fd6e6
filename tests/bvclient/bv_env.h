// The internet client in process: the core (memory, commands, variables,
// keys, console, file system on an empty base directory), the UDP socket on
// any port, the channel and the client start-up, set up once per process
// and reset to ca_idle before each test through the client's own paths.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bvclient/client.h"
#include "bvclient/netchan.h"
#include "bvclient/protocol.h"
#include "bvclient/udp.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/msg.h"
#include "core/zone.h"
#include "render_sw/vid.h"
#include "support/bv_client_start.h"
#include "support/bv_server.h"
#include "support/traps.h"

inline std::filesystem::path BvBaseDir() {
  static std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("bvclient_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(d / "kv1");
    std::filesystem::create_directories(d / "bv");
    return d;
  }();
  return dir;
}

inline void StartBvClient() {
  static bool started;
  if (started) return;
  started = true;
  StartBvClientOn(BvBaseDir().string());
}

// The console lines printed since it was made.
struct BvConsole {
  int32_t first = con_active->writeline + 1;
  std::string Text() const {
    std::string out;
    for (int32_t line = first; line <= con_active->writeline; line++) {
      const uint8_t *row = con_active->text + (line % con_lines) * con_linewidth;
      std::string s(reinterpret_cast<const char *>(row), size_t(con_linewidth));
      s.erase(s.find_last_not_of(' ') + 1);
      if (line > first) out += "\n";
      out += s;
    }
    return out;
  }
  bool Has(const std::string &text) const { return Text().find(text) != std::string::npos; }
};

// Text as the console shows it in the alternate character set.
inline std::string Alternate(std::string text) {
  for (char &c : text) c = char(static_cast<unsigned char>(c) | 0x80);
  return text;
}

// Puts bytes in the net message as if read from sender.
inline void InjectPacket(const std::vector<uint8_t> &bytes, const udpaddress &sender) {
  size_t n = bytes.size() < size_t(net_message.capacity) ? bytes.size() : size_t(net_message.capacity);
  std::memcpy(net_message.bytes, bytes.data(), n);
  net_message.used = int(n);
  net_last_sender = sender;
}

inline udpaddress LoopbackAddress(int port) {
  udpaddress a = {};
  a.ip[0] = 127;
  a.ip[3] = 1;
  a.port = uint16_t(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
  return a;
}

class BvClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartBvClient();
    ScopedFatalTrap trap;
    try {
      CL_CloseConnection();
    } catch (...) {
    }
    cls.state = ca_idle;
    cls.demoplayback = 0;
    cls.local_command_allowed = 1;
    cls.version_reply_due = cls.version_reply_last = 0;
    std::memset(&cls.netchan, 0, sizeof cls.netchan);
    std::memset(&cl, 0, sizeof cl);
    msg_coordsize = 2;
    msg_anglesize = 1;
    Cbuf_Clear();
    host_realclock = 1000;
    Cvar_Assign("developer", "0");
    Cvar_Assign("cl_pext_other", "1");
    Cvar_Assign("cl_pext_256packetentities", "1");
    Cvar_Assign("cl_pext_chunkeddownloads", "1");
    Cvar_Assign("cl_pext_floatcoords", "1");
    Cvar_Assign("localid", "");
  }

  // Runs one frame's reading of packets, with Host_EndGame caught as the
  // frame catches it.  Returns false when the frame was abandoned.
  static bool ReadPackets() {
    try {
      CL_ReadPackets();
      return true;
    } catch (const host_abort &) {
      return false;
    }
  }

  // Connects to the server through the client's commands and packets.
  void Connect(bvtest::Server &server) {
    Cbuf_AddText(("connect " + server.Address() + "\n").c_str());
    Cbuf_Drain();
    ASSERT_TRUE(server.WaitFor([&] { return cls.state == ca_online; }, 3000,
                               [] { ReadPackets(); }));
  }

  // Sends what the channel holds, as the movement step would.
  static void Emit() { Chan_Emit(&cls.netchan, 0, nullptr); }
};

// Server messages parsed as sequenced packets from a peer the channel is
// open to, in ca_online.
class SequencedParseTest : public BvClientTest {
 protected:
  void SetUp() override {
    BvClientTest::SetUp();
    peer = LoopbackAddress(27500);
    Chan_Open(&cls.netchan, peer, 1);
    cls.state = ca_online;
    cls.negotiated_extensions = 0;
    cls.http_redirects_allowed = 0;
  }

  // One sequenced packet of messages through the channel and the parser.
  // Returns the Host_EndGame text, or "" when the packet was read whole.
  std::string Parse(const bvtest::Msg &messages) {
    bvtest::Msg m;
    m.Long(uint32_t(++sequence)).Long(0).Append(messages);
    InjectPacket(m.bytes, peer);
    if (!Chan_Receive(&cls.netchan)) return "refused";
    BvConsole console;
    try {
      CL_ParseServerMessage();
    } catch (const host_abort &) {
      std::string text = console.Text();
      size_t at = text.find("Host_EndGame: ");
      return at == std::string::npos ? "aborted" : text.substr(at + 14, text.find('\n', at) - at - 14);
    }
    return "";
  }

  // The texts of the clc_textcmd messages in a buffer, in order.
  static std::vector<std::string> Texts(const sizebuf &m) {
    std::vector<std::string> out;
    for (int i = 0; i < m.used;) {
      if (m.bytes[i++] != clc_textcmd) break;
      std::string s;
      while (i < m.used && m.bytes[i]) s += char(m.bytes[i++]);
      i++;
      out.push_back(s);
    }
    return out;
  }
  // The reliable texts queued for the server.
  std::vector<std::string> Queued() { return Texts(cls.netchan.message); }

  udpaddress peer;
  int sequence = 0;
};
