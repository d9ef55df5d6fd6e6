// The test master server as a program, for end-to-end runs:
//
//   master_fixture [options] a.b.c.d:port ...
//
// It listens on 127.0.0.1 (-port N, default 28900; 0 picks a free port),
// lists the addresses given and prints a line for every client that
// validated or failed.  The key comes from STANDIN_MASTER_KEY, else the
// engine's default.  Options:
//   -challenge TEXT        the challenge sent (default ABCDEF)
//   -greeting TEXT         the whole greeting instead of "\basic\\secure\..."
//   -list TEXT             the list text sent instead of the entries
//   -entries N             N more entries 10.x.y.z:26000 after the given ones
//   -split A,B,...         cut the list at these byte positions
//   -delay MS              between the segments
//   -close-after-greeting, -close-before-final
//   -serve ADDR:PORT:HOST:PLAYERS:MAX:MAP
//                          also play a game server that answers queries
//   -silent ADDR:PORT      a game server that never answers
// The game servers are listed after the addresses given, at the ports
// they got (port 0 picks a free one).
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "master_core.h"

using namespace fixture;

namespace {

std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

[[noreturn]] void Usage(const char *why) {
  std::fprintf(stderr, "master_fixture: %s\n", why);
  std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  master_options options;
  std::vector<server_options> games;
  int port = 28900;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
      return argv[++i];
    };
    if (a == "-port") {
      port = std::atoi(value().c_str());
    } else if (a == "-challenge") {
      options.challenge = value();
    } else if (a == "-greeting") {
      options.greeting = value();
    } else if (a == "-list") {
      options.list = value();
    } else if (a == "-entries") {
      int n = std::atoi(value().c_str());
      for (int k = 0; k < n; k++)
        options.servers.push_back("10." + std::to_string(k / 65536 % 256) + "." +
                                  std::to_string(k / 256 % 256) + "." + std::to_string(k % 256) + ":26000");
    } else if (a == "-split") {
      for (const std::string &p : Split(value(), ',')) options.splits.push_back(size_t(std::atol(p.c_str())));
    } else if (a == "-delay") {
      options.segment_delay_ms = std::atoi(value().c_str());
    } else if (a == "-close-after-greeting") {
      options.close_after_greeting = true;
    } else if (a == "-close-before-final") {
      options.close_before_final = true;
    } else if (a == "-serve" || a == "-silent") {
      std::vector<std::string> f = Split(value(), ':');
      server_options g;
      if (f.size() < 2) Usage("a game server needs ADDR:PORT");
      g.address = f[0];
      g.port = std::atoi(f[1].c_str());
      g.silent = a == "-silent";
      if (!g.silent) {
        if (f.size() != 6) Usage("-serve takes ADDR:PORT:HOST:PLAYERS:MAX:MAP");
        g.hostname = f[2];
        g.players = std::atoi(f[3].c_str());
        g.maxplayers = std::atoi(f[4].c_str());
        g.map = f[5];
      }
      games.push_back(g);
    } else if (!a.empty() && a[0] == '-') {
      Usage(("unknown option " + a).c_str());
    } else {
      options.servers.push_back(a);
    }
  }

  std::vector<std::unique_ptr<GameServer>> servers;
  for (const server_options &g : games) {
    servers.push_back(std::make_unique<GameServer>(g, HostMilliseconds));
    if (!servers.back()->Open()) Usage(("cannot open game server " + g.address).c_str());
    options.servers.push_back(servers.back()->Address());
  }
  Master master(options, HostMilliseconds);
  if (!master.Listen(port)) Usage("cannot listen");
  std::printf("master listening on 127.0.0.1:%d\n", master.Port());
  std::fflush(stdout);
  for (;;) {
    poll(nullptr, 0, 5);
    master.Step();
    for (auto &s : servers) s->Step();
    for (const std::string &line : master.TakeLog()) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  }
}
