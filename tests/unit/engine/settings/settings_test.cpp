/*
 * Checks how compression settings get from stored integers to usable values, and where those
 * integers are found. The first tests load and store through an in-memory map, so they see only
 * the rules for ranges and defaults. The later ones write real files into a scratch folder and
 * read them back through SettingsFile, which covers the text format and the order in which several
 * files are asked. The last one changes environment variables of the whole process and has to put
 * them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "unit/engine/job/recording_front_end.h"
#include "engine/settings/settings_file.h"
#include "engine/settings/settings_store.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {

// Each value is judged on its own, so one bad value does not spoil the others: type 3 falls back
// to Gzip while CompressImage 1 still counts. Levels 0 and 10 both become 1 and 9 is kept. The
// switch has no range check that rejects 5; it reads as on.
TEST(CompressionSettings, MissingAndOutOfRangeValuesReadAsTheirDefaults) {
  const struct {
    const char* Name;
    std::map<std::string, int> Stored;
    bool Compress;
    CompressionKind Kind;
    int Level;
  } cases[] = {
      {"first run", {}, false, CompressionKind::Gzip, 1},
      {"all out of range", {{"CompressionType", 7}, {"CompressionLevel", 0}, {"CompressImage", 5}}, true,
       CompressionKind::Gzip, 1},
      {"level 10", {{"CompressionLevel", 10}}, false, CompressionKind::Gzip, 1},
      {"negative type", {{"CompressionType", -1}}, false, CompressionKind::Gzip, 1},
      {"in range", {{"CompressionType", 2}, {"CompressionLevel", 9}, {"CompressImage", 1}}, true,
       CompressionKind::Zlib, 9},
      // 3 is no compressor: it reads as the default one, as any value outside the list does.
      {"type 3", {{"CompressionType", 3}, {"CompressImage", 1}}, true, CompressionKind::Gzip, 1},
      {"zstd", {{"CompressionType", 4}, {"CompressionLevel", 3}}, false, CompressionKind::Zstd, 3},
      {"xz", {{"CompressionType", 5}, {"CompressImage", 1}}, true, CompressionKind::Xz, 1},
      {"type 6", {{"CompressionType", 6}}, false, CompressionKind::Gzip, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new store for each case, so no value from an earlier one can hide a missing key.
    test::MapSettings store;
    store.Values = c.Stored;
    const CompressionSettings settings = LoadCompressionSettings(store);
    EXPECT_EQ(settings.Compress, c.Compress);
    EXPECT_EQ(settings.Kind, c.Kind);
    EXPECT_EQ(settings.Level, c.Level);
  }
}

TEST(CompressionSettings, StoredAsIntegers) {
  test::MapSettings store;
  StoreCompressionSettings(store, {.Compress = true, .Kind = CompressionKind::Bzip2, .Level = 7});
  // The whole map is compared, so an extra key or a renamed one fails as surely as a wrong number.
  // These names and numbers are what earlier runs left in storage; changing them would make stored
  // choices unreadable.
  EXPECT_EQ(store.Values, (std::map<std::string, int>{{"CompressImage", 1}, {"CompressionType", 1}, {"CompressionLevel", 7}}));
}

// The numbers for these two lie beyond the unused 3, so a range check that stopped too early would
// turn them into Gzip on loading. The level 9 differs from the default 1, which shows that it was
// really read.
TEST(CompressionSettings, ZstdAndXzSurviveAStoreAndALoad) {
  for (const CompressionKind kind : {CompressionKind::Zstd, CompressionKind::Xz}) {
    test::MapSettings store;
    StoreCompressionSettings(store, {.Compress = true, .Kind = kind, .Level = 9});
    const CompressionSettings read = LoadCompressionSettings(store);
    EXPECT_EQ(read.Kind, kind);
    EXPECT_TRUE(read.Compress);
    EXPECT_EQ(read.Level, 9);
  }
}

// The console program reads the window's settings file itself; what it makes of a file's text.
TEST(SettingsFile, ReadsTopLevelKeysOfTheWindowsFile) {
  // Keys count when they stand under [General] or before any section. The last such line wins, so
  // 2 followed by 3 gives 3. A value must be a whole int with at most one sign, quotes and a
  // trailing comment aside; "6x", "+-6" and 99999999999 give nothing at all rather than a part of
  // the number.
  const struct {
    const char* Name;
    const char* Text;
    std::optional<int> Level;
  } cases[] = {
      {"as the window writes it", "[General]\nCompressImage=1\nCompressionLevel=6\n", 6},
      {"before any section", "CompressionLevel=4\n[Other]\nCompressionLevel=8\n", 4},
      {"other sections are not top level", "[Recent]\nCompressionLevel=8\n", std::nullopt},
      {"spaces, quotes and a comment", "  [General]\r\n CompressionLevel = \"7\" ; chosen\r\n", 7},
      {"comment lines", "[General]\n;CompressionLevel=2\n#CompressionLevel=3\n", std::nullopt},
      {"a later line wins", "[General]\nCompressionLevel=2\nCompressionLevel=3\n", 3},
      {"signs", "[General]\nCompressionLevel=+5\n", 5},
      {"negative", "[General]\nCompressionLevel=-1\n", -1},
      {"not a number", "[General]\nCompressionLevel=true\n", std::nullopt},
      {"trailing text", "[General]\nCompressionLevel=6x\n", std::nullopt},
      {"double sign", "[General]\nCompressionLevel=+-6\n", std::nullopt},
      {"beyond int", "[General]\nCompressionLevel=99999999999\n", std::nullopt},
      {"empty value", "[General]\nCompressionLevel=\n", std::nullopt},
      {"keys are case-sensitive", "[General]\ncompressionlevel=6\n", std::nullopt},
      {"no equals sign", "[General]\nCompressionLevel\n", std::nullopt},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the next line reads it. Opening it also empties the file of the case
    // before. Binary mode keeps the CR LF of the text as given.
    std::ofstream(dir / "Velbrook.conf", std::ios::binary) << c.Text;
    EXPECT_EQ(SettingsFile({dir / "Velbrook.conf"}).ReadInt("CompressionLevel"), c.Level);
  }
}

TEST(SettingsFile, TheFirstFileWithAKeyGivesItAndMissingFilesAreEmpty) {
  test::TempDir dir;
  std::ofstream(dir / "user.conf") << "[General]\nCompressionLevel=3\n";
  std::ofstream(dir / "system.conf") << "[General]\nCompressionLevel=9\nCompressionType=2\n";
  // The search goes key by key, not file by file. The level is 3 because user.conf comes before
  // system.conf, yet the type is still taken from system.conf, as user.conf lacks it. A file that
  // does not exist is passed over without an error.
  const SettingsFile settings({dir / "missing.conf", dir / "user.conf", dir / "system.conf"});
  EXPECT_EQ(settings.ReadInt("CompressionLevel"), 3);
  EXPECT_EQ(settings.ReadInt("CompressionType"), 2);
  EXPECT_EQ(settings.ReadInt("CompressImage"), std::nullopt);
}

#ifndef _WIN32
// The XDG folders are where Linux keeps settings; Windows reads them from the registry.
TEST(SettingsFile, SearchesTheUsersFoldersThenTheSystemsProgramFileFirst) {
  // Each folder gives two candidates, the one in the Velbrook subfolder first. The user's folder
  // comes before all system folders, which keep the order of the colon-separated list. The second
  // case leaves both XDG variables unset, so $HOME/.config and /etc/xdg take their place.
  const struct {
    const char* ConfigHome;
    const char* Home;
    const char* ConfigDirs;
    std::vector<std::string> Files;
  } cases[] = {
      {"/c", "/h", "/s1:/s2",
       {"/c/Velbrook/Velbrook.conf", "/c/Velbrook.conf", "/s1/Velbrook/Velbrook.conf", "/s1/Velbrook.conf",
        "/s2/Velbrook/Velbrook.conf", "/s2/Velbrook.conf"}},
      {nullptr, "/h", nullptr,
       {"/h/.config/Velbrook/Velbrook.conf", "/h/.config/Velbrook.conf", "/etc/xdg/Velbrook/Velbrook.conf",
        "/etc/xdg/Velbrook.conf"}},
  };
  const auto set = [](const char* name, const char* value) {
    // A null value removes the variable, which is not the same as setting it to an empty string.
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  };
  // Copied into strings before anything is changed, since the pointers getenv returns need not
  // survive a later setenv. An empty string stands for a variable to be unset again at the end.
  const std::string saved[] = {std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "",
                               std::getenv("HOME") ? std::getenv("HOME") : "",
                               std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : ""};
  for (const auto& c : cases) {
    set("XDG_CONFIG_HOME", c.ConfigHome);
    set("HOME", c.Home);
    set("XDG_CONFIG_DIRS", c.ConfigDirs);
    std::vector<std::string> files;
    for (const auto& file : UserSettingsFiles()) files.push_back(file.string());
    // EXPECT and not ASSERT: a fatal failure would leave the test here and skip the restoring of
    // the variables below.
    EXPECT_EQ(files, c.Files);
  }
  set("XDG_CONFIG_HOME", saved[0].empty() ? nullptr : saved[0].c_str());
  set("HOME", saved[1].empty() ? nullptr : saved[1].c_str());
  set("XDG_CONFIG_DIRS", saved[2].empty() ? nullptr : saved[2].c_str());
}
#endif

}  // namespace
}  // namespace velbrook
