// Tests of the plain helpers: temporary directories and pattern data.
#include "support/file_helpers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace velbrook::test {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, RemovesItsWholeTreeOnDestruction) {
    fs::path where;
    {
        TempDir dir;
        where = dir.path();
        // Without this check the last line would also pass for a directory that never existed.
        ASSERT_TRUE(fs::is_directory(where));
        fs::create_directories(dir / "a" / "b");
        writeFile(dir / "a" / "b" / "file", patternBytes(1, 100));
        // remove_all deletes a link itself and does not follow it, so the tree must also go with a
        // link to one of its own folders inside.
        fs::create_symlink(dir / "a", dir / "link");
    }
    EXPECT_FALSE(fs::exists(where));
}

TEST(TempDir, EachOneIsFreshAndAbsolute) {
    TempDir first;
    TempDir second;
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(first.path().is_absolute());
    EXPECT_TRUE(fs::is_empty(first.path()));
}

TEST(TempDir, MovedFromDirectoryLeavesTheTreeToItsNewOwner) {
    TempDir original;
    const fs::path where = original.path();
    {
        TempDir moved(std::move(original));
        { TempDir emptied(std::move(original)); }  // owns nothing, removes nothing
        EXPECT_TRUE(fs::is_directory(where));
    }
    EXPECT_FALSE(fs::exists(where));
}

TEST(PatternBytes, NoTwoSectorsOfAnImageAreEqual) {
    constexpr std::size_t kSector = 512;
    // One sector more than 4 MiB makes 8193 sectors, so a pattern that started again after 4 MiB
    // would repeat the first sector and be caught.
    const Bytes image = patternBytes(7, 4 * 1024 * 1024 + kSector);
    std::set<std::string> sectors;
    for (std::size_t at = 0; at < image.size(); at += kSector)
        sectors.emplace(reinterpret_cast<const char*>(image.data() + at), kSector);
    // The set drops duplicates, so the sizes match only if all sectors differ.
    EXPECT_EQ(sectors.size(), image.size() / kSector);
}

TEST(PatternBytes, AnyRangeIsTheSliceOfTheWholeStream) {
    const Bytes whole = patternBytes(3, 10000);
    // The offsets lie on and beside multiples of 8 and 512. The last slice ends at 4093 + 1000 =
    // 5093, well inside the 10000 bytes of whole.
    for (const std::uint64_t offset : {0u, 1u, 7u, 8u, 511u, 512u, 4093u}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const Bytes part = patternBytes(3, 1000, offset);
        EXPECT_EQ(part, Bytes(whole.begin() + offset, whole.begin() + offset + 1000));
    }
}

TEST(PatternBytes, DifferentSeedsGiveDifferentData) {
    // Equal seeds must agree first, or the difference below would say nothing about the seed.
    EXPECT_EQ(patternBytes(1, 512), patternBytes(1, 512));
    EXPECT_NE(patternBytes(1, 512), patternBytes(2, 512));
}

}  // namespace
}  // namespace velbrook::test
