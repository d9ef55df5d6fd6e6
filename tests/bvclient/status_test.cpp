// The server-list client's status replies of the internet protocol.
#include "bv_env.h"
#include "net/serverlist.h"

namespace {

// Puts the five header bytes, four 0xff and 'n', before the text so that a test spells out just
// the body. The 'n' can stand directly after \xff because it is no hex digit and so ends the
// escape.
int Parse(listedserver *server, const std::string &text) {
  std::string reply = "\xff\xff\xff\xffn" + text;
  return ServerParseReply(server, reinterpret_cast<const uint8_t *>(reply.data()), int(reply.size()));
}

TEST(StatusReply, KeysAndCountedPlayers) {
  struct row {
    std::string players;
    int counted;
  };
  const row rows[] = {
      {"", 0},
      {"1 0 10 50 \"alice\" \"\" 4 4\n", 1},
      {"1 0 10 50 \"alice\" \"\" 4 4\n2 3 1 99 \"WallFly[BZZZ]\" \"\" 0 0\n3 1 2 30 \"bob\" \"\" 1 1\n", 2},
      {"1 0 1 1 \"watcher\" \"127.0.0.1\" 0 0\n", 0},
  };
  // A fresh record for each row keeps one row's keys from satisfying the next. The third row has
  // three player lines but counts 2: alice and bob, without WallFly[BZZZ].
  for (const row &r : rows) {
    listedserver *server = ServerRecordNew("10.0.0.1", 27500);
    EXPECT_EQ(1, Parse(server, "\\hostname\\Fixture Hall\\map\\start\\maxclients\\8\n" + r.players));
    EXPECT_STREQ("Fixture Hall", ServerFetchString(server, "hostname", ""));
    EXPECT_STREQ("start", ServerFetchString(server, "map", ""));
    EXPECT_EQ(8, ServerFetchInt(server, "maxclients", 0));  // the last value ends at its line
    EXPECT_EQ(r.counted, ServerFetchInt(server, "numplayers", -1)) << r.players;
    ServerRecordFree(server);
  }

  listedserver *server = ServerRecordNew("10.0.0.1", 27500);
  // A bare header is refused and sets no player count, so the fetch below still returns its
  // fallback of -1.
  EXPECT_EQ(0, ServerParseReply(server, reinterpret_cast<const uint8_t *>("\xff\xff\xff\xffn"), 5));
  EXPECT_EQ(0, ServerParseReply(server, nullptr, 0));
  EXPECT_EQ(-1, ServerFetchInt(server, "numplayers", -1));
  ServerRecordFree(server);
}

}  // namespace
