// LAN settings for tests that run on the host's loopback network.
//
// Each test process takes loopback addresses of its own, 127.A.B.C with
// A.B.C made of the process id and a role number (1..7), so that tests
// running at the same time on one machine never bind the same address and
// port.  WriteLanConfig writes the TCP/IP kit's WATTCP.CFG that gives a
// process one of them.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

inline std::string LanAddress(int role, long pid = getpid()) {
  unsigned p = unsigned(pid) & 0x1FFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "127.%u.%u.%u", 1 + ((p >> 13) % 254), (p >> 5) & 0xFF,
                ((p & 31) << 3) | unsigned(role & 7));
  return text;
}

// WATTCP.CFG in folder: my_ip, the peers a broadcast reaches, and a host
// name when one is given.
inline void WriteLanConfig(const std::filesystem::path &folder, const std::string &my_ip,
                           const std::string &peers, const std::string &hostname = "") {
  std::filesystem::create_directories(folder);
  std::ofstream f(folder / "WATTCP.CFG");
  f << "my_ip = " << my_ip << "\n";
  f << "peers = " << peers << "\n";
  if (!hostname.empty()) f << "hostname = " << hostname << "\n";
}
