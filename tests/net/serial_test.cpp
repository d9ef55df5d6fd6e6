// The serial net driver against a raw peer on COM1: frames byte for byte,
// the handshake, sequences, malformed input, large messages on a paced
// line and the search entry.
#include <thread>

#include "net/serial_env.h"

namespace {
// Copies the bytes out of the shared net_message, whose contents the next received message
// replaces.
bytes Received() { return {net_message.bytes, net_message.bytes + net_message.used}; }

// The buffer points into the storage, so storage must be declared, and thus constructed, first,
// and a copied Message would still point at the original's bytes. An empty message gets one byte
// of storage with a used count of 0, so the pointer stays valid.
struct Message {
  bytes storage;
  sizebuf buf;
  explicit Message(const bytes &b)
      : storage(b.empty() ? bytes(1) : b),
        buf{0, 0, storage.data(), int32_t(storage.size()), int32_t(b.size())} {}
};

// The factor 13 alone would repeat every 256 bytes; adding i >> 8 shifts each block by one, so
// byte 0 is 0 and byte 256 is 1. A block lost or moved by 256 bytes therefore shows.
bytes Pattern(size_t n) {
  bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 13 + (i >> 8));
  return b;
}
}  // namespace

TEST(SerialFrames, EncoderMatchesTheWireExamples) {
  bytes request{1, 'B', 'R', 'E', 'L', 'K', 0}, accept{0x81}, e0{0xE0, 0x41}, one{0x07},
      b42{0x42};
  // A sequence of -1 leaves that byte out, and acknowledgements carry no length. The length, high
  // byte first, counts data before escaping: E0 41 has length 2 though E0 is doubled on the wire.
  // The checksum is escaped too, as the last row shows, where E0 EA becomes E0 E0 EA. E0 19 ends
  // the frame.
  struct row {
    bytes frame, wire;
  } rows[] = {
      {Frame(0x83, -1, &request),
       {0x83, 0, 7, 1, 'B', 'R', 'E', 'L', 'K', 0, 0x10, 0x79, 0xE0, 0x19}},
      {Frame(0x03, -1, &accept), {0x03, 0, 1, 0x81, 0xAD, 0x84, 0xE0, 0x19}},
      {Frame(0x01, 0, &e0), {0x01, 0, 0, 2, 0xE0, 0xE0, 0x41, 0x6D, 0x87, 0xE0, 0x19}},
      {Frame(0x84, 0, nullptr), {0x84, 0, 0xCA, 0x53, 0xE0, 0x19}},
      {Frame(0x82, 5, &one), {0x82, 5, 0, 1, 7, 0x88, 0xCC, 0xE0, 0x19}},
      {Frame(0x01, 0, &b42), {0x01, 0, 0, 1, 0x42, 0xE0, 0xE0, 0xEA, 0xE0, 0x19}},
  };
  for (const row &r : rows) EXPECT_EQ(r.wire, r.frame);
}

TEST_F(SerialTest, ServerSideFramesOnTheWire) {
  EnableDirect();
  static const bytes request{1, 'B', 'R', 'E', 'L', 'K', 0};
  peer.Send(Frame(0x83, -1, &request));
  peer.Take();
  net_driver_index = 2;
  bsocket *sock = serial_driver.CheckIncoming();
  ASSERT_NE(nullptr, sock);
  EXPECT_STREQ("COM1", sock->address_text);
  EXPECT_EQ((bytes{0x03, 0, 1, 0x81, 0xAD, 0x84, 0xE0, 0x19}), peer.Take());

  Message m({0xE0, 0x41});
  EXPECT_EQ(1, NET_SendMessage(sock, &m.buf));
  EXPECT_EQ((bytes{0x01, 0, 0, 2, 0xE0, 0xE0, 0x41, 0x6D, 0x87, 0xE0, 0x19}), peer.Take());
  // A reliable message is outstanding, so no other may be sent. The acknowledgement is handled
  // inside NET_GetMessage, which returns 0 because it brings no message.
  EXPECT_EQ(0, NET_ReadyToSend(sock));
  peer.Send(Frame(0x84, 0, nullptr));
  peer.Take();
  EXPECT_EQ(0, NET_GetMessage(sock));
  EXPECT_EQ(1, NET_ReadyToSend(sock));

  bytes u{0x07};
  // The first unreliable frame carries 5 and not 0. The gap is accepted, and the next number
  // expected becomes 5 + 1 = 6.
  peer.Send(Frame(0x82, 5, &u));
  peer.Take();
  EXPECT_EQ(2, NET_GetMessage(sock));
  EXPECT_EQ(u, Received());
  EXPECT_EQ(6u, sock->unreliable_receive_sequence);
  NET_CloseConnection(sock);
}

TEST_F(SerialTest, ReliableSequencesWrapAndRepeatsAreAcknowledgedAndDropped) {
  EnableDirect();
  bsocket *sock = AcceptClient();
  ASSERT_NE(nullptr, sock);
  bytes full_of_escapes(3000, 0xE0);
  // 258 rounds take the sequence byte past its wrap: rounds 256 and 257 are sent as 0 and 1. The
  // third data byte, n >> 8, tells them from the first two.
  for (int n = 0; n < 258; n++) {
    // Round 7 is the worst case for escaping: 3000 bytes of E0 become 6000 on the wire.
    bytes data = n == 7 ? full_of_escapes : bytes{uint8_t(n), 0xE0, uint8_t(n >> 8)};
    peer.Send(Frame(0x81, n & 0xFF, &data));
    peer.Take();
    ASSERT_EQ(1, NET_GetMessage(sock)) << n;
    ASSERT_EQ(data, Received()) << n;
    ASSERT_EQ(Frame(0x04, n & 0xFF, nullptr), peer.Take()) << n;
  }
  // The last frame again, as after a lost acknowledgement.
  bytes last{1, 0xE0, 1};
  // The receiver now expects 2, so sequence 1 is a repeat. It must not be delivered again, yet it
  // must be acknowledged, or a sender that lost the first acknowledgement would go on repeating
  // it.
  peer.Send(Frame(0x81, 257 & 0xFF, &last));
  peer.Take();
  EXPECT_EQ(0, NET_GetMessage(sock));
  EXPECT_EQ(Frame(0x04, 1, nullptr), peer.Take());
  NET_CloseConnection(sock);
}

TEST_F(SerialTest, MalformedFramesAreDroppedAndTheNextOneIsRead) {
  EnableDirect();
  bsocket *sock = AcceptClient();
  ASSERT_NE(nullptr, sock);
  Cvar_Assign("developer", "8");
  bytes data{1, 2, 3};
  bytes bad_crc = Frame(0x82, 0, &data);
  // Third from the end is the low checksum byte, just ahead of the E0 19 marker, so the framing
  // stays intact and only the checksum is wrong.
  bad_crc[bad_crc.size() - 3] ^= 1;
  bytes long_reliable{0x81, 0, 0xFA, 0x01};  // 64001
  bytes extra = Frame(0x82, 0, &data);
  // The stray byte goes between the checksum and the end marker.
  extra.insert(extra.end() - 2, 0x55);
  struct row {
    bytes wire;
    const char *text;
  } rows[] = {
      {bad_crc, "Serial: Bad crc"},
      {{0x82, 0, 0xE0, 0x41, 0xE0, 0x19}, "Serial: Bad escape sequence"},
      {long_reliable, "Serial: bad reliable message length 64001"},
      {{0x82, 0, 0x7D, 0x01}, "Serial: bad unreliable message length 32001"},
      {extra, "Serial: Bad message format"},
      {Frame(0x02, 0, &data), "Serial: server got own message"},
      {{0x82, 0, 0, 4, 1, 0xE0, 0x19}, "Serial: premature EOM"},
  };
  // The bad frames use sequence 0 and the good ones count from 1, so each good frame is newer than
  // everything before it. Its first data byte repeats the number, which shows that the right frame
  // came through.
  int seq = 1;
  for (const row &r : rows) {
    ConsoleCapture console;
    bytes good{uint8_t(seq), 9, 9};
    bytes wire = r.wire;
    // A frame cut short ends at the next end marker; the good one follows.
    if (wire.size() < 2 || wire[wire.size() - 2] != 0xE0 || wire.back() != 0x19) {
      wire.push_back(0xE0);
      wire.push_back(0x19);
    }
    bytes next = Frame(0x82, seq++, &good);
    wire.insert(wire.end(), next.begin(), next.end());
    peer.Send(wire);
    peer.Take();
    // Both frames arrive together, and a single call has to skip the bad one and return the good
    // one behind it.
    EXPECT_EQ(2, NET_GetMessage(sock)) << r.text;
    EXPECT_EQ(good, Received()) << r.text;
    EXPECT_NE(std::string::npos, console.Text().find(r.text)) << console.Text();
  }
  NET_CloseConnection(sock);
}

TEST_F(SerialTest, AFloodHitsTheReceiveBufferLimitWithoutOverrun) {
  EnableDirect();
  bsocket *sock = AcceptClient();
  ASSERT_NE(nullptr, sock);
  Cvar_Assign("developer", "8");
  ConsoleCapture console;
  bytes data = Pattern(200);
  bytes chunk;
  // Each frame is 4 bytes of header, 200 of data, 2 of checksum and 2 of end marker, 208 before
  // escaping, so twenty make a little over 4 KB.
  for (int i = 0; i < 20; i++) {
    bytes f = Frame(0x82, i, &data);
    chunk.insert(chunk.end(), f.begin(), f.end());
  }
  // 400 frames in 4 KB pieces, one message taken after each piece.
  for (int piece = 0; piece < 20; piece++) {
    // Twenty frames go in for each one taken out, so the backlog grows until the driver's own
    // limit has to act. The ring below it must not report an overrun.
    peer.Send(chunk);
    peer.Take();
    EXPECT_EQ(2, NET_GetMessage(sock));
    EXPECT_EQ(data, Received());
  }
  EXPECT_NE(std::string::npos, console.Text().find("Serial hit receive buffer limit"));
  EXPECT_EQ(std::string::npos, console.Text().find("overrun"));
  NET_CloseConnection(sock);
}

TEST_F(SerialTest, ALargeReliableMessageCrossesAPacedLineOnce) {
  Plat_OverrideSetting("CLOCK_STEP", "0");
  Plat_OverrideSetting("COM1_PACE", "1");
  EnableDirect();
  bsocket *sock = AcceptClient();
  ASSERT_NE(nullptr, sock);

  bytes big = Pattern(40000);
  Message m(big);
  // Returns 1 at once, long before the paced line has carried the message; the loop below does the
  // sending.
  EXPECT_EQ(1, NET_SendMessage(sock, &m.buf));
  // An unreliable message posted behind it is dropped, and reported sent.
  Message u({1, 2, 3});
  EXPECT_EQ(1, NET_PostUnreliable(sock, &u.buf));

  bytes wire;
  double start = Sys_Seconds();
  while (Sys_Seconds() - start < 12.0) {
    Advance(0.01);
    // Called for the work it does on the line; the result is not needed, as the peer sends nothing
    // yet.
    NET_GetMessage(sock);
    bytes got = peer.Take(0);
    wire.insert(wire.end(), got.begin(), got.end());
  }
  // The rest of the accept comes first.  At 57600 baud the 40 KB frame
  // needs about 7 s; a copy follows only once it has left the queue and a
  // second has passed, so by 12 s at most the start of one more is out.
  std::vector<bytes> frames = Unframe(wire);
  ASSERT_GE(frames.size(), 2u);
  // Only the tail is compared, as the start of the accept may already have been read. It is the
  // body 81h and its checksum, with the end marker removed.
  EXPECT_EQ((bytes{0x81, 0xAD, 0x84}), bytes(frames[0].end() - 3, frames[0].end()));
  // The length is 40000 = 9C40h, sent as 9C 40.
  bytes want{0x01, 0x00, uint8_t(big.size() >> 8), uint8_t(big.size())};
  want.insert(want.end(), big.begin(), big.end());
  // The checksum covers type, sequence, length and data as they are before escaping, so it is
  // computed before its own two bytes are appended.
  uint16_t crc = CRC16_OfBlock(want.data(), int(want.size()));
  want.push_back(uint8_t(crc >> 8));
  want.push_back(uint8_t(crc));
  EXPECT_EQ(want, frames[1]);
  EXPECT_EQ(2u, frames.size());
  // At ten bits a byte, 57600 baud carries at most 5760 * 12 = 69120 bytes in the time. More than
  // 60000 is also more than one copy, so the second was under way.
  EXPECT_GT(wire.size(), 60000u);  // the line was busy, not stalled

  // The acknowledgement must free the sender even though a repeat is partly sent.
  peer.Send(Frame(0x84, 0, nullptr));
  peer.Take();
  NET_GetMessage(sock);
  EXPECT_EQ(1, NET_ReadyToSend(sock));
  NET_CloseConnection(sock);
}

TEST_F(SerialTest, SearchListsADirectPortOnce) {
  // The driver is called directly, so its index is set by hand; the entry found below records it.
  net_driver_index = 2;
  serial_driver.SearchServers(1);
  EXPECT_EQ(0, found_server_count);  // not enabled
  EnableDirect();
  serial_driver.SearchServers(1);
  // Searching again, with the other argument, must not add a second entry for the same port.
  serial_driver.SearchServers(0);
  ASSERT_EQ(1, found_server_count);
  EXPECT_STREQ("COM1", found_servers[0].name);
  EXPECT_STREQ("#", found_servers[0].connect_name);
  EXPECT_EQ(2, found_servers[0].driver);
  found_server_count = 0;
  Run("com1 disable\ncom1 modem\n");
  serial_driver.SearchServers(1);
  EXPECT_EQ(0, found_server_count);
}

// The client's side needs the peer to answer while Serial_Connect waits,
// on the host's clock.
class SerialClientTest : public SerialTest {
  bool HandClock() const override { return false; }
};

TEST_F(SerialClientTest, ConnectHandshakeAndClientFrames) {
  net_driver_index = 2;
  EXPECT_EQ(nullptr, serial_driver.Connect("192.168.0.1"));
  EnableDirect();
  bytes request_seen;
  std::thread answer([&] {
    uint8_t buffer[64];
    // The request may arrive in pieces, so they are gathered until the 14 bytes of the connect
    // frame are there. A closed or failed socket ends the thread without an answer.
    for (;;) {
      ssize_t n = recv(peer.fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request_seen.insert(request_seen.end(), buffer, buffer + n);
      if (request_seen.size() >= 14) break;
    }
    static const bytes accept{0x81};
    peer.Send(Frame(0x03, -1, &accept));
  });
  ConsoleCapture console;
  bsocket *sock = serial_driver.Connect("#COM");
  // The join must come before request_seen is read, since the thread fills it. Just the first 14
  // bytes are compared, as the last read may have brought more.
  answer.join();
  ASSERT_NE(nullptr, sock);
  EXPECT_EQ((bytes{0x83, 0, 7, 1, 'B', 'R', 'E', 'L', 'K', 0, 0x10, 0x79, 0xE0, 0x19}),
            bytes(request_seen.begin(), request_seen.begin() + 14));
  EXPECT_NE(std::string::npos, console.Text().find("Connection accepted"));
  EXPECT_STREQ("COM1", sock->address_text);

  bytes e0{0xE0, 0x41};
  peer.Send(Frame(0x01, 0, &e0));
  bytes own{5};
  Cvar_Assign("developer", "8");
  ConsoleCapture echo;
  // Type 82h has the client's top bit set, so a client must refuse it. The reliable frame ahead of
  // it is still delivered, and it alone is acknowledged.
  peer.Send(Frame(0x82, 0, &own));  // a frame as the client sends it
  peer.Take();
  EXPECT_EQ(1, serial_driver.GetMessage(sock));
  EXPECT_EQ(e0, Received());
  EXPECT_EQ(0, serial_driver.GetMessage(sock));
  EXPECT_NE(std::string::npos, echo.Text().find("Serial: client got own message"));
  EXPECT_EQ((bytes{0x84, 0, 0xCA, 0x53, 0xE0, 0x19}), peer.Take());

  // Sequence 5 with data 07h gives the same bytes as the fifth row of the encoder examples.
  sock->unreliable_send_sequence = 5;
  Message u({0x07});
  EXPECT_EQ(1, serial_driver.PostUnreliable(sock, &u.buf));
  EXPECT_EQ((bytes{0x82, 5, 0, 1, 7, 0x88, 0xCC, 0xE0, 0x19}), peer.Take());
  NET_CloseConnection(sock);
}
