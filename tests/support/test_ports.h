// UDP ports that tests pick for themselves from their process id.  All lie
// below the host's ephemeral ports (32768 and up), which any socket may be
// handed, and each use has a range of its own, clear of the others and of
// the engine's fixed ports (the IPX network's 21300, the game's 26000,
// the internet client's 27001 and 27500, the master's 28900):
//    5000 -  9999  the stand-in IPX driver's network
//   10000 - 19999  the IPX LAN driver's network
//   22000 - 25999  the IPX network of the end-to-end LAN games
//   27600 - 27999  the browser's dedicated servers, two each
//   29000 - 32699  the game port of the BW TCP end-to-end games
#pragma once

#include <unistd.h>

enum class test_port_range { ipx_driver, ipx_lan, ipx_e2e, browser_servers, bwtcp_e2e };

// This process's port of the range; the browser's servers take it and the
// next one.
inline int TestPort(test_port_range range) {
  struct span {
    int first, count, step;
  };
  static const span spans[] = {{5000, 5000, 1}, {10000, 10000, 1}, {22000, 4000, 1}, {27600, 200, 2}, {29000, 3700, 1}};
  const span &s = spans[int(range)];
  return s.first + int(getpid() % s.count) * s.step;
}
