/*
 * Checks that compression settings pass correctly between an in-memory store and the fields of a
 * CloneJob, in both directions.
 */
#include <gtest/gtest.h>

#include "recording_window.h"
#include "settings_store.h"

namespace velbrook {
namespace {

// The three values are checked separately. A type of 7 or -1 becomes Gzip and a level of 0 or 10
// becomes 1, while a CompressImage of 5 still reads as on.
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::MapSettings store;
    store.Values = c.Stored;
    // A fresh job per case, so a field the loader failed to set cannot keep a value from the case
    // before.
    CloneJob job;
    LoadCompressionSettings(store, job);
    EXPECT_EQ(job.CompressImage, c.Compress);
    EXPECT_EQ(job.CompressionType, c.Kind);
    EXPECT_EQ(job.CompressionLevel, c.Level);
  }
}

TEST(CompressionSettings, StoredAsIntegers) {
  test::MapSettings store;
  CloneJob job;
  job.CompressImage = true;
  job.CompressionType = CompressionKind::Bzip2;
  job.CompressionLevel = 7;
  StoreCompressionSettings(store, job);
  // Comparing the whole map also catches a key that should not have been written.
  EXPECT_EQ(store.Values, (std::map<std::string, int>{{"CompressImage", 1}, {"CompressionType", 1}, {"CompressionLevel", 7}}));
}

}  // namespace
}  // namespace velbrook
