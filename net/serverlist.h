// Building blocks of the server list: a growable array of fixed-size
// elements, a chained hash table, the server record with its key/value
// table and reply parser, and the millisecond clock.  Everything lives on
// the C heap; misuse is fatal.
#pragma once

#include <cstdint>

using item_free_fn = void (*)(void *element);
using item_compare_fn = int (*)(const void *a, const void *b);  // 0 when equal
using item_hash_fn = int (*)(const void *element, int buckets);

struct itemarray {
  int32_t count, capacity, elemsize, growth;
  item_free_fn freefn;
  uint8_t *list;
};

// A growth step of 0 means 8; the first capacity is the growth step.
itemarray *ArrayNew(int elemsize, int growth, item_free_fn freefn);
void ArrayFree(itemarray *array);
int ArrayCount(const itemarray *array);
void *ArrayNth(itemarray *array, int index);
// Copies the element's bytes in at index (0..count); later ones move up.
void ArrayInsertAt(itemarray *array, const void *element, int index);
void ArrayPush(itemarray *array, const void *element);
// Frees element index and copies the new one in its place.
void ArrayReplaceAt(itemarray *array, const void *element, int index);
void ArrayOrder(itemarray *array, item_compare_fn compare);
// The index of an element equal to key (compare(key, element)), or -1: a
// binary search when sorted, else a scan from the index on.
int ArrayFind(itemarray *array, const void *key, item_compare_fn compare, int from, int sorted);

struct itemtable {
  itemarray **buckets;
  int32_t nbuckets;
  item_free_fn freefn;
  item_hash_fn hashfn;
  item_compare_fn compfn;
};

itemtable *TableNew(int elemsize, int nbuckets, item_hash_fn hashfn, item_compare_fn compfn,
                    item_free_fn freefn);
void TableFree(itemtable *table);
// Replaces an equal element (freeing it) or appends the element.
void TableStore(itemtable *table, const void *element);
void *TableFind(itemtable *table, const void *element);

// One element of a server's table; both texts are owned by the pair.
struct keyvalue {
  char *key, *value;
};
// The key hash (case-insensitive for ASCII) reduced to a bucket.
int KeyValueHash(const void *pair, int buckets);

enum { SERVER_ADDRESS_SIZE = 16, SERVER_PING_UNMEASURED = 9999 };

struct listedserver {
  char address[SERVER_ADDRESS_SIZE];  // dotted IPv4, always terminated
  int32_t port;
  int32_t ping;  // milliseconds; SERVER_PING_UNMEASURED until measured
  itemtable *keys;
};

listedserver *ServerRecordNew(const char *address, int port);
void ServerRecordFree(listedserver *server);
const char *ServerFetchAddress(const listedserver *server);
int ServerFetchPort(const listedserver *server);
int ServerFetchPing(const listedserver *server);
// "hostaddr" gives the address and "ping" the ping; any other key is
// looked up ignoring case.
const char *ServerFetchString(listedserver *server, const char *key, const char *fallback);
int ServerFetchInt(listedserver *server, const char *key, int fallback);
// Stores key (ignoring case) with a copy of value.
void ServerStoreKey(listedserver *server, const char *key, const char *value);
// Reads a server-information reply of the datagram protocol into the keys
// ip, hostname, map, numplayers and maxclients.  A reply that is not one
// (wrong header, length or code, missing texts) stores nothing and gives 0.
int ServerParseReply(listedserver *server, const uint8_t *reply, int length);

// Milliseconds on the program's clock, and a wait of that many.
int32_t GsMilliseconds();
void GsSleep(int milliseconds);
