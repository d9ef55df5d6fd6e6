/*
 * Checks how game files are found, loaded, written and listed, using real files and packs below a
 * temporary base directory. A test first writes its files, then calls Start with command-line
 * switches, which builds the global search path, and then compares that path, the contents found
 * or the console output with what it expects. Packs must be on disk before Start, because that is
 * when the pack series is opened. A test that starts the file system again calls ResetFileSystem
 * first, since the search path and the game directory are shared globals.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include "core/sys.h"
#include "support/files_fixture.h"
#include "support/traps.h"

using FileSystem = FileTree;

TEST_F(FileSystem, PakSeriesStopsAtTheFirstGapAndStandsBeforeItsDirectory) {
  Write("kv1/pak0.pak", PackBytes({{"a.txt", TextBytes("pak0")}, {"b.txt", TextBytes("b0")}}));
  Write("kv1/pak1.pak", PackBytes({{"a.txt", TextBytes("pak1")}}));
  Write("kv1/pak3.pak", PackBytes({{"a.txt", TextBytes("pak3")}}));
  Start();
  std::string kv1 = base + "/kv1";
  // Packs are added in rising order, each in front of the last, so pak1 precedes pak0 and the
  // plain directory comes last. The number after the colon is the count of files in the pack. pak2
  // is absent, so pak3 is not opened.
  EXPECT_EQ((std::vector<std::string>{"pack:" + kv1 + "/pak1.pak:1", "pack:" + kv1 + "/pak0.pak:2",
                                      "dir:" + kv1}),
            SearchPath());
  EXPECT_EQ(kv1, game_dir);
}

TEST_F(FileSystem, LookupOrder) {
  Write("kv1/pak0.pak", PackBytes({{"both.txt", TextBytes("pak0")},
                                   {"maps/start.bsp", TextBytes("map")},
                                   {"loose.txt", TextBytes("packed")}}));
  Write("kv1/pak1.pak", PackBytes({{"both.txt", TextBytes("pak1")}}));
  Write("kv1/loose.txt", TextBytes("loose"));
  Write("kv1/only.txt", TextBytes("only"));
  Start();
  struct { const char *name, *text; } cases[] = {
      {"both.txt", "pak1"},          // the newer pack wins
      {"loose.txt", "packed"},       // a directory's packs before the directory
      {"only.txt", "only"},          // loose files are found
      {"maps/start.bsp", "map"},
      {"Maps/Start.bsp", "<none>"},  // pack names are case-sensitive
      {"missing.txt", "<none>"},
  };
  for (auto &c : cases) EXPECT_EQ(c.text, Found(c.name)) << c.name;
  // This relies on the table ending with a miss: a failed lookup leaves the size at -1, not at the
  // length of the file found before.
  EXPECT_EQ(-1, last_file_size);
}

TEST_F(FileSystem, SwitchesBuildTheSearchPath) {
  Write("kv1/progs.dat", TextBytes("base"));
  Write("mymod/progs.dat", TextBytes("mod"));
  Write("x/pak0.pak", PackBytes({{"in.txt", TextBytes("x")}}));
  std::string kv1 = base + "/kv1";

  Start({"-game", "mymod"});
  EXPECT_EQ((std::vector<std::string>{"dir:" + base + "/mymod", "dir:" + kv1}), SearchPath());
  EXPECT_EQ(base + "/mymod", game_dir);
  EXPECT_EQ("mod", Found("progs.dat"));
  // Null starts the walk at game_dir, and passing game_dir gives the first search entry. The game
  // directory is therefore visited twice: mymod, mymod, kv1, end.
  EXPECT_STREQ(game_dir, COM_NextSearchDir(nullptr));
  EXPECT_STREQ((base + "/mymod").c_str(), COM_NextSearchDir(game_dir));
  EXPECT_STREQ(kv1.c_str(), COM_NextSearchDir(search_path->dirname));
  EXPECT_EQ(nullptr, COM_NextSearchDir(search_path->next->dirname));

  ResetFileSystem();
  // With -proghack, progs.dat comes from the base game even though mymod stands in front of it and
  // has its own copy.
  Start({"-game", "mymod", "-proghack"});
  EXPECT_EQ("base", Found("progs.dat"));

  ResetFileSystem();
  // The trailing slash of -basedir must be dropped, or the entries below would hold a double
  // slash. This one switch adds two directories, korvane first and velmora in front of it.
  Start({"-velmora", "-basedir", base + "/"});
  EXPECT_EQ(2, mod_dir_count);
  EXPECT_EQ((std::vector<std::string>{"dir:" + base + "/velmora", "dir:" + base + "/korvane",
                                      "dir:" + kv1}),
            SearchPath());

  // -path replaces everything with exactly its entries, the last first; the
  // game directory stays.
  ResetFileSystem();
  // The list after -path ends at the next argument that starts with a plus, so "+map" is not taken
  // for a directory.
  Start({"-path", base + "/mymod", base + "/x/pak0.pak", "+map", "start"});
  EXPECT_EQ((std::vector<std::string>{"pack:" + base + "/x/pak0.pak:1", "dir:" + base + "/mymod"}),
            SearchPath());
  EXPECT_EQ(kv1, game_dir);
  EXPECT_EQ("x", Found("in.txt"));
}

TEST_F(FileSystem, MalformedPacksAreFatal) {
  // The pack is 80 bytes: a 12-byte header, 4 bytes of data and one 64-byte directory entry. The
  // entry's last four bytes are the file length and the four before them its offset, which is why
  // the edits count back from the end.
  auto entry_past_end = PackBytes({{"a", TextBytes("abcd")}});
  PutLong(entry_past_end, entry_past_end.size() - 4, 69);  // 12 + 69 > 80
  auto negative_offset = PackBytes({{"a", TextBytes("abcd")}});
  PutLong(negative_offset, negative_offset.size() - 8, -1);
  auto dir_past_end = PackBytes({{"a", TextBytes("abcd")}});
  // The directory starts at 16 and is 64 long, so it needs 80 bytes. Cutting one leaves 79.
  dir_past_end.resize(dir_past_end.size() - 1);
  Bytes bad_magic = PackBytes({{"a", TextBytes("x")}});
  bad_magic[0] = 'K';
  Bytes negative_dirlen = PackBytes({{"a", TextBytes("x")}});
  // In the header the directory offset is at byte 4 and its length at byte 8. The offset stays
  // valid at 13, which is 12 plus one byte of data, so the length alone is wrong.
  PutLong(negative_dirlen, 8, -64);
  // The file really is 12 + 2049 * 64 = 131148 bytes long, so the directory fits inside it and the
  // file count is what gets reported.
  Bytes too_many(PACK_HEADER_SIZE + 2049 * PACK_DIRENT_SIZE);
  std::memcpy(too_many.data(), PACK_ID, 4);
  PutLong(too_many, 4, PACK_HEADER_SIZE);
  PutLong(too_many, 8, 2049 * PACK_DIRENT_SIZE);

  std::string p = base + "/p.pak";
  struct { const char *what; Bytes bytes; std::string message; } cases[] = {
      {"bad magic", bad_magic, p + " is not a packfile"},
      {"short header", TextBytes("PACK"), p + " is not a packfile"},
      {"negative dirlen", negative_dirlen, "Invalid packfile " + p + " (dirlen: -64, dirofs: 13)"},
      {"2049 files", too_many, p + " has 2049 files"},
      {"directory past the end", dir_past_end, "Invalid packfile " + p + " (dirlen: 64, dirofs: 16)"},
      {"entry past the end", entry_past_end, "Invalid packfile " + p + " (entry 0: offset 12, length 69)"},
      {"negative offset", negative_offset, "Invalid packfile " + p + " (entry 0: offset -1, length 4)"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    Write("p.pak", c.bytes);
    EXPECT_FATAL(COM_OpenPack(p.c_str()), c.message);
  }
}

// A pack with a valid header and a directory length of zero is not fatal. It adds no entry, and it
// ends the series just as a gap does, so pak1 is not opened although it is there.
TEST_F(FileSystem, EmptyPackEndsTheSeries) {
  Bytes empty(PACK_HEADER_SIZE);
  std::memcpy(empty.data(), PACK_ID, 4);
  PutLong(empty, 4, PACK_HEADER_SIZE);
  Write("kv1/pak0.pak", empty);
  Write("kv1/pak1.pak", PackBytes({{"a", TextBytes("x")}}));
  Start();
  EXPECT_EQ(std::vector<std::string>{"dir:" + base + "/kv1"}, SearchPath());
}

TEST_F(FileSystem, LoadFileIntoEveryDestination) {
  Write("kv1/pak0.pak", PackBytes({{"maps/start.bsp", TextBytes("12345")}}));
  Start();
  auto check = [](const uint8_t *data) {
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0, std::memcmp(data, "12345", 6));  // the data and a NUL
  };
  uint8_t *zone = COM_LoadFile("maps/start.bsp", LOAD_ZONE);
  check(zone);
  Z_Free(zone);
  uint8_t *hunk = COM_LoadOnHunk("maps/start.bsp");
  check(hunk);
  // The hunk header lies directly before the returned data, so stepping back by its size reaches
  // it. The block is named after the file without its directory and extension.
  EXPECT_STREQ("start", reinterpret_cast<hunk_header *>(hunk - sizeof(hunk_header))->name);
  check(COM_LoadTemporary("maps/start.bsp"));
  cache_handle cache{};
  COM_LoadIntoCache("maps/start.bsp", &cache);
  check(static_cast<uint8_t *>(Cache_Lookup(&cache)));
  // A cache block's header also ends where its data begins, hence the step back by one block.
  EXPECT_STREQ("start", (reinterpret_cast<cache_block *>(cache.data) - 1)->name);
  Cache_Free(&cache);

  uint8_t buffer[6];
  // The file is 5 bytes and needs one more for the NUL, so 6 is the smallest buffer that is used.
  // With 5 the loader returns other memory, and a caller must use the returned pointer, not its
  // own buffer.
  EXPECT_EQ(buffer, COM_LoadIntoBuffer("maps/start.bsp", buffer, 6));
  check(buffer);
  uint8_t *fallback = COM_LoadIntoBuffer("maps/start.bsp", buffer, 5);
  EXPECT_NE(buffer, fallback);
  check(fallback);

  EXPECT_EQ(nullptr, COM_LoadFile("missing", LOAD_ZONE));
  // 7 is not one of the known destinations. The file exists, so the failure comes from the
  // destination and not from a miss.
  EXPECT_FATAL(COM_LoadFile("maps/start.bsp", 7), "COM_LoadFile: bad usehunk");
}

TEST_F(FileSystem, ShortReadIsFatal) {
  Write("kv1/pak0.pak", PackBytes({{"a.txt", TextBytes("abcdef")}}));
  Start();
  // The archive shrinks after it was opened.
  ASSERT_EQ(0, truncate(Path("kv1/pak0.pak").c_str(), 14));
  // The data of a.txt starts at 12, right after the header, so a file cut to 14 bytes leaves 2 of
  // them. The directory read by Start still says 6.
  EXPECT_FATAL(COM_LoadOnHunk("a.txt"), "COM_LoadFile: read 2 of 6 bytes of a.txt");
}

TEST_F(FileSystem, NamesThatLeaveTheTreeAreRefused) {
  Write("outside.txt", TextBytes("secret"));
  Write("kv1/sub/inside.txt", TextBytes("ok"));
  Write("kv1/pak0.pak", PackBytes({{"../packed.txt", TextBytes("packed")}}));
  Start();
  std::string abs = Path("outside.txt");
  // Backslashes and a drive prefix are refused as well, even where the host would treat them as
  // ordinary characters of a file name.
  for (const char *name : {"../outside.txt", "sub/../../outside.txt", "sub\\..\\x", abs.c_str(),
                           "\\outside.txt", "c:outside.txt"}) {
    EXPECT_EQ("<none>", Found(name)) << name;
    COM_WriteFile(name, "x", 1);
  }
  EXPECT_EQ("secret", Read("outside.txt"));
  // On a POSIX host both names would be plain files inside kv1, so a write that got through would
  // show up here.
  EXPECT_FALSE(std::filesystem::exists(Path("kv1/c:outside.txt")));
  EXPECT_FALSE(std::filesystem::exists(Path("kv1/sub\\..\\x")));
  EXPECT_EQ("ok", Found("sub/inside.txt"));
  EXPECT_EQ("packed", Found("../packed.txt"));  // pack names never reach the host
}

TEST_F(FileSystem, OnlyRegularFilesOpen) {
  Write("kv1/maps/x.bsp", TextBytes("x"));
  ASSERT_EQ(0, mkfifo(Path("kv1/pipe").c_str(), 0600));
  Start();
  int handle = 0;
  // Opening a FIFO for reading normally blocks until a writer appears, so the file type has to be
  // dealt with without such a wait. The handle starts at 0 to show that a failure sets it to -1.
  EXPECT_EQ(-1, COM_OpenHandle("pipe", &handle));  // no hang on the FIFO
  EXPECT_EQ(-1, handle);
  EXPECT_EQ(-1, COM_OpenHandle("maps", &handle));
  FILE *stream = nullptr;
  EXPECT_EQ(1, COM_OpenStream("maps/x.bsp", &stream));
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ('x', std::fgetc(stream));
  std::fclose(stream);
}

TEST_F(FileSystem, PathsThatDoNotFit) {
  // A file whose full path exceeds the path size is not found, not some
  // truncation of its name.
  std::string dir = "kv1/" + std::string(200, 'd');
  // Each part stays below the usual 255-character limit for one name, so the host can create the
  // file. It is the whole path, over 261 characters, that is too long for the game.
  Write(dir + "/" + std::string(60, 'f'), TextBytes("deep"));
  Start();
  EXPECT_EQ("<none>", Found((std::string(200, 'd') + "/" + std::string(60, 'f')).c_str()));

  std::string long_base = base + "/" + std::string(260, 'b');
  ResetFileSystem();
  // The directory is never created: the length is checked while the search path is built, and the
  // message gives the full name, not a cut one.
  EXPECT_FATAL(Start({"-basedir", long_base}),
               "COM_AddSearchDir: directory name too long: " + long_base + "/kv1");
}

TEST_F(FileSystem, WriteFileCreatesTheGameDirectory) {
  Start({"-game", "newmod"});
  // Nothing has created newmod so far, so the write must make the directory itself.
  COM_WriteFile("save.txt", "hello", 5);
  EXPECT_EQ("hello", Read("newmod/save.txt"));
  COM_WriteFile("save.txt", "hi", 2);  // truncates
  EXPECT_EQ("hi", Read("newmod/save.txt"));
}

TEST_F(FileSystem, CacheTreeHoldsFreshCopies) {
  Write("kv1/maps/m.txt", TextBytes("one"));
  std::string cache = base + "/cache";
  Start({"-cachedir", cache});
  EXPECT_EQ(cache, cache_tree);
  // The copy sits under the cache directory followed by the original's full path: with a base of
  // /tmp/b it is /tmp/b/cache/tmp/b/kv1/maps/m.txt. Read and Write take names relative to the
  // base, which is why the base is cut off again below.
  std::string copy = cache + base + "/kv1/maps/m.txt";
  EXPECT_EQ("one", Found("maps/m.txt"));
  EXPECT_EQ("one", Read(copy.substr(base.size() + 1)));

  // A newer original replaces the copy; an older one leaves it.
  Write("kv1/maps/m.txt", TextBytes("two"));
  struct utimbuf past{1000, 1000}, later{2000, 2000};
  // Both times are set by hand, because files written within the same second could otherwise
  // compare as equal. The original at 2000 is newer than the copy at 1000 and replaces it.
  utime(copy.c_str(), &past);
  utime(Path("kv1/maps/m.txt").c_str(), &later);
  EXPECT_EQ("two", Found("maps/m.txt"));
  Write(copy.substr(base.size() + 1), TextBytes("kept"));
  // The copy was just written and carries the current time, so an original dated 1000 is older.
  // The differing text "kept" shows that the copy was the one read.
  utime(Path("kv1/maps/m.txt").c_str(), &past);
  EXPECT_EQ("kept", Found("maps/m.txt"));

  ResetFileSystem();
  Start({"-cachedir", "-game", "x"});  // followed by a switch: no cache
  EXPECT_STREQ("", cache_tree);
}

TEST_F(FileSystem, ListFiles) {
  Write("kv1/A.CFG", {});
  Write("kv1/b.cfg", {});
  Write("kv1/readme", {});
  Write("kv1/.hidden.cfg", {});
  Write("kv1/sub.cfg/x", {});
  Start();
  std::string d = base + "/kv1/";
  // A required attribute must be present and an excluded one absent. Hidden files appear only when
  // asked for, so the second case lists the directory but not .hidden.cfg. Patterns ignore case,
  // results are lowered and sorted, and "*.*" also matches a name without a dot.
  struct {
    const char *pattern;
    int required, excluded;
    std::vector<std::string> names;
  } cases[] = {
      {"*.cfg", 0, SYS_ATTR_DIRECTORY, {"a.cfg", "b.cfg"}},
      {"*.cfg", 0, 0, {"a.cfg", "b.cfg", "sub.cfg"}},
      {"*.cfg", SYS_ATTR_HIDDEN, 0, {".hidden.cfg"}},
      {"*.cfg", SYS_ATTR_DIRECTORY, 0, {"sub.cfg"}},
      {"*.*", 0, SYS_ATTR_DIRECTORY, {"a.cfg", "b.cfg", "readme"}},
      {"READ*", 0, 0, {"readme"}},
      {"?.cfg", 0, 0, {"a.cfg", "b.cfg"}},
      {"*.wav", 0, 0, {}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    int count = -1;
    char **list = COM_ListFiles((d + c.pattern).c_str(), &count, c.required, c.excluded);
    std::vector<std::string> got;
    for (int i = 0; list && list[i]; i++) got.push_back(COM_FileNamePart(list[i]));
    EXPECT_EQ(c.names, got);
    // The count includes the null pointer that ends the list, so two names give 3. With no match
    // it is 0, not 1.
    EXPECT_EQ(c.names.empty() ? 0 : static_cast<int>(c.names.size()) + 1, count);
    if (list) {
      std::string lowered = d;
      // The whole path is lowered and not just the file name, so the expected directory has to be
      // lowered too.
      for (auto &ch : lowered) ch = static_cast<char>(Char_ToLower(ch));
      EXPECT_EQ(lowered + c.names[0], list[0]);
      EXPECT_EQ(1, COM_FileListHas((d + c.names[0]).c_str(), count, list));
      EXPECT_EQ(0, COM_FileListHas("nothing", count, list));
    }
    COM_FreeFileList(list, count);
  }
}

TEST_F(FileSystem, OneDirectorySearchAtATime) {
  Write("kv1/a", {});
  EXPECT_NE(nullptr, Sys_BeginFind(Path("kv1/*").c_str(), 0, 0));
  EXPECT_FATAL(Sys_BeginFind(Path("kv1/*").c_str(), 0, 0), "Sys_BeginFind without close");
  Sys_EndFind();
  // After the end, a further step finds nothing instead of using the closed search.
  EXPECT_EQ(nullptr, Sys_ContinueFind(0, 0));
  EXPECT_EQ(nullptr, Sys_BeginFind(Path("nowhere/*").c_str(), 0, 0));
  EXPECT_NE(nullptr, Sys_BeginFind(Path("kv1/*").c_str(), 0, 0));  // a failed begin left none open
  Sys_EndFind();
}

TEST_F(FileSystem, HostFilesKeepTheUmask) {
  mode_t old = umask(022);
  int fd = Sys_FdOpenWrite(Path("f").c_str());
  EXPECT_EQ(3, Sys_FdWrite(fd, "abc", 3));
  Sys_FdClose(fd);
  Sys_MakeDir(Path("d").c_str());
  Sys_AppendLog(Path("log").c_str(), "%s=%d\n", "a", 1);
  Sys_AppendLog(Path("log").c_str(), "b\n");
  // The old mask is restored before the first ASSERT, which could leave the test early and pass
  // the changed mask on to later tests. With 022, a file asked for as 0666 becomes 0644 and a
  // directory asked for as 0777 becomes 0755.
  umask(old);
  struct stat st;
  ASSERT_EQ(0, stat(Path("f").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  ASSERT_EQ(0, stat(Path("d").c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 0777);
  EXPECT_EQ("a=1\nb\n", Read("log"));

  int handle;
  EXPECT_EQ(3, Sys_FdOpenRead(Path("f").c_str(), &handle));
  char two[2];
  // Opening returned the length, 3. From position 1 two bytes remain, so the first read gets 2 and
  // the next one reports the end with 0.
  EXPECT_EQ(1, Sys_FdSeek(handle, 1));
  EXPECT_EQ(2, Sys_FdRead(handle, two, 2));
  EXPECT_EQ(0, Sys_FdRead(handle, two, 2));
  Sys_FdClose(handle);
  EXPECT_EQ(-1, Sys_FdOpenRead(Path("missing").c_str(), &handle));
  EXPECT_EQ(-1, handle);
  EXPECT_EQ(-1, Sys_ModifiedTime(Path("missing").c_str()));
  EXPECT_FATAL(Sys_FdOpenWrite(Path("no/such/dir").c_str()),
               "Error opening " + Path("no/such/dir") + ": No such file or directory");
}

TEST_F(FileSystem, PathAndDirCommands) {
  Write("kv1/pak0.pak", PackBytes({{"a", TextBytes("x")}, {"b", TextBytes("y")}}));
  Write("kv1/pak1.pak", PackBytes({{"a", TextBytes("z")}}));
  Write("kv1/Notes.TXT", {});
  Write("mymod/mod.cfg", {});
  Start({"-game", "mymod"});
  std::string kv1 = base + "/kv1", mod = base + "/mymod";
  ConsoleCapture path;
  RunText("path\n");
  EXPECT_EQ((std::vector<std::string>{"Current search path:", mod, kv1 + "/pak1.pak (1 files)",
                                      kv1 + "/pak0.pak (2 files)", kv1}),
            path.Lines());

  // The game directory comes first and again as the first search entry.
  ConsoleCapture dir;
  // Each directory gets its heading even when nothing matches, and a blank line closes its
  // section. Notes.TXT matches the lower-case pattern and is printed lowered.
  RunText("dir *.txt\n");
  EXPECT_EQ((std::vector<std::string>{"Directory of " + mod + "/*.txt", "----", "",
                                      "Directory of " + mod + "/*.txt", "----", "",
                                      "Directory of " + kv1 + "/*.txt", "----", "notes.txt", ""}),
            dir.Lines());
}

TEST_F(FileSystem, StartupDeclaresItsVariables) {
  Start({"-velmora", "+map", "start"});
  EXPECT_STREQ(com_cmdline_text, Cvar_TextByName("cmdline"));
  // 50 is the length of this text with its newline, so just the start of the description is
  // compared and what follows it is left open.
  EXPECT_EQ(0, std::strncmp("Adds command line parameters as script statements\n",
                            Cvar_Lookup("cmdline")->description, 50));
  for (const char *name : {"cutscene", "velx00", "velx19"}) {
    cvar *v = Cvar_Lookup(name);
    ASSERT_NE(nullptr, v) << name;
    EXPECT_STREQ(name[0] == 'c' ? "1" : "0", v->text);
    EXPECT_EQ(CVF_CONFIG, v->flags);
    EXPECT_STREQ("Special internal CVAR for velmora mod.", v->description);
  }
}
