// Files the program creates are its own: a name that is taken is never opened, a checksum-like
// file replaces whatever has its name, and links that another user planted in a shared folder
// are found before anything is written through them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "engine/system/own_files.h"
#include "engine/system/planted_links.h"
#include "engine/base/text_encoding.h"
#include "support/file_helpers.h"
#include "support/planted_links.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;

std::wstring PathOf(const fs::path& p) { return WideFromUtf8(p.string()); }

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What may already have the name: nothing, a file, a link to a file, a link that leads nowhere.
enum class Occupant { Nothing, File, LinkToFile, DanglingLink };

struct OccupiedName {
  const char* Case;
  Occupant There;
};

constexpr OccupiedName Occupants[] = {
    {"nothing there", Occupant::Nothing},
    {"a file there", Occupant::File},
    {"a link to another file", Occupant::LinkToFile},
    {"a link that leads nowhere", Occupant::DanglingLink},
};

class OwnFilesTest : public ::testing::Test {
 protected:
  // Puts `there` at Dir/name; the file a link points to is Dir/other.
  fs::path Occupy(const std::string& name, Occupant there) {
    const fs::path path = Dir / name;
    switch (there) {
      case Occupant::Nothing: break;
      case Occupant::File: test::writeFile(path, Kept); break;
      case Occupant::LinkToFile:
        test::writeFile(Dir / "other", Kept);
        fs::create_symlink(Dir / "other", path);
        break;
      case Occupant::DanglingLink: fs::create_symlink(Dir / "nowhere", path); break;
    }
    return path;
  }

  void ExpectOccupantKept(const fs::path& path, Occupant there) {
    switch (there) {
      case Occupant::Nothing: break;
      case Occupant::File: EXPECT_EQ(test::readFile(path), Kept); break;
      case Occupant::LinkToFile: EXPECT_EQ(test::readFile(Dir / "other"), Kept); break;
      case Occupant::DanglingLink: EXPECT_FALSE(fs::exists(Dir / "nowhere")); break;
    }
  }

  test::TempDir Dir;
  const test::Bytes Kept = test::patternBytes(3, 1000);
};

TEST_F(OwnFilesTest, ATakenNameIsLeftAsItIsForAFreshOneBesideIt) {
  int n = 0;
  for (const OccupiedName& c : Occupants) {
    SCOPED_TRACE(c.Case);
    const std::string name = "image" + std::to_string(n++) + ".dsk.part";
    const fs::path path = Occupy(name, c.There);
    const NewFile file = CreateOwnFile(PathOf(path));
    ASSERT_TRUE(file.Ok()) << file.Error;
    ASSERT_EQ(::write(file.Fd, "new", 3), 3);
    CloseDescriptor(file.Fd);
    if (c.There == Occupant::Nothing) {
      EXPECT_EQ(file.Path, PathOf(path));
    } else {
      // NAME-XXXXXX: six letters or digits after the taken name.
      const std::string made = Utf8FromWide(file.Path);
      const std::string stem = path.string() + "-";
      EXPECT_EQ(made.substr(0, stem.size()), stem);
      EXPECT_EQ(made.size(), stem.size() + 6);
      EXPECT_TRUE(std::all_of(made.begin() + static_cast<std::ptrdiff_t>(stem.size()), made.end(),
                              [](unsigned char ch) { return std::isalnum(ch) != 0; }));
    }
    EXPECT_FALSE(fs::is_symlink(NativePath(file.Path)));
    EXPECT_EQ(test::readFile(NativePath(file.Path)), (test::Bytes{'n', 'e', 'w'}));
    ExpectOccupantKept(path, c.There);
  }
}

TEST_F(OwnFilesTest, CreatingANewFileFailsOnAnyNameThatIsTaken) {
  for (const OccupiedName& c : Occupants) {
    if (c.There == Occupant::Nothing) continue;
    SCOPED_TRACE(c.Case);
    const fs::path path = Occupy(std::string("taken-") + c.Case, c.There);
    const NewFile file = CreateNewFile(PathOf(path));
    EXPECT_FALSE(file.Ok());
    EXPECT_EQ(file.Error, SystemError(EEXIST));
    ExpectOccupantKept(path, c.There);
  }
}

TEST_F(OwnFilesTest, ReplacedContentTakesTheNameAndFollowsNoLink) {
  int n = 0;
  for (const OccupiedName& c : Occupants) {
    SCOPED_TRACE(c.Case);
    const std::string name = "image" + std::to_string(n++) + ".dsk.sha256";
    const fs::path path = Occupy(name, c.There);
    const std::vector<std::string> before = NamesIn(Dir.path());
    ASSERT_EQ(ReplaceFileContent(PathOf(path), "digest  image.dsk\n"), SystemError());
    EXPECT_FALSE(fs::is_symlink(path));
    const std::string text = "digest  image.dsk\n";
    EXPECT_EQ(test::readFile(path), test::Bytes(text.begin(), text.end()));
    // A file of that name is what is replaced; a link's file is not touched.
    if (c.There != Occupant::File) ExpectOccupantKept(path, c.There);
    // No temporary file stays behind; the name exists now, whatever was there before.
    std::vector<std::string> expected = before;
    if (c.There == Occupant::Nothing) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(Dir.path()), expected);
  }
}

TEST_F(OwnFilesTest, ReplacingInAFolderThatCannotBeWrittenLeavesNothing) {
  const SystemError error = ReplaceFileContent(PathOf(Dir / "missing" / "image.dsk.sha256"), "digest\n");
  EXPECT_EQ(error, SystemError(ENOENT));
  EXPECT_EQ(NamesIn(Dir.path()), std::vector<std::string>{});
}

// As root, beside links that nobody planted.
class PlantedLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::CanPlantLinks()) GTEST_SKIP() << "needs root and setpriv to plant links as nobody";
    test::MakeSharedFolder(Shared);
    fs::create_directory(Closed);  // root's own, 0755 by the umask: nobody else writes there
    fs::permissions(Closed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(Private);
    test::writeFile(Private / "file", test::Bytes{1});
  }

  test::TempDir Dir;
  fs::path Shared = Dir / "shared";
  fs::path Closed = Dir / "closed";
  fs::path Private = Dir / "private";
};

TEST_F(PlantedLinkTest, OnlyAnotherUsersLinkInAFolderOthersWriteIsFound) {
  test::PlantLinkAsNobody(Private / "file", Shared / "theirs.dsk");
  test::PlantLinkAsNobody(Private, Shared / "their-folder");
  fs::create_symlink(Private / "file", Shared / "mine.dsk");
  fs::create_symlink(Shared / "theirs.dsk", Closed / "mine-to-theirs.dsk");
  // A link of theirs moved into a folder that only root writes: nobody can change it there.
  test::PlantLinkAsNobody(Private / "file", Shared / "moved.dsk");
  fs::rename(Shared / "moved.dsk", Closed / "moved.dsk");
  // A folder writable by its group is shared as well.
  fs::create_directory(Dir / "group");
  fs::permissions(Dir / "group", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_exec);
  test::PlantLinkAsNobody(Private / "file", Shared / "group-link.dsk");
  fs::rename(Shared / "group-link.dsk", Dir / "group" / "theirs.dsk");

  const struct {
    const char* Case;
    fs::path Path;
    fs::path Found;  // empty: nothing is found
  } cases[] = {
      {"no link", Shared / "plain.dsk", {}},
      {"a link of root's own", Shared / "mine.dsk", {}},
      {"another user's link in a shared folder", Shared / "theirs.dsk", Shared / "theirs.dsk"},
      {"another user's link as a folder", Shared / "their-folder" / "new.dsk", Shared / "their-folder"},
      {"a link of root's leading to theirs", Closed / "mine-to-theirs.dsk", Shared / "theirs.dsk"},
      {"another user's link in a folder only root writes", Closed / "moved.dsk", {}},
      {"another user's link in a group's folder", Dir / "group" / "theirs.dsk", Dir / "group" / "theirs.dsk"},
      {"reached through a relative spelling", Shared / ".." / "shared" / "theirs.dsk", Shared / "theirs.dsk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const PlantedLink link = FindPlantedLink(PathOf(c.Path));
    EXPECT_EQ(Utf8FromWide(link.Path), c.Found.string());
    if (!c.Found.empty()) {
      EXPECT_EQ(link.Owner, L"nobody");
    }
  }
}

}  // namespace
}  // namespace velbrook
