// A dedicated server on the generated map "start" with 16 datagram clients
// over the UDP LAN driver on the loopback network.  The clients are raw
// datagram peers in a thread of their own: each signs on (prespawn, spawn,
// begin) and then sends a move every server frame.  The server's thread
// runs alone on core 0; each frame's work (reading the packets, running the
// frame, sending the updates) is timed, not the wait for the next frame.
//
//   lan_server [frames]     prints one line: median and 99th percentile
//                           frame time, the packet loss, and the median
//                           against its bound of 1000 us.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys.h"
#include "net/net.h"
#include "sim/server.h"
#include "support/dgram_peer.h"
#include "support/lan_env.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {
const int kClients = 16;
const double kFrameSeconds = 0.01;
const double kBoundUs = 1000;

std::atomic<int> server_frame{0};
std::atomic<bool> stop{false};
std::atomic<int> signed_on{0};
std::atomic<long> moves_sent{0}, updates_received{0};
std::atomic<bool> measuring{false};

void PinTo(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// One raw client: the connection's reliable and unreliable sides as far
// as signing on and moving need them.
struct Client {
  RawPeer peer;
  std::string server_ip;
  int port = 0;
  uint32_t receive_sequence = 0, send_sequence = 0;
  bytes message;          // fragments of the reliable message being received
  bool awaiting_ack = false;
  bytes in_flight;
  clock_type::time_point sent_at;
  std::vector<std::string> commands;  // text commands still to send
  int stage = 0;                      // the last signon number seen
  uint32_t unreliable_sequence = 0;

  Client(const std::string &ip, const std::string &server) : peer(ip), server_ip(server) {}

  void Connect() {
    peer.SendTo(server_ip, 26000, dgram::Control(0x01).String("BRELK").Byte(3).Done());
  }

  void SendText(const std::string &text) { commands.push_back(text); }

  void Pump() {
    if (!awaiting_ack && !commands.empty() && port) {
      bytes m = {4};  // a text command
      m.insert(m.end(), commands.front().begin(), commands.front().end());
      m.push_back(0);
      commands.erase(commands.begin());
      in_flight = dgram::Packet(dgram::DATA | dgram::EOM, send_sequence, m);
      peer.SendTo(server_ip, port, in_flight);
      awaiting_ack = true;
      sent_at = clock_type::now();
    } else if (awaiting_ack && clock_type::now() - sent_at > std::chrono::milliseconds(300)) {
      peer.SendTo(server_ip, port, in_flight);
      sent_at = clock_type::now();
    }
  }

  // The signon number a complete reliable message ends its stage with.
  void Signon(const bytes &m) {
    for (size_t i = 0; i + 1 < m.size(); i++) {
      if (m[i] != 25 || m[i + 1] != stage + 1) continue;
      stage++;
      if (stage == 1) SendText("prespawn");
      if (stage == 2) SendText("spawn");
      if (stage == 3) {
        SendText("begin");
        signed_on++;
      }
    }
  }

  void Receive() {
    bytes p;
    while (peer.Receive(&p, nullptr, 0)) {
      if (p.size() < 5) continue;
      uint32_t flags = dgram::Flags(p);
      if (flags == dgram::CONTROL) {
        dgram::Reader r = dgram::ControlReader(p);
        if (r.Byte() == 0x81 && !port) {
          port = r.Long();
        }
        continue;
      }
      if (p.size() < 8) continue;
      uint32_t sequence = dgram::Sequence(p);
      if (flags & dgram::UNRELIABLE) {
        if (measuring) updates_received++;
      } else if (flags & dgram::ACK) {
        if (awaiting_ack && sequence == send_sequence) {
          awaiting_ack = false;
          send_sequence++;
        }
      } else if (flags & dgram::DATA) {
        peer.SendTo(server_ip, port, dgram::Packet(dgram::ACK, sequence));
        if (sequence != receive_sequence) continue;
        receive_sequence++;
        bytes data = dgram::Data(p);
        message.insert(message.end(), data.begin(), data.end());
        if (flags & dgram::EOM) {
          Signon(message);
          message.clear();
        }
      }
    }
  }

  void Move(int frame) {
    if (stage < 3 || awaiting_ack || !commands.empty()) return;
    uint8_t storage[64];
    sizebuf buf{0, 0, storage, sizeof storage, 0};
    move_record move{float(frame) * float(kFrameSeconds), {0, float(frame % 360), 0}, 200, 0, 0, 0, 0};
    Proto_WriteMove(&buf, 666, move);
    peer.SendTo(server_ip, port,
                dgram::Packet(dgram::UNRELIABLE, unreliable_sequence++, bytes(storage, storage + buf.used)));
    if (measuring) moves_sent++;
  }
};

// The server keeps one connection per host, so each client is a loopback
// host of its own: 127.201.N.10 onwards, N from the process id.
std::string ClientAddress(int i) {
  return "127.201." + std::to_string(getpid() % 250) + "." + std::to_string(10 + i);
}

void RunClients(const std::string &server_ip) {
  PinTo(1);
  std::vector<Client *> clients;
  for (int i = 0; i < kClients; i++) clients.push_back(new Client(ClientAddress(i), server_ip));
  auto last_connect = clock_type::now() - std::chrono::seconds(1);
  int seen = server_frame;
  while (!stop) {
    if (clock_type::now() - last_connect > std::chrono::milliseconds(500)) {
      for (Client *c : clients)
        if (!c->port) c->Connect();
      last_connect = clock_type::now();
    }
    for (Client *c : clients) {
      c->Receive();
      c->Pump();
    }
    int frame = server_frame;
    if (frame != seen) {
      seen = frame;
      for (Client *c : clients) c->Move(frame);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (Client *c : clients) delete c;
}
}  // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (frames < 10) frames = 10;
  fs::path base = fs::temp_directory_path() / ("lan_server_" + std::to_string(getpid()));
  fs::create_directories(base);
  fs::copy(GAMEDATA_DIR, base / "kv1", fs::copy_options::recursive);
  std::string server_ip = LanAddress(2);
  WriteLanConfig(base, server_ip, server_ip);
  setenv("WATTCP_CFG", base.c_str(), 1);
  setenv("STANDIN_IPX", "0", 1);
  PinTo(0);

  static std::vector<uint8_t> heap(64 << 20);
  std::string base_text = base.string();
  const char *args[] = {"brdos", "-dedicated", "16", "+map", "start"};
  COM_SetupArgs(5, args);
  sys_dedicated = 1;
  launch_parms parms{base_text.c_str(), nullptr, 5, args, heap.data(), int32_t(heap.size())};
  Host_Startup(&parms);

  std::thread clients(RunClients, server_ip);
  std::vector<double> times;
  auto next = clock_type::now();
  long updates_before = 0, moves_received_before = 0;
  bool all_on = false;
  int measured = 0;
  for (int frame = 0; measured < frames && frame < frames + 3000; frame++) {
    next += std::chrono::microseconds(int(kFrameSeconds * 1e6));
    std::this_thread::sleep_until(next);
    auto start = clock_type::now();
    Host_RunFrame(float(kFrameSeconds));
    auto end = clock_type::now();
    server_frame++;
    if (!all_on && signed_on == kClients && net_connected_clients == kClients) {
      all_on = true;
      updates_before = net_unreliable_sent;
      moves_received_before = net_unreliable_received;
      measuring = true;
      continue;
    }
    if (!all_on) continue;
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    measured++;
  }
  measuring = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop = true;
  clients.join();
  long updates_sent = net_unreliable_sent - updates_before;
  long moves_received = net_unreliable_received - moves_received_before;
  fs::remove_all(base);

  if (times.empty()) {
    std::printf("lan_server: only %d of %d clients signed on\n", signed_on.load(), kClients);
    return 1;
  }
  std::sort(times.begin(), times.end());
  double median = times[times.size() / 2];
  double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  long sent = moves_sent + updates_sent;
  long lost = std::max(0L, moves_sent - moves_received) + std::max(0L, updates_sent - long(updates_received));
  double loss = sent ? 100.0 * double(lost) / double(sent) : 0;
  std::printf("lan_server: %d clients %zu frames median %.0f us p99 %.0f us loss %.2f%% "
              "(median / bound %.0f us = %.2f)\n",
              kClients, times.size(), median, p99, loss, kBoundUs, median / kBoundUs);
  std::fflush(stdout);
  std::_Exit(0);
}
