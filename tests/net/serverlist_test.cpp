// Server-list containers and server records: the array and table, key
// look-ups, reply parsing and ordering.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core_env.h"
#include "net/serverlist.h"
#include "support/traps.h"

namespace {

// Compares instead of subtracting, since a difference of two ints can overflow. The result is -1,
// 0 or 1.
int CompareInts(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return x < y ? -1 : x > y;
}

// Counts the calls of CountFree. It is shared at file level because the callback receives nothing
// but the element, so a test that uses it must reset it first.
int freed;
void CountFree(void *) { freed++; }

// The server-info reply of the byte fixtures.
const std::vector<uint8_t> kReply = {0x80, 0x00, 0x00, 0x29, 0x83, '1', '2', '7', '.', '0', '.', '0', '.', '2',
                                     ':',  '2',  '6',  '0',  '0',  '0', 0,   'T', 'e', 's', 't', ' ', 'S', 'e',
                                     'r',  'v',  'e',  'r',  0,    'e', '1', 'm', '1', 0,   2,   8,   3};

// A reply of the same shape around the given texts, with a correct length.
std::vector<uint8_t> ReplyOf(const std::vector<std::string> &texts, std::vector<uint8_t> tail = {2, 8, 3}) {
  // Bytes 2 and 3 hold the total length, high byte first. They stay zero here and are filled in
  // once the texts and the tail are in place.
  std::vector<uint8_t> r = {0x80, 0x00, 0x00, 0x00, 0x83};
  for (const std::string &t : texts) {
    r.insert(r.end(), t.begin(), t.end());
    r.push_back(0);
  }
  r.insert(r.end(), tail.begin(), tail.end());
  r[2] = uint8_t(r.size() >> 8);
  r[3] = uint8_t(r.size());
  return r;
}

struct ServerRecord : ::testing::Test {
  listedserver *server = nullptr;
  void SetUp() override {
    StartCore();
    server = ServerRecordNew("127.0.0.2", 26000);
  }
  void TearDown() override { ServerRecordFree(server); }
  // Adds up the pairs in all buckets by reading the table directly, so a pair left behind by a
  // replacement would be counted although a look-up might not show it.
  int KeyCount() {
    int n = 0;
    for (int b = 0; b < server->keys->nbuckets; b++) n += ArrayCount(server->keys->buckets[b]);
    return n;
  }
};

}  // namespace

TEST(ItemArray, GrowsByItsStepAndKeepsOrder) {
  // A step of 0 gives room for 8, and the ninth push adds another 8.
  itemarray *a = ArrayNew(sizeof(int), 0, nullptr);
  EXPECT_EQ(8, a->capacity);
  for (int i = 0; i < 9; i++) ArrayPush(a, &i);
  EXPECT_EQ(16, a->capacity);
  int first = -1;
  // Inserting -1 at the front moves the rest up by one, so index i holds i - 1 and the value 7 is
  // found at index 8.
  ArrayInsertAt(a, &first, 0);
  ASSERT_EQ(10, ArrayCount(a));
  for (int i = 0; i < 10; i++) EXPECT_EQ(i - 1, *static_cast<int *>(ArrayNth(a, i)));
  int seven = 7;
  EXPECT_EQ(8, ArrayFind(a, &seven, CompareInts, 0, 0));
  EXPECT_EQ(8, ArrayFind(a, &seven, CompareInts, 0, 1));
  // The search starts at index 9, past the only match.
  EXPECT_EQ(-1, ArrayFind(a, &seven, CompareInts, 9, 0));
  ArrayFree(a);
}

TEST(ItemArray, OrderSortsWithTheComparison) {
  itemarray *a = ArrayNew(sizeof(int), 2, nullptr);
  // Sorted as text, 30 would come before 5, so the expected order depends on CompareInts being
  // used.
  for (int v : {30, 5, 9999}) ArrayPush(a, &v);
  ArrayOrder(a, CompareInts);
  EXPECT_EQ(5, *static_cast<int *>(ArrayNth(a, 0)));
  EXPECT_EQ(30, *static_cast<int *>(ArrayNth(a, 1)));
  EXPECT_EQ(9999, *static_cast<int *>(ArrayNth(a, 2)));
  ArrayFree(a);
}

TEST(ItemArray, MisuseIsFatal) {
  freed = 0;
  itemarray *a = ArrayNew(sizeof(int), 0, CountFree);
  int v = 1;
  ArrayPush(a, &v);
  // With one element, index 1 is already past the end for reading and replacing, while inserting
  // is tried at 2, beyond even an append. The array is used again afterwards, so these failed
  // calls must leave it intact.
  EXPECT_FATAL(ArrayNth(a, 1), "ArrayNth: bad index");
  EXPECT_FATAL(ArrayNth(a, -1), "ArrayNth: bad index");
  EXPECT_FATAL(ArrayInsertAt(a, &v, 2), "ArrayInsertAt: bad index");
  EXPECT_FATAL(ArrayReplaceAt(a, &v, 1), "ArrayReplaceAt: bad index");
  EXPECT_FATAL(ArrayNew(0, 0, nullptr), "ArrayNew: bad elemSize.");
  EXPECT_FATAL(ArrayFree(nullptr), "ArrayFree: array is NULL.");
  EXPECT_FATAL(TableNew(4, 4, nullptr, CompareInts, nullptr), "TableNew: hashFn is NULL.");
  EXPECT_FATAL(TableNew(4, 4, KeyValueHash, nullptr, nullptr), "TableNew: compFn is NULL.");
  EXPECT_FATAL(TableNew(4, 0, KeyValueHash, CompareInts, nullptr), "TableNew: bad nBuckets.");
  EXPECT_FATAL(TableFree(nullptr), "TableFree: table is NULL.");
  // Replacing frees the old element, and freeing the array releases the one that took its place,
  // which makes two.
  ArrayReplaceAt(a, &v, 0);
  EXPECT_EQ(1, freed);
  ArrayFree(a);
  EXPECT_EQ(2, freed);
}

TEST(KeyHash, PutsTheServerKeysInTheirBuckets) {
  struct {
    const char *key;
    int bucket;
  } cases[] = {{"ip", 1}, {"hostname", 15}, {"map", 6}, {"numplayers", 0}, {"maxclients", 8}, {"HostName", 15}};
  for (auto &c : cases) {
    // The value is null, so the bucket has to come from the key alone. The last case differs from
    // the second in letter case only and must share its bucket.
    keyvalue pair{const_cast<char *>(c.key), nullptr};
    EXPECT_EQ(c.bucket, KeyValueHash(&pair, 16)) << c.key;
  }
  // The whole hashes: 512355B1h and 98B71F4Fh are 1 and 15 modulo 16, and
  // modulo 2^31 - 1 tell them apart from any near miss.
  keyvalue ip{const_cast<char *>("ip"), nullptr}, host{const_cast<char *>("hostname"), nullptr};
  // 512355B1h is below the modulus and comes back unchanged. 98B71F4Fh gives 18B71F50h, which also
  // shows that the hash is reduced as an unsigned number, as a signed one would be negative.
  EXPECT_EQ(int(0x512355B1u % 0x7FFFFFFFu), KeyValueHash(&ip, 0x7FFFFFFF));
  EXPECT_EQ(int(0x98B71F4Fu % 0x7FFFFFFFu), KeyValueHash(&host, 0x7FFFFFFF));
}

TEST_F(ServerRecord, FetchesFieldsAndKeysIgnoringCase) {
  EXPECT_EQ(9999, ServerFetchPing(server));
  ServerStoreKey(server, "hostname", "first");
  ServerStoreKey(server, "HOSTNAME", "second");  // replaces; the old pair is freed
  EXPECT_EQ(1, KeyCount());
  EXPECT_STREQ("second", ServerFetchString(server, "HostName", "none"));
  // The address is a field of the record and not a stored pair, so it is found without having been
  // set as a key.
  EXPECT_STREQ("127.0.0.2", ServerFetchString(server, "hostaddr", "none"));
  EXPECT_STREQ("none", ServerFetchString(server, "map", "none"));
  server->ping = 42;
  EXPECT_EQ(42, ServerFetchInt(server, "ping", 0));
  EXPECT_EQ(-5, ServerFetchInt(server, "PING", -5));  // only "ping" is the field
  // The text is larger than an int can hold and must be clamped to the highest int, not wrapped.
  ServerStoreKey(server, "numplayers", "99999999999");
  EXPECT_EQ(0x7FFFFFFF, ServerFetchInt(server, "numplayers", 0));
}

TEST_F(ServerRecord, ParsesTheServerInfoReply) {
  ASSERT_EQ(1, ServerParseReply(server, kReply.data(), int(kReply.size())));
  EXPECT_STREQ("127.0.0.2:26000", ServerFetchString(server, "ip", ""));
  EXPECT_STREQ("Test Server", ServerFetchString(server, "hostname", ""));
  EXPECT_STREQ("e1m1", ServerFetchString(server, "map", ""));
  EXPECT_STREQ("2", ServerFetchString(server, "numplayers", ""));
  EXPECT_STREQ("8", ServerFetchString(server, "maxclients", ""));
  // The reply ends in three bytes, 2, 8 and 3. The first two become numplayers and maxclients, and
  // the third is not stored, which leaves five keys.
  EXPECT_EQ(5, KeyCount());
}

TEST_F(ServerRecord, KeepsEmptyAndBackslashTexts) {
  std::vector<uint8_t> r = ReplyOf({"1.2.3.4:5", "", "m"}, {0, 16, 3});
  ASSERT_EQ(1, ServerParseReply(server, r.data(), int(r.size())));
  EXPECT_EQ(5, KeyCount());
  // The default differs from the stored text, so an empty host name that was kept can be told from
  // a missing one.
  EXPECT_STREQ("", ServerFetchString(server, "hostname", "absent"));
  EXPECT_STREQ("m", ServerFetchString(server, "map", ""));
  EXPECT_EQ(16, ServerFetchInt(server, "maxclients", 0));
  // The second reply goes into the same record and replaces the first one's values. The backslash
  // must not split the host name, and 255 must be read as an unsigned byte.
  r = ReplyOf({"1.2.3.4:5", "a\\b", "m"}, {255, 16, 3});
  ASSERT_EQ(1, ServerParseReply(server, r.data(), int(r.size())));
  EXPECT_STREQ("a\\b", ServerFetchString(server, "hostname", ""));
  EXPECT_STREQ("m", ServerFetchString(server, "map", ""));
  EXPECT_EQ(255, ServerFetchInt(server, "numplayers", 0));
}

TEST_F(ServerRecord, RejectsWhatIsNotAServerInfoReply) {
  // The length byte matches the 12 bytes present, so the absence of any NUL is what gets this one
  // refused.
  std::vector<uint8_t> no_nul = {0x80, 0, 0, 12, 0x83, 'a', 'b', 'c', 'd', 2, 8, 3};
  std::vector<uint8_t> two_nuls = ReplyOf({"a", "b"});
  std::vector<uint8_t> wrong_length = kReply;
  // 28h is 40, one less than the 41 bytes of the reply.
  wrong_length[3] = 0x28;
  std::vector<uint8_t> wrong_code = kReply;
  wrong_code[4] = 0x84;
  std::vector<uint8_t> not_control = kReply;
  not_control[0] = 0x00;
  // The third NUL among the last three bytes: the texts run into the counts.
  std::vector<uint8_t> late_nul = ReplyOf({"a", "b"}, {'c', 0, 8, 3});
  struct {
    const char *name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"empty", {}},
               {"3 bytes", {0x80, 0, 0}},
               {"7 bytes", {0x80, 0, 0, 7, 0x83, 0, 0}},
               {"no NUL", no_nul},
               {"two NULs", two_nuls},
               {"length differs", wrong_length},
               {"code 84h", wrong_code},
               {"not a control packet", not_control},
               {"texts into the counts", late_nul}};
  for (auto &c : cases) {
    // Each case in a buffer of its own size, so that a read past it shows.
    std::vector<uint8_t> exact(c.bytes);
    // The empty case passes a null pointer with length 0, so the length has to be checked before
    // the data is touched.
    EXPECT_EQ(0, ServerParseReply(server, exact.empty() ? nullptr : exact.data(), int(exact.size())))
        << c.name;
    // A refused reply must store nothing, not even the texts that came before the fault was found.
    EXPECT_EQ(0, KeyCount()) << c.name;
  }
}
