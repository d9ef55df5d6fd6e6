/*
 * Checks the message writers and readers and the sizebuf they are built on. A test writes through
 * the MSG_Put calls into a Message's own buffer, then Receive copies the written bytes and points
 * the global net_message at the copy. The MSG_Get calls read from there and share two globals,
 * msg_getpos for the position and msg_getbad for failure. The SizeBuf tests work on the buffer
 * directly and cover its creation, its overflow rules and the joining of text.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/msg.h"
#include "core/zone.h"
#include "core_env.h"
#include "support/traps.h"

namespace {

// A writer's buffer over a vector, and net_message pointed at exactly the
// bytes to read (so a read past them is an out-of-bounds access for ASan).
struct Message {
  std::vector<uint8_t> storage = std::vector<uint8_t>(8192);
  // The buffer points into storage, which must stay declared above it so that it is built first. A
  // copied Message would still write into the storage of the original.
  sizebuf buf{0, 0, storage.data(), static_cast<int32_t>(storage.size()), 0};
  std::vector<uint8_t> received;

  std::vector<uint8_t> Written() const { return {buf.bytes, buf.bytes + buf.used}; }
  void Receive() { Receive(Written()); }
  void Receive(std::vector<uint8_t> bytes) {
    received = std::move(bytes);
    // net_message keeps a bare pointer into received, so the Message has to outlive the reads.
    // Capacity and used size are both the exact length.
    net_message = {0, 0, received.data(), static_cast<int32_t>(received.size()),
                   static_cast<int32_t>(received.size())};
    // Puts the reader back at the first byte; a position left from an earlier message would
    // otherwise carry over.
    MSG_BeginGet();
  }
};

TEST(Msg, WritersEncodeLittleEndian) {
  // Coordinates are sent in eighths, rounded to nearest with halves away from zero: 1.0625 is 8.5
  // eighths and becomes 9, while 0.06 is 0.48 and becomes 0. Byte angles count 256 steps to the
  // circle, so -90 is -64, stored as 192. Integers too wide for their field keep the low bits.
  struct {
    void (*put)(sizebuf *);
    std::vector<uint8_t> bytes;
  } cases[] = {
      {[](sizebuf *b) { MSG_PutChar(b, -2); }, {0xFE}},
      {[](sizebuf *b) { MSG_PutByte(b, 0x1FF); }, {0xFF}},
      {[](sizebuf *b) { MSG_PutShort(b, -2); }, {0xFE, 0xFF}},
      {[](sizebuf *b) { MSG_PutShort(b, 0x12345); }, {0x45, 0x23}},
      {[](sizebuf *b) { MSG_PutLong(b, 0x01020304); }, {4, 3, 2, 1}},
      {[](sizebuf *b) { MSG_PutFloat(b, 1.0f); }, {0, 0, 0x80, 0x3F}},
      {[](sizebuf *b) { MSG_PutString(b, "ab"); }, {'a', 'b', 0}},
      {[](sizebuf *b) { MSG_PutString(b, nullptr); }, {0}},
      {[](sizebuf *b) { MSG_PutCoord(b, 1.0625f); }, {9, 0}},
      {[](sizebuf *b) { MSG_PutCoord(b, -1.0625f); }, {0xF7, 0xFF}},
      {[](sizebuf *b) { MSG_PutCoord(b, 0.06f); }, {0, 0}},
      {[](sizebuf *b) { MSG_PutCoord(b, -0.06f); }, {0, 0}},
      {[](sizebuf *b) { MSG_PutAngle(b, 360); }, {0}},
      {[](sizebuf *b) { MSG_PutAngle(b, 359); }, {255}},
      {[](sizebuf *b) { MSG_PutAngle(b, -90); }, {192}},
      {[](sizebuf *b) { MSG_PutAngle16(b, 90); }, {0x00, 0x40}},
      // Corrupt values from the bytecode have a defined encoding.
      {[](sizebuf *b) { MSG_PutCoord(b, NAN); }, {0, 0}},
      {[](sizebuf *b) { MSG_PutAngle(b, 1e30f); }, {0}},
      {[](sizebuf *b) { MSG_PutAngle16(b, -INFINITY); }, {0, 0}},
  };
  for (auto &c : cases) {
    Message m;
    c.put(&m.buf);
    EXPECT_EQ(c.bytes, m.Written()) << &c - cases;
  }
}

TEST(Msg, ReadersDecodeWhatWritersWrote) {
  Message m;
  MSG_PutChar(&m.buf, -100);
  MSG_PutByte(&m.buf, 200);
  MSG_PutShort(&m.buf, -30000);
  MSG_PutLong(&m.buf, -123456789);
  MSG_PutFloat(&m.buf, -2.5f);
  MSG_PutString(&m.buf, "hello\xff world");
  // The two ends of a signed short in eighths: -32768 / 8 and 32767 / 8.
  MSG_PutCoord(&m.buf, -4096.0f);
  MSG_PutCoord(&m.buf, 4095.875f);
  MSG_PutAngle(&m.buf, 90);
  MSG_PutAngle(&m.buf, 270);
  MSG_PutAngle16(&m.buf, 90);
  MSG_PutCoord24(&m.buf, 12.5f);
  MSG_PutCoord24(&m.buf, -12.5f);
  m.Receive();
  // The stream holds no type marks, so the reads must follow the order of the writes above
  // exactly.
  EXPECT_EQ(-100, MSG_GetChar());
  EXPECT_EQ(200, MSG_GetByte());
  EXPECT_EQ(-30000, MSG_GetShort());
  EXPECT_EQ(-123456789, MSG_GetLong());
  EXPECT_EQ(-2.5f, MSG_GetFloat());
  EXPECT_STREQ("hello\xff world", MSG_GetString());  // FFh is a character
  EXPECT_EQ(-4096.0f, MSG_GetCoord());
  EXPECT_EQ(4095.875f, MSG_GetCoord());
  EXPECT_EQ(90.0f, MSG_GetAngle());
  EXPECT_EQ(-90.0f, MSG_GetAngle());  // angles read back in -180..180
  EXPECT_EQ(90.0f, MSG_GetAngle16());
  EXPECT_NEAR(12.5f, MSG_GetCoord24(), 1.0 / 255);
  EXPECT_NEAR(-12.5f, MSG_GetCoord24(), 1.0 / 255);
  EXPECT_EQ(0, msg_getbad);
  EXPECT_EQ(static_cast<int>(m.received.size()), msg_getpos);
}

TEST(Msg, ShortReadsFailWithoutMoving) {
  struct {
    const char *name;
    // A failed read yields a raw -1, scaled like a real value: -1 / 8 for a coordinate and -360 /
    // 256 for a byte angle.
    float (*read)();
    float failed;
    int size;
  } cases[] = {
      {"char", [] { return float(MSG_GetChar()); }, -1, 1},
      {"byte", [] { return float(MSG_GetByte()); }, -1, 1},
      {"short", [] { return float(MSG_GetShort()); }, -1, 2},
      {"long", [] { return float(MSG_GetLong()); }, -1, 4},
      {"float", MSG_GetFloat, -1, 4},
      {"coord", MSG_GetCoord, -0.125f, 2},
      {"angle", MSG_GetAngle, -1.40625f, 1},
      {"angle16", MSG_GetAngle16, -0.0054931640625f, 2},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (int left = 0; left < c.size; left++) {
      Message m;
      // One byte is for the read that moves the start, and left bytes remain, fewer than the case
      // needs. 0x7F keeps a real read from looking like the failure value -1.
      m.Receive(std::vector<uint8_t>(left + 1, 0x7F));
      MSG_GetByte();  // the reader starts one byte in
      EXPECT_EQ(c.failed, c.read());
      EXPECT_EQ(1, msg_getbad);
      EXPECT_EQ(1, msg_getpos);
      if (left) {
        EXPECT_EQ(0x7F, MSG_GetByte());  // the bytes left are still there
      }
    }
  }
  // A position set outside the message by a caller is a failed read too.
  Message m;
  m.Receive({1, 2, 3, 4});
  // Before the start, past the end, and a position where adding the 4 bytes to read would overflow
  // an int.
  for (int pos : {-1, 5, INT32_MAX}) {
    msg_getpos = pos;
    // Cleared by hand, or the failure of the previous position would satisfy the check below.
    msg_getbad = 0;
    EXPECT_EQ(-1, MSG_GetLong());
    EXPECT_EQ(1, msg_getbad);
  }
}

TEST(Msg, StringsStopAtTheLimitNulOrEnd) {
  Message m;
  std::string text(3000, 'x');
  // The y is the first character past the 2047 that one read returns, so the next read must begin
  // with it and nothing may be lost between the two.
  text[2047] = 'y';
  MSG_PutString(&m.buf, text.c_str());
  MSG_PutByte(&m.buf, 42);
  m.Receive();
  EXPECT_EQ(std::string(2047, 'x'), MSG_GetString());
  EXPECT_EQ("y" + std::string(952, 'x'), MSG_GetString());
  EXPECT_EQ(42, MSG_GetByte());
  EXPECT_EQ(0, msg_getbad);

  // An unterminated string ends with the message and marks the read bad.
  m.Receive({'a', 'b'});
  EXPECT_STREQ("ab", MSG_GetString());
  EXPECT_EQ(1, msg_getbad);
  EXPECT_STREQ("", MSG_GetString());
}

TEST(SizeBuf, CreateTakesAtLeast256BytesFromTheHunk) {
  FreshMemory(2 << 20);
  struct { int asked, capacity; } cases[] = {{100, 256}, {256, 256}, {1000, 1000}};
  for (auto &c : cases) {
    // Both flags start at 1 and the used size at 77 to show that creation resets the size but
    // leaves the flags alone.
    sizebuf b{1, 1, nullptr, 0, 77};
    int mark = Hunk_TakeLowMark();
    SZ_Create(&b, c.asked);
    EXPECT_EQ(c.capacity, b.capacity);
    EXPECT_EQ(0, b.used);
    EXPECT_EQ(1, b.allowoverflow);
    EXPECT_EQ(1, b.hadoverflow);
    EXPECT_STREQ("sizebuf", (reinterpret_cast<hunk_header *>(b.bytes) - 1)->name);
    EXPECT_GE(Hunk_TakeLowMark() - mark, c.capacity);
  }
}

TEST(SizeBuf, OverflowRules) {
  uint8_t bytes[8];
  sizebuf b{0, 0, bytes, 8, 6};
  EXPECT_FATAL(SZ_GetSpace(&b, 3), "SZ_GetSpace: overflow without allowoverflow set");
  EXPECT_FATAL(SZ_GetSpace(&b, -1), "SZ_GetSpace: bad length -1");
  b.allowoverflow = 1;
  EXPECT_FATAL(SZ_GetSpace(&b, 9), "SZ_GetSpace: 9 is > full buffer size");
  EXPECT_FATAL(SZ_GetSpace(&b, INT32_MAX), "SZ_GetSpace: 2147483647 is > full buffer size");
  EXPECT_EQ(0, b.hadoverflow);
  EXPECT_EQ(bytes + 6, SZ_GetSpace(&b, 2));  // exactly full is no overflow
  EXPECT_EQ(0, b.hadoverflow);
  // The buffer is full at 8 bytes, so three more empty it, set hadoverflow and land at its start.
  // The reset below clears the size but not that flag.
  SZ_Append(&b, "xyz", 3);
  EXPECT_EQ(1, b.hadoverflow);
  EXPECT_EQ(3, b.used);
  EXPECT_EQ(0, std::memcmp(bytes, "xyz", 3));
  SZ_Reset(&b);
  EXPECT_EQ(0, b.used);
  EXPECT_EQ(1, b.hadoverflow);
}

TEST(SizeBuf, AppendTextKeepsOneString) {
  Message m;
  SZ_AppendText(&m.buf, "ab");
  SZ_AppendText(&m.buf, "cd");
  // The second text overwrites the first one's NUL: 3 bytes, less 1, plus 3 make 5.
  EXPECT_EQ(5, m.buf.used);
  EXPECT_STREQ("abcd", reinterpret_cast<char *>(m.buf.bytes));

  // Joining text that overflows starts the buffer afresh, inside it.
  uint8_t bytes[6];
  sizebuf b{1, 0, bytes, 6, 0};
  SZ_AppendText(&b, "abcd");
  // Five of six bytes are used, so the joined text does not fit. After the restart there is no old
  // NUL to step back over, and the text must begin at byte 0.
  SZ_AppendText(&b, "efgh");
  EXPECT_EQ(1, b.hadoverflow);
  EXPECT_EQ(5, b.used);
  EXPECT_STREQ("efgh", reinterpret_cast<char *>(bytes));
  // A buffer not ending in a NUL gets the text appended after its bytes.
  sizebuf raw{0, 0, m.storage.data(), 64, 0};
  MSG_PutByte(&raw, 'z');
  SZ_AppendText(&raw, "ab");
  EXPECT_EQ(4, raw.used);
  EXPECT_STREQ("zab", reinterpret_cast<char *>(raw.bytes));
}

}  // namespace
