// Server-list containers and server records.
#include "net/serverlist.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common.h"
#include "core/sys.h"

// ---------------------------------------------------------------------------
// growable array

itemarray *ArrayNew(int elemsize, int growth, item_free_fn freefn) {
  if (elemsize < 1) Sys_Fatal("ArrayNew: bad elemSize.");
  // The growth is both the first capacity and the step of each enlargement; TableNew passes 0 to
  // get this default.
  if (growth <= 0) growth = 8;
  auto *array = static_cast<itemarray *>(std::malloc(sizeof(itemarray)));
  if (!array) Sys_Fatal("ArrayNew: array is NULL.");
  array->count = 0;
  array->capacity = growth;
  array->elemsize = elemsize;
  array->growth = growth;
  array->freefn = freefn;
  array->list = static_cast<uint8_t *>(std::malloc(size_t(growth) * size_t(elemsize)));
  if (!array->list) Sys_Fatal("ArrayNew: array->list is NULL.");
  return array;
}

void ArrayFree(itemarray *array) {
  if (!array) Sys_Fatal("ArrayFree: array is NULL.");
  // freefn releases what an element owns, not the element's slot, which goes with the list below.
  // It may be null for elements that own nothing.
  if (array->freefn)
    for (int i = 0; i < array->count; i++) array->freefn(ArrayNth(array, i));
  std::free(array->list);
  std::free(array);
}

int ArrayCount(const itemarray *array) { return array->count; }

void *ArrayNth(itemarray *array, int index) {
  if (index < 0 || index >= array->count) Sys_Fatal("ArrayNth: bad index");
  // The result points into the array's own storage and is good only until an insertion moves or
  // enlarges it.
  return array->list + size_t(index) * size_t(array->elemsize);
}

static void ArrayGrow(itemarray *array) {
  // The capacity grows by a fixed step, so the default goes 8, 16, 24. The sum is made in size_t
  // and checked before the result goes back into an int32.
  size_t capacity = size_t(array->capacity) + size_t(array->growth);
  void *list = capacity > 0x7FFFFFFF ? nullptr
                                     : std::realloc(array->list, capacity * size_t(array->elemsize));
  if (!list) Sys_Fatal("ArrayGrow: array->list is NULL");
  array->list = static_cast<uint8_t *>(list);
  array->capacity = int32_t(capacity);
}

void ArrayInsertAt(itemarray *array, const void *element, int index) {
  // An index equal to the count is allowed and appends, which is how ArrayPush uses it.
  if (index < 0 || index > array->count) Sys_Fatal("ArrayInsertAt: bad index");
  // Growing may move the storage, so it has to come before the address of the slot is worked out.
  // For the same reason element must not point into this array.
  if (array->count == array->capacity) ArrayGrow(array);
  size_t size = size_t(array->elemsize);
  uint8_t *at = array->list + size_t(index) * size;
  // The two ranges overlap, which memmove allows. Inserting at index 2 of 5 elements moves three
  // of them up by one place.
  std::memmove(at + size, at, size_t(array->count - index) * size);
  // The bytes are copied as they are, so pointers inside the element now belong to an array that
  // has a freefn.
  std::memcpy(at, element, size);
  array->count++;
}

void ArrayPush(itemarray *array, const void *element) {
  ArrayInsertAt(array, element, array->count);
}

void ArrayReplaceAt(itemarray *array, const void *element, int index) {
  if (index < 0 || index >= array->count) Sys_Fatal("ArrayReplaceAt: bad index");
  void *at = ArrayNth(array, index);
  // The old element's contents are released before they are overwritten, so the new element must
  // not share pointers with it.
  if (array->freefn) array->freefn(at);
  std::memcpy(at, element, size_t(array->elemsize));
}

void ArrayOrder(itemarray *array, item_compare_fn compare) {
  // qsort does not keep the order of elements that compare as equal.
  if (array->count > 1) std::qsort(array->list, size_t(array->count), size_t(array->elemsize), compare);
}

int ArrayFind(itemarray *array, const void *key, item_compare_fn compare, int from, int sorted) {
  if (array->count == 0) return -1;
  // The sorted search covers the whole array and ignores from. The array has to be in the order of
  // the same compare function, and among equal elements it may return any one.
  if (sorted) {
    void *found = std::bsearch(key, array->list, size_t(array->count), size_t(array->elemsize), compare);
    return found ? int((static_cast<uint8_t *>(found) - array->list) / array->elemsize) : -1;
  }
  for (int i = from < 0 ? 0 : from; i < array->count; i++)
    if (compare(key, ArrayNth(array, i)) == 0) return i;
  return -1;
}

// ---------------------------------------------------------------------------
// hash table

itemtable *TableNew(int elemsize, int nbuckets, item_hash_fn hashfn, item_compare_fn compfn,
                    item_free_fn freefn) {
  if (!hashfn) Sys_Fatal("TableNew: hashFn is NULL.");
  if (!compfn) Sys_Fatal("TableNew: compFn is NULL.");
  if (elemsize < 1) Sys_Fatal("TableNew: bad elemSize.");
  if (nbuckets < 1) Sys_Fatal("TableNew: bad nBuckets.");
  auto *table = static_cast<itemtable *>(std::malloc(sizeof(itemtable)));
  if (!table) Sys_Fatal("TableNew: table is NULL.");
  table->buckets = static_cast<itemarray **>(std::malloc(size_t(nbuckets) * sizeof(itemarray *)));
  if (!table->buckets) Sys_Fatal("TableNew: table->buckets is NULL.");
  // A growth of 0 gives each bucket room for 8 elements at first. Each bucket gets freefn, so both
  // replacing an element and freeing the table release what the elements own.
  for (int i = 0; i < nbuckets; i++) table->buckets[i] = ArrayNew(elemsize, 0, freefn);
  table->nbuckets = nbuckets;
  table->freefn = freefn;
  table->hashfn = hashfn;
  table->compfn = compfn;
  return table;
}

void TableFree(itemtable *table) {
  if (!table) Sys_Fatal("TableFree: table is NULL.");
  for (int i = 0; i < table->nbuckets; i++) ArrayFree(table->buckets[i]);
  std::free(table->buckets);
  std::free(table);
}

static itemarray *Bucket(itemtable *table, const void *element) {
  // The unsigned conversion keeps a negative hash in range: with 16 buckets, -1 becomes 4294967295
  // and selects bucket 15.
  unsigned b = unsigned(table->hashfn(element, table->nbuckets));
  return table->buckets[b % unsigned(table->nbuckets)];
}

void TableStore(itemtable *table, const void *element) {
  itemarray *bucket = Bucket(table, element);
  // A bucket is not kept in order, so it is searched from the front. An equal element is replaced,
  // which keeps one entry per key. This needs a hash function that gives equal elements the same
  // value.
  int at = ArrayFind(bucket, element, table->compfn, 0, 0);
  if (at >= 0)
    ArrayReplaceAt(bucket, element, at);
  else
    ArrayPush(bucket, element);
}

void *TableFind(itemtable *table, const void *element) {
  itemarray *bucket = Bucket(table, element);
  int at = ArrayFind(bucket, element, table->compfn, 0, 0);
  // Points at the stored element itself, which a later store may move or replace.
  return at >= 0 ? ArrayNth(bucket, at) : nullptr;
}

// ---------------------------------------------------------------------------
// server records

int KeyValueHash(const void *pair, int buckets) {
  uint32_t h = 0;
  for (const uint8_t *p = reinterpret_cast<const uint8_t *>(static_cast<const keyvalue *>(pair)->key);
       *p; p++) {
    // Letters are lowered because KeyValueCompare ignores case: "A" and "a" both give 97 and so
    // bucket 1 of 16. Bytes from 128 up are used as they are, and the sum wraps at 32 bits.
    uint8_t c = *p < 128 ? uint8_t(Char_ToLower(*p)) : *p;
    h = h * 0x9CCF9319u + c;
  }
  return int(h % unsigned(buckets));
}

static int KeyValueCompare(const void *a, const void *b) {
  return Str_DiffersNoCase(static_cast<const keyvalue *>(a)->key, static_cast<const keyvalue *>(b)->key);
}

static void KeyValueFree(void *element) {
  auto *pair = static_cast<keyvalue *>(element);
  // The pair itself lies in a bucket's storage, so only its two texts are freed.
  std::free(pair->key);
  std::free(pair->value);
}

static char *CopyText(const char *text, size_t length) {
  // The length is given by the caller, so the source needs no ending zero within it; the extra
  // byte holds the one added here.
  auto *copy = static_cast<char *>(std::malloc(length + 1));
  if (!copy) Sys_Fatal("ServerStoreKey: out of memory");
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

listedserver *ServerRecordNew(const char *address, int port) {
  auto *server = static_cast<listedserver *>(std::malloc(sizeof(listedserver)));
  if (!server) Sys_Fatal("ServerRecordNew: server is NULL.");
  Str_AssignBounded(server->address, address, sizeof server->address);
  server->port = port;
  server->ping = SERVER_PING_UNMEASURED;
  // The table owns the texts of its pairs, so ServerRecordFree has only the table and the record
  // to free.
  server->keys = TableNew(sizeof(keyvalue), 16, KeyValueHash, KeyValueCompare, KeyValueFree);
  return server;
}

void ServerRecordFree(listedserver *server) {
  TableFree(server->keys);
  std::free(server);
}

const char *ServerFetchAddress(const listedserver *server) { return server->address; }
int ServerFetchPort(const listedserver *server) { return server->port; }
int ServerFetchPing(const listedserver *server) { return server->ping; }

static const char *LookUp(listedserver *server, const char *key) {
  // The probe borrows the caller's key without a copy. That works because a search only reads the
  // key and never frees the pair; the comparison does not look at the value.
  keyvalue probe{const_cast<char *>(key), nullptr};
  auto *found = static_cast<keyvalue *>(TableFind(server->keys, &probe));
  return found ? found->value : nullptr;
}

const char *ServerFetchString(listedserver *server, const char *key, const char *fallback) {
  // The address is answered from the record, ahead of any stored pair of that name. This
  // comparison minds case, while the table's does not.
  if (!std::strcmp(key, "hostaddr")) return server->address;
  const char *value = LookUp(server, key);
  return value ? value : fallback;
}

int ServerFetchInt(listedserver *server, const char *key, int fallback) {
  if (!std::strcmp(key, "ping")) return server->ping;
  const char *value = LookUp(server, key);
  if (!value) return fallback;
  // The decimal value held to the int32 range.
  errno = 0;
  // Reading stops at the first character that is not part of the number, so "12abc" gives 12 and a
  // text without digits gives 0. "4294967296" is held to 2147483647.
  long long n = std::strtoll(value, nullptr, 10);
  if (n > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (n < -0x7FFFFFFF - 1) return -0x7FFFFFFF - 1;
  return int(n);
}

void ServerStoreKey(listedserver *server, const char *key, const char *value) {
  // Both texts are copied and handed to the table, so the caller keeps its own. Storing the same
  // key again frees the earlier pair.
  keyvalue pair{CopyText(key, std::strlen(key)), CopyText(value, std::strlen(value))};
  TableStore(server->keys, &pair);
}

// The reply: a 4-byte header (control flag 8000h and the packet's length,
// big-endian), code 83h, the server's address, host name and map name as
// NUL-ended texts, then users, max users and protocol version.  The texts
// are taken at their NULs, so a host name holding a backslash stays one
// value.
enum { REPLY_CONTROL = 0x8000, REPLY_SERVERINFO = 0x83, REPLY_HEADER = 5, REPLY_TRAILER = 3 };

#if ENGINE_BVDOS
// The internet protocol's status reply: four FFh bytes, 'n', the server
// information line (backslash before every key and value) and one line per
// player.  Every pair is stored (a value ends at its line feed), and
// numplayers counts the player lines that are not the server's own bots
// or local watchers.
int ServerParseReply(listedserver *server, const uint8_t *reply, int length) {
  // The first five bytes are the header, so a reply of that length has no text.
  if (!reply || length <= 5) return 0;
  std::string text(reinterpret_cast<const char *>(reply) + 5, size_t(length - 5));
  text = text.substr(0, text.find('\0'));

  size_t at = 0;
  // Each call skips one backslash and takes the text up to the next. For "\map\dm3" the first call
  // gives "map" and stops at index 4, and the second gives "dm3".
  auto next = [&](std::string *piece) {
    if (at >= text.size()) return false;
    if (text[at] == '\\') at++;
    size_t end = text.find('\\', at);
    if (end == std::string::npos) end = text.size();
    *piece = text.substr(at, end - at);
    at = end;
    return true;
  };
  std::string key, value;
  // A last key without a value ends the loop and is not stored.
  while (next(&key) && next(&value)) {
    // The last value of the information line runs on into the player lines, so it is cut at the
    // line feed.
    value = value.substr(0, value.find('\n'));
    ServerStoreKey(server, key.c_str(), value.c_str());
  }

  // Only the first 1499 characters are searched for players; lines beyond them are not counted.
  std::string lines = text.substr(0, 1499);
  int players = 0;
  // Starting at the first line feed leaves out the server information line. A line feed at the
  // very end starts no further line, because start + 1 then equals the size.
  size_t start = lines.find('\n');
  while (start != std::string::npos && start + 1 < lines.size()) {
    size_t end = lines.find('\n', start + 1);
    std::string line = lines.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    if (!line.empty() && line.find("WallFly[BZZZ]") == std::string::npos &&
        line.find("127.0.0.1") == std::string::npos)
      players++;
    start = end;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%i", players);
  // Stored after the server's own pairs, so this count replaces a numplayers value among them.
  ServerStoreKey(server, "numplayers", number);
  return 1;
}
#else
int ServerParseReply(listedserver *server, const uint8_t *reply, int length) {
  // The shortest reply has 11 bytes: 5 of header, three empty texts of one zero each, and 3 of
  // trailer.
  if (!reply || length < REPLY_HEADER + 3 + REPLY_TRAILER) return 0;
  if (((reply[0] << 8) | reply[1]) != REPLY_CONTROL || ((reply[2] << 8) | reply[3]) != length ||
      reply[4] != REPLY_SERVERINFO)
    return 0;
  const char *texts[3];
  size_t sizes[3];
  // The search for texts stops before the trailer, so a zero among its numbers cannot end a text.
  int at = REPLY_HEADER, end = length - REPLY_TRAILER;
  for (int i = 0; i < 3; i++) {
    int nul = Mem_IndexOf(reply + at, end - at, 0);
    // Nothing has been stored yet, so a reply with a missing text leaves the record as it was.
    if (nul < 0) return 0;
    texts[i] = reinterpret_cast<const char *>(reply + at);
    sizes[i] = size_t(nul);
    at += nul + 1;
  }
  static const char *const names[3] = {"ip", "hostname", "map"};
  for (int i = 0; i < 3; i++) {
    keyvalue pair{CopyText(names[i], std::strlen(names[i])), CopyText(texts[i], sizes[i])};
    TableStore(server->keys, &pair);
  }
  char number[8];
  // The trailer is counted from the end of the packet, since the texts before it vary in length. A
  // byte has at most three digits, which fits the buffer.
  std::snprintf(number, sizeof number, "%u", reply[length - 3]);
  ServerStoreKey(server, "numplayers", number);
  std::snprintf(number, sizeof number, "%u", reply[length - 2]);
  ServerStoreKey(server, "maxclients", number);
  return 1;
}
#endif

// ---------------------------------------------------------------------------
// time

int32_t GsMilliseconds() { return int32_t(int64_t(Sys_Seconds() * 1000.0) & 0x7FFFFFFF); }

void GsSleep(int milliseconds) { Sys_WaitMs(milliseconds); }
