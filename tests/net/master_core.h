// A small master server of the project's own, for the server-list tests:
// it greets each client with a challenge, checks the validation request,
// and answers the list request with the servers it was given.  Scripted
// variants cover the ways a master can misbehave.  Game servers that
// answer the server-information request (or stay silent, or answer from
// the wrong port) come with it.
//
// Nothing here blocks: Step() does what can be done now, so a test can run
// the fixtures in the engine's own thread between its steps, and the
// stand-alone program runs them in a loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

// Milliseconds on the clock the fixtures use for their delays.
using clock_fn = uint64_t (*)();

struct master_options {
  std::vector<std::string> servers;  // "a.b.c.d:port"
  std::string key;                   // the secret key; empty: the engine's setting
  std::string challenge = "ABCDEF";
  // The greeting; empty: "\basic\\secure\" and the challenge.
  std::string greeting;
  // The list as sent; empty: an "\ip\" entry per server and "\final\".
  std::string list;
  // Byte positions at which the list is cut into segments, each sent
  // segment_delay_ms after the one before.
  std::vector<size_t> splits;
  int segment_delay_ms = 0;
  bool close_after_greeting = false;
  bool close_before_final = false;  // the list is sent without its end marker
};

// What the master saw of its clients.
struct master_record {
  int connections = 0;
  int validated = 0;  // clients whose request checked out
  int refused = 0;    // clients whose request did not
  std::string request;       // the last validation request, as received
  std::string list_request;  // the last list request
  std::string clientname;
};

class Master {
 public:
  Master(master_options options, clock_fn clock);
  ~Master();
  // Listens on 127.0.0.1 at port (0: an ephemeral one); false on failure.
  bool Listen(int port);
  int Port() const { return port_; }
  void Step();
  const master_record &Record() const { return record_; }
  // Lines for the operator ("client validated", ...), taken once.
  std::vector<std::string> TakeLog();

 private:
  struct client;
  void Serve(client &c);
  std::string ListText() const;
  master_options options_;
  clock_fn clock_;
  int listener_ = -1, port_ = 0;
  std::vector<client *> clients_;
  master_record record_;
  std::vector<std::string> log_;
};

// A game server that answers the 12-byte server-information request.
struct server_options {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: ephemeral
  std::string hostname = "Test Server", map = "e1m1";
  int players = 0, maxplayers = 8;
  bool silent = false;        // never answers
  bool foreign_port = false;  // answers from another socket
  int delay_ms = 0;           // answers this long after the request
  // The reply as sent; empty: the reply built from the fields above.
  std::vector<uint8_t> reply;
};

class GameServer {
 public:
  GameServer(server_options options, clock_fn clock);
  ~GameServer();
  bool Open();
  int Port() const { return port_; }
  std::string Address() const;  // "a.b.c.d:port"
  void Step();
  int Queries() const { return queries_; }
  // The server-information reply for the options.
  static std::vector<uint8_t> Reply(const server_options &o, const std::string &address);

 private:
  server_options options_;
  clock_fn clock_;
  int socket_ = -1, other_ = -1, port_ = 0, queries_ = 0;
  struct pending {
    uint64_t due;
    uint32_t to_addr;
    uint16_t to_port;
  };
  std::vector<pending> pending_;
};

// The host's monotonic clock in milliseconds.
uint64_t HostMilliseconds();

}  // namespace fixture
