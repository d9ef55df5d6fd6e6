// The server list's readers of outside input over arbitrary bytes: the
// master's greeting, the master's address list (received in pieces, as
// the list transfer does) and a server's information reply.  The first
// byte gives the size of the list's pieces.  Each input sits in a buffer
// of exactly its size, so any read past it is caught.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/listquery.h"

static void Ignore(listquery *, int, void *, listedserver *, int) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t piece = data[0] % 64 + 1;
  std::vector<char> text(data + 1, data + size);
  int length = static_cast<int>(text.size());

  char challenge[SL_KEY_LENGTH + 1];
  if (ServerListReadChallenge(text.data(), length, challenge) && std::strlen(challenge) != SL_KEY_LENGTH)
    std::abort();

  listedserver *server = ServerRecordNew("127.0.0.1", 26000);
  ServerParseReply(server, reinterpret_cast<const uint8_t *>(text.data()), length);
  ServerRecordFree(server);

  // The list, as the transfer collects it: each receive appended to what
  // is left unparsed, in a buffer that holds at most 4095 bytes.
  listquery *list = ServerListNew("brelk1", "brelk1", "abcdef", 5, Ignore, 0, nullptr);
  std::vector<char> buffer;
  for (size_t at = 0; at < text.size(); at += piece) {
    size_t take = std::min(piece, text.size() - at);
    if (buffer.size() + take > 4095) take = 4095 - buffer.size();
    if (take == 0) break;
    buffer.insert(buffer.end(), text.begin() + long(at), text.begin() + long(at + take));
    std::vector<char> exact(buffer);
    int final = 0;
    int used = ServerListParseEntries(list, exact.data(), int(exact.size()), &final);
    if (used < 0 || used > int(exact.size())) std::abort();
    if (final) break;
    buffer.erase(buffer.begin(), buffer.begin() + used);
  }
  for (int i = 0; i < ServerListSize(list); i++) {
    listedserver *s = ServerListServerAt(list, i);
    if (!ServerListAddressValid(s->address, int(std::strlen(s->address))) || s->port < 1 || s->port > 65535)
      std::abort();
  }
  ServerListDestroy(list);
  return 0;
}
