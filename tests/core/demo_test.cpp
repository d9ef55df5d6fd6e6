// Demo files: the forced-track line and the records, read back as written
// and refused or ended when damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/demo.h"
#include "core/msg.h"

namespace {

// A stream holding bytes, read as a demo of that length.
struct DemoFile {
  FILE *file = std::tmpfile();
  explicit DemoFile(const std::string &bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    reader = {file, static_cast<int64_t>(bytes.size())};
  }
  ~DemoFile() { std::fclose(file); }
  demo_reader reader;
};

std::string Record(int32_t length, const std::string &body) {
  std::string out(16, '\0');
  std::memcpy(out.data(), &length, 4);
  float angles[3] = {10, -20, 0.5f};
  std::memcpy(out.data() + 4, angles, 12);
  return out + body;
}

TEST(DemoFile, TrackLine) {
  struct {
    std::string line;
    bool ok;
    int32_t track;
  } cases[] = {
      {"-1\n", true, -1},
      {"1-2\n", true, -12},
      {"12x\n", true, 192},
      {"3\nrest", true, 3},
      {"\n", true, 0},
      {"999999999999\n", true, static_cast<int32_t>(999999999999LL)},
      {"1234567890123\n", false, 0},
      {"", false, 0},
      {"-1", false, 0},
  };
  for (auto &c : cases) {
    DemoFile demo(c.line);
    int32_t track = 99;
    EXPECT_EQ(c.ok, CL_ReadDemoTrack(&demo.reader, &track)) << c.line;
    if (c.ok) {
      EXPECT_EQ(c.track, track) << c.line;
    }
  }
}

TEST(DemoFile, RecordsReadBackAsWritten) {
  uint8_t bytes[DEMO_MAX_MESSAGE], read_bytes[DEMO_MAX_MESSAGE];
  sizebuf out{0, 0, bytes, DEMO_MAX_MESSAGE, 0}, in{0, 0, read_bytes, DEMO_MAX_MESSAGE, 0};
  FILE *f = std::tmpfile();
  std::fputs("-1\n", f);
  const float angles[2][3] = {{1, 2, 3}, {-45.5f, 180, 0}};
  MSG_PutByte(&out, 7);
  MSG_PutFloat(&out, 1.5f);
  CL_WriteDemoRecord(f, &out, angles[0]);
  SZ_Reset(&out);
  std::memset(bytes, 0xAB, DEMO_MAX_MESSAGE);
  out.used = DEMO_MAX_MESSAGE;
  CL_WriteDemoRecord(f, &out, angles[1]);
  long size = std::ftell(f);
  std::rewind(f);

  demo_reader demo{f, size};
  int32_t track;
  ASSERT_TRUE(CL_ReadDemoTrack(&demo, &track));
  EXPECT_EQ(-1, track);
  float got[3];
  ASSERT_EQ(1, CL_ReadDemoRecord(&demo, &in, got));
  EXPECT_EQ(5, in.used);
  EXPECT_EQ(7, read_bytes[0]);
  EXPECT_EQ(std::vector<float>(angles[0], angles[0] + 3), std::vector<float>(got, got + 3));
  ASSERT_EQ(1, CL_ReadDemoRecord(&demo, &in, got));
  EXPECT_EQ(DEMO_MAX_MESSAGE, in.used);
  EXPECT_EQ(0, std::memcmp(bytes, read_bytes, DEMO_MAX_MESSAGE));
  EXPECT_EQ(-45.5f, got[0]);
  EXPECT_EQ(0, CL_ReadDemoRecord(&demo, &in, got));  // the end
  std::fclose(f);
}

TEST(DemoFile, DamagedRecordsAreRefusedOrEndTheDemo) {
  uint8_t bytes[DEMO_MAX_MESSAGE];
  struct {
    const char *what;
    std::string file;
    int64_t readable;  // -1: the whole file
    int result;
  } cases[] = {
      {"too long", Record(70000, "x"), -1, -1},
      {"negative", Record(-5, "x"), -1, -1},
      {"short body", Record(10, "abc"), -1, 0},
      {"short head", Record(1, "x").substr(0, 9), -1, 0},
      {"ends with its pack entry", Record(3, "abcdef"), 18, 0},
      {"empty message", Record(0, ""), -1, 1},
  };
  for (auto &c : cases) {
    DemoFile demo(c.file);
    if (c.readable >= 0) demo.reader.remaining = c.readable;
    sizebuf in{0, 0, bytes, DEMO_MAX_MESSAGE, 0};
    float angles[3];
    EXPECT_EQ(c.result, CL_ReadDemoRecord(&demo.reader, &in, angles)) << c.what;
  }
  // A record longer than the buffer it goes to.
  DemoFile demo(Record(300, std::string(300, 'x')));
  sizebuf small{0, 0, bytes, 256, 0};
  float angles[3];
  EXPECT_EQ(-1, CL_ReadDemoRecord(&demo.reader, &small, angles));
}

}  // namespace
