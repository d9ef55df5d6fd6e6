// A small internet-protocol server for the internet client's tests: one
// UDP socket on the loopback interface (host sockets: it stands for another
// machine), the challenge and connection handshake, a sequenced channel of
// its own (reliable messages with retransmission, unreliable data), the
// client's text commands and the status reply.  Message builders write the
// sign-on messages.  It is independent of the engine, so a test can check
// the client against it byte for byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bvtest {

// Little-endian message writer.
struct Msg {
  std::vector<uint8_t> bytes;
  Msg &Byte(int v) { bytes.push_back(uint8_t(v)); return *this; }
  Msg &Short(int v) { Byte(v & 0xFF); return Byte((v >> 8) & 0xFF); }
  Msg &Long(uint32_t v) {
    for (int i = 0; i < 4; i++) Byte(int((v >> (8 * i)) & 0xFF));
    return *this;
  }
  Msg &Float(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return Long(v);
  }
  Msg &String(const std::string &s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return Byte(0);
  }
  Msg &Raw(const std::string &s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Msg &Append(const Msg &m) {
    bytes.insert(bytes.end(), m.bytes.begin(), m.bytes.end());
    return *this;
  }
  Msg &Coord(float f) { return Short(int(f * 8)); }   // 2-byte coordinates
  Msg &Angle(float f) { return Byte(int(f * 256 / 360) & 0xFF); }
};

enum : uint32_t { kExtensionTag = 0x58455446u };

// svc_serverdata: optional extension mask, protocol, server count, game
// directory, player number, level name and the ten movement parameters.
inline Msg ServerData(int servercount, const std::string &gamedir, int player,
                      const std::string &level, uint32_t extensions = 0, int protocol = 28) {
  Msg m;
  m.Byte(11);
  if (extensions) m.Long(kExtensionTag).Long(extensions);
  m.Long(uint32_t(protocol)).Long(uint32_t(servercount)).String(gamedir).Byte(player).String(level);
  const float params[10] = {800, 100, 320, 500, 10, 0.7f, 10, 4, 1, 1};
  for (float p : params) m.Float(p);
  return m;
}

// svc_soundlist / svc_modellist: start index, names, next index.
inline Msg NameList(int svc, int start, const std::vector<std::string> &names, int next) {
  Msg m;
  m.Byte(svc).Byte(start);
  for (auto &n : names) m.String(n);
  return m.String("").Byte(next);
}

inline Msg Print(int level, const std::string &text) {
  Msg m;
  return m.Byte(8).Byte(level).String(text);
}

inline Msg StuffText(const std::string &text) {
  Msg m;
  return m.Byte(9).String(text);
}

// How the server gives the files a client asks for with "download".
enum class Downloads {
  blocks,       // one block per request ("nextdl")
  chunks,       // numbered 1024-byte chunks in sequenced packets
  oob_chunks,   // the same, out of band
  redirect,     // redirected to redirect_base + name
};

// svc_download of the block form: size, percent and the block's bytes.
inline Msg DownloadBlock(int size, int percent, const std::vector<uint8_t> &bytes = {}) {
  Msg m;
  m.Byte(41).Short(size).Byte(percent);
  m.bytes.insert(m.bytes.end(), bytes.begin(), bytes.end());
  return m;
}

// svc_download of the chunked form: the start (or refusal) of a download.
inline Msg ChunkStart(int size, const std::string &name) {
  Msg m;
  return m.Byte(41).Long(uint32_t(-1)).Long(uint32_t(size)).String(name);
}

// One chunk: its number and the 1024 bytes from chunk * 1024 (zero past
// the end of the file).
inline Msg Chunk(int chunk, const std::vector<uint8_t> &file) {
  Msg m;
  m.Byte(41).Long(uint32_t(chunk));
  for (size_t i = 0; i < 1024; i++) {
    size_t at = size_t(chunk) * 1024 + i;
    m.Byte(at < file.size() ? file[at] : 0);
  }
  return m;
}

// What the server answers.
struct ServerOptions {
  int challenge = 4711;
  std::string challenge_suffix;  // after the number ("ZT": HTTP redirects offered)
  uint32_t extensions = 0;  // sent with the challenge when non-zero
  bool answer_challenge = true;
  bool accept_connect = true;
  std::string status_info = "\\hostname\\fixture\\maxclients\\8";
  std::vector<std::string> status_players;
};

class Server {
 public:
  using Options = ServerOptions;

  explicit Server(Options options = {}) : options_(options) {
    sock_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
      socklen_t len = sizeof a;
      getsockname(sock_, reinterpret_cast<sockaddr *>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
  }
  ~Server() {
    if (sock_ >= 0) close(sock_);
  }
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Everything the client did, in order.
  std::vector<std::string> oob;       // connectionless texts received (after the FFs)
  std::vector<std::string> commands;  // clc_textcmd texts received
  std::string connect_line;           // the whole "connect ..." request
  int moves = 0;                      // clc_movement messages seen
  int sequenced = 0;                  // sequenced packets accepted
  int duplicates = 0;                 // sequenced packets refused as old
  int client_port = -1;               // the port word of the last sequenced packet
  bool connected = false;
  std::vector<std::vector<uint8_t>> reliable_payloads;  // reliable parts the server accepted
  std::vector<std::vector<uint8_t>> raw;                 // every packet received, whole

  // Downloads: the files the server has, how it gives them and what the
  // client asked for.
  std::map<std::string, std::vector<uint8_t>> files;
  Downloads downloads = Downloads::blocks;
  int block_size = 700;
  std::string redirect_base;  // e.g. "http://127.0.0.1:port/"
  std::vector<int> chunk_requests;
  std::vector<std::string> downloaded;  // names given whole
  // Uploads: the pieces received (size and percent) and the bytes joined;
  // with ask_next_upload the server asks for each further piece.
  std::vector<std::pair<int, int>> upload_pieces;
  std::vector<uint8_t> uploaded;
  bool ask_next_upload = true;

  // Called for each text command; the default answers nothing.
  std::function<void(Server &, const std::string &)> on_command;
  // Called once when the connection is accepted.
  std::function<void(Server &)> on_connect;

  // Queues a reliable message (sent one at a time, again until acknowledged).
  void Reliable(const Msg &m) { reliable_queue_.push_back(m.bytes); }
  // Sends a sequenced packet now, with the due reliable message and data.
  void Send(const Msg &unreliable = Msg()) { SendPacket(unreliable.bytes); }
  // A raw packet to the client (connectionless or malformed ones).
  void SendRaw(const std::vector<uint8_t> &bytes) {
    sendto(sock_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&client_),
           sizeof client_);
  }
  void SendOob(const std::string &text) {
    std::vector<uint8_t> b = {0xFF, 0xFF, 0xFF, 0xFF};
    b.insert(b.end(), text.begin(), text.end());
    SendRaw(b);
  }
  // Drops the next sequenced packets the server would send (loss).
  void DropNextSends(int count) { drop_sends_ = count; }

  // Reads every waiting packet, waiting at most wait_ms for the first.
  void Poll(int wait_ms = 0) {
    pollfd p{sock_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return;
    for (;;) {
      uint8_t buf[8192];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(sock_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
      if (n <= 0) return;
      Handle(buf, size_t(n), from);
    }
  }

  // Polls until pred() holds or timeout_ms passes; pump runs between polls
  // (the client's frame in process, nothing for a child process).
  bool WaitFor(const std::function<bool()> &pred, int timeout_ms,
               const std::function<void()> &pump = nullptr) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (pump) pump();
      Poll(pump ? 1 : 10);
      if (pred()) return true;
    }
    return pred();
  }

  bool HasCommand(const std::string &prefix) const {
    for (auto &c : commands)
      if (c.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }

  int outgoing_sequence = 1;
  int incoming_sequence = -1;

 private:
  static uint32_t Long(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }

  void Handle(const uint8_t *buf, size_t n, const sockaddr_in &from) {
    raw.emplace_back(buf, buf + n);
    if (n >= 4 && Long(buf) == 0xFFFFFFFFu) {
      std::string text(reinterpret_cast<const char *>(buf + 4), n - 4);
      oob.push_back(text);
      client_ = from;
      HandleOob(text);
      return;
    }
    if (!connected || n < 10) return;
    uint32_t w1 = Long(buf), w2 = Long(buf + 4);
    int seq = int(w1 & 0x7FFFFFFF);
    if (seq <= incoming_sequence) {
      duplicates++;
      return;
    }
    client_port = buf[8] | buf[9] << 8;
    incoming_sequence = seq;
    sequenced++;
    bool reliable = (w1 >> 31) != 0;
    if (reliable) incoming_reliable_ ^= 1;
    int ack_bit = int(w2 >> 31);
    if (ack_bit == reliable_bit_ && !in_flight_.empty()) {
      in_flight_.clear();
      in_flight_seq_ = -1;
    } else if (!in_flight_.empty() && int(w2 & 0x7FFFFFFF) >= in_flight_seq_) {
      resend_ = true;  // the packet that carried it was lost
    }
    ParseClient(buf + 10, n - 10, reliable);
  }

  void HandleOob(const std::string &text) {
    if (text.rfind("getchallenge", 0) == 0) {
      if (!options_.answer_challenge) return;
      Msg m;
      m.Raw("\xff\xff\xff\xff").Byte('c').String(std::to_string(options_.challenge) + options_.challenge_suffix);
      if (options_.extensions) m.Long(kExtensionTag).Long(options_.extensions);
      SendRaw(m.bytes);
    } else if (text.rfind("connect ", 0) == 0) {
      connect_line = text;
      if (!options_.accept_connect) return;
      if (!connected) {
        connected = true;
        incoming_sequence = -1;  // the client's first packet is number 0
        outgoing_sequence = 1;
      }
      SendOob("j");
      if (on_connect) on_connect(*this);
    } else if (text.rfind("status", 0) == 0) {
      std::string reply = "n" + options_.status_info + "\n";
      for (auto &p : options_.status_players) reply += p + "\n";
      SendOob(reply);
    }
  }

  // The client's messages: text commands, movement (skipped whole) and
  // delta requests.
  void ParseClient(const uint8_t *p, size_t n, bool reliable) {
    size_t i = 0;
    std::vector<uint8_t> texts;
    while (i < n) {
      int c = p[i++];
      if (c == 4) {
        std::string s;
        while (i < n && p[i]) s += char(p[i++]);
        i++;
        if (reliable) texts.insert(texts.end(), s.begin(), s.end());
        commands.push_back(s);
        ServeDownload(s);
        if (on_command) on_command(*this, s);
      } else if (c == 7) {
        if (i + 3 > n) return;
        int size = p[i] | p[i + 1] << 8, percent = p[i + 2];
        i += 3;
        if (i + size_t(size) > n) return;
        upload_pieces.emplace_back(size, percent);
        uploaded.insert(uploaded.end(), p + i, p + i + size);
        i += size_t(size);
        if (ask_next_upload && percent < 100) Reliable(StuffText("nextul\n"));
      } else if (c == 3) {
        moves++;
        i += 2;  // check byte, loss byte
        for (int k = 0; k < 3 && i < n; k++) {
          int bits = p[i++];
          for (int b : {0x01, 0x80, 0x02, 0x04, 0x08, 0x10})
            if (bits & b) i += 2;
          if (bits & 0x20) i++;
          if (bits & 0x40) i++;
          i++;  // msec
        }
      } else if (c == 5) {
        i++;
      } else {
        return;  // something the fixture does not read
      }
    }
    if (reliable) reliable_payloads.push_back(texts);
  }

  // The download commands: "download <name>" and "nextdl" (blocks) or
  // "nextdl <chunk> <percent> <number>" (chunks).
  void ServeDownload(const std::string &command) {
    std::istringstream words(command);
    std::string verb, name;
    words >> verb;
    if (verb == "download") {
      words >> name;
      current_ = name;
      block_pos_ = 0;
      auto f = files.find(name);
      if (downloads == Downloads::redirect) {
        Reliable(Msg().Byte(41).Short(-3).Byte(0).String(redirect_base + name).String(""));
      } else if (downloads == Downloads::blocks) {
        if (f == files.end())
          Reliable(DownloadBlock(-1, 0));
        else
          NextBlock();
      } else {
        Reliable(ChunkStart(f == files.end() ? -1 : int(f->second.size()), name));
      }
    } else if (verb == "nextdl") {
      int chunk = 0, percent = 0, number = 0;
      if (!(words >> chunk >> percent >> number)) {
        NextBlock();
        return;
      }
      chunk_requests.push_back(chunk);
      auto f = files.find(current_);
      if (f == files.end()) return;
      if (chunk < 0) {
        downloaded.push_back(current_);
        return;
      }
      Msg m = Chunk(chunk, f->second);
      if (downloads == Downloads::oob_chunks) {
        Msg oob;
        oob.Raw("\xff\xff\xff\xffn\\chunk").Long(uint32_t(number)).Append(m);
        SendRaw(oob.bytes);
      } else {
        Send(m);
      }
    }
  }

  void NextBlock() {
    auto f = files.find(current_);
    if (f == files.end()) return;
    const std::vector<uint8_t> &file = f->second;
    size_t n = std::min(file.size() - block_pos_, size_t(block_size));
    std::vector<uint8_t> bytes(file.begin() + long(block_pos_), file.begin() + long(block_pos_ + n));
    block_pos_ += n;
    int percent = file.empty() ? 100 : int(block_pos_ * 100 / file.size());
    Reliable(DownloadBlock(int(n), percent, bytes));
    if (percent == 100) downloaded.push_back(current_);
  }

  void SendPacket(const std::vector<uint8_t> &data) {
    bool send_reliable = resend_ && !in_flight_.empty();
    if (in_flight_.empty() && !reliable_queue_.empty()) {
      in_flight_ = reliable_queue_.front();
      reliable_queue_.erase(reliable_queue_.begin());
      reliable_bit_ ^= 1;
      send_reliable = true;
    }
    resend_ = false;
    Msg m;
    m.Long(uint32_t(outgoing_sequence) | (send_reliable ? 0x80000000u : 0))
        .Long(uint32_t(incoming_sequence) | (uint32_t(incoming_reliable_) << 31));
    if (send_reliable) {
      m.bytes.insert(m.bytes.end(), in_flight_.begin(), in_flight_.end());
      in_flight_seq_ = outgoing_sequence;
    }
    m.bytes.insert(m.bytes.end(), data.begin(), data.end());
    outgoing_sequence++;
    if (drop_sends_ > 0) {
      drop_sends_--;
      return;
    }
    SendRaw(m.bytes);
  }

  Options options_;
  int sock_ = -1;
  int port_ = 0;
  sockaddr_in client_{};
  int incoming_reliable_ = 0;
  int reliable_bit_ = 0;
  std::vector<uint8_t> in_flight_;
  int in_flight_seq_ = -1;
  bool resend_ = false;
  std::vector<std::vector<uint8_t>> reliable_queue_;
  int drop_sends_ = 0;
  std::string current_;
  size_t block_pos_ = 0;
};

// A sign-on as a server runs it: server data on "new", one sound list and
// one model list, and, once the entities are asked for, one player with a
// skin and the "skins" command, which ends with the client's "begin".
struct Signon {
  int servercount = 5;
  uint32_t extensions = 0;
  std::vector<std::string> sounds, models;
  std::string player_info = "\\name\\fixture";
  std::string prespawn;  // the entities request received

  void operator()(Server &s, const std::string &c) {
    std::string count = std::to_string(servercount);
    if (c == "new") {
      s.Reliable(ServerData(servercount, "bv", 0, "Download Hall", extensions));
    } else if (c == "soundlist " + count + " 0") {
      s.Reliable(NameList(46, 0, sounds, 0));
    } else if (c == "modellist " + count + " 0") {
      s.Reliable(NameList(45, 0, models, 0));
    } else if (c.rfind("prespawn " + count + " 0 ", 0) == 0) {
      prespawn = c;
      Msg m;
      m.Byte(40).Byte(0).Long(1).String(player_info);
      s.Reliable(m.Append(StuffText("skins\n")));
    }
  }
};

}  // namespace bvtest
