// Reading the target back after the copy, and the checksums users compare: what velbrook-cli
// finds on sound and unsound disks, on images of every form, and the exit status it gives.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <cstdio>
#include <optional>

#include "cli_runner.h"
#include "support/faulty_disk.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"
#include "support/unique_fd.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using test::CliRun;
constexpr std::size_t MiB = 1048576;

// What a shell command prints, without the last newline.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string Sha256Of(const fs::path& file) { return Output("sha256sum < '" + file.string() + "' | cut -d' ' -f1"); }

bool HasLineStarting(const CliRun& run, const std::string& start) {
  for (const std::string& line : run.OutLines()) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

class CliVerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Source = test::patternBytes(31, 3 * MiB + 4096);
    test::writeFile(Dir / "source.dsk", Source);
  }
  CliRun Run(std::vector<std::string> args) {
    return test::RunCli({.Args = std::move(args), .ConfigHome = Dir / "config", .WorkDir = Dir.path()});
  }

  test::TempDir Dir;
  test::Bytes Source;
};

TEST_F(CliVerifyTest, ImagesAreReadBackThroughTheirDecompressorOnRequest) {
  for (const char* name : {"out.dsk", "out.dsk.gz", "out.dsk.bz2", "out.dsk.zz", "out.dsk.zst", "out.dsk.xz"}) {
    SCOPED_TRACE(name);
    const CliRun run = Run({"--verify", "source.dsk", name});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_TRUE(run.OutHasLine("Verified: 3.00 MB, no differences"));
  }
  // Images are not read back unless asked.
  const CliRun plain = Run({"-y", "source.dsk", "out.dsk.gz"});
  EXPECT_EQ(plain.ExitStatus, 0) << plain.Err;
  EXPECT_FALSE(HasLineStarting(plain, "Verif"));
}

TEST_F(CliVerifyTest, Sha256OfTheSourceAndAChecksumFileThatSha256sumAccepts) {
  const std::string sourceDigest = Sha256Of(Dir / "source.dsk");
  ASSERT_EQ(sourceDigest.size(), 64u);

  const CliRun raw = Run({"--sha256", "source.dsk", "saved.dsk"});
  ASSERT_EQ(raw.ExitStatus, 0) << raw.Err;
  EXPECT_TRUE(raw.OutHasLine("SHA-256: " + sourceDigest));
  EXPECT_TRUE(raw.OutHasLine("Checksum file: saved.dsk.sha256")) << raw.Out;
  EXPECT_EQ(Output("cat '" + (Dir / "saved.dsk.sha256").string() + "'"), sourceDigest + "  saved.dsk");
  EXPECT_EQ(std::system(("cd '" + Dir.path().string() + "' && sha256sum --quiet -c saved.dsk.sha256").c_str()), 0);

  // A compressed image's checksum file names the file itself; the report gives both digests.
  const CliRun packed = Run({"--sha256", "source.dsk", "saved.dsk.xz"});
  ASSERT_EQ(packed.ExitStatus, 0) << packed.Err;
  EXPECT_TRUE(packed.OutHasLine("SHA-256: " + sourceDigest));
  EXPECT_TRUE(packed.OutHasLine("SHA-256 of saved.dsk.xz: " + Sha256Of(Dir / "saved.dsk.xz")));
  EXPECT_EQ(std::system(("cd '" + Dir.path().string() + "' && sha256sum --quiet -c saved.dsk.xz.sha256").c_str()), 0);

  // Without --sha256 there is neither.
  const CliRun none = Run({"-y", "source.dsk", "saved.dsk"});
  ASSERT_EQ(none.ExitStatus, 0) << none.Err;
  EXPECT_FALSE(HasLineStarting(none, "SHA-256"));
}

class CliVerifyDiskTest : public CliVerifyTest {
 protected:
  void SetUp() override {
    VELBROOK_SKIP_UNLESS_LOOP_DEVICES();
    CliVerifyTest::SetUp();
  }
};

TEST_F(CliVerifyDiskTest, ASoundDiskVerifiesAndNoVerifySkipsIt) {
  test::writeFile(Dir / "disk.img", test::Bytes(4 * MiB, 0));
  test::LoopDevice loop(Dir / "disk.img");

  const CliRun run = Run({"--sha256", "source.dsk", loop.path().string()});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_TRUE(run.OutHasLine("Verified: 3.00 MB, no differences"));
  EXPECT_TRUE(run.OutHasLine("SHA-256: " + Sha256Of(Dir / "source.dsk")));
  EXPECT_EQ(test::readRange(loop.path(), 0, Source.size()), Source);

  test::writeFile(Dir / "other.img", test::Bytes(4 * MiB, 0));
  test::LoopDevice other(Dir / "other.img");
  const CliRun skipped = Run({"--no-verify", "source.dsk", other.path().string()});
  ASSERT_EQ(skipped.ExitStatus, 0) << skipped.Err;
  EXPECT_FALSE(HasLineStarting(skipped, "Verif"));
}

// Disks that take every write and give back something else. The test holds the device open
// through the job, so that the pages the copy wrote stay cached: a read-back from the page
// cache would find every byte as written.
struct UnsoundDisk {
  const char* What;
  std::optional<std::uint64_t> StoredSize;  // a counterfeit card: offsets wrap at this size
  std::vector<std::uint64_t> FlippedReads;  // bytes that read back inverted
  std::vector<test::ByteRange> BadReads;     // sectors that cannot be read back
  std::vector<std::string> Findings;
};

TEST_F(CliVerifyDiskTest, UnsoundDisksFailVerificationWithExit5) {
  VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
  // 6 MiB onto a card that claims 8 MiB and stores 2: block 0 is written last and reads back
  // right, blocks 1 to 4 read back as later blocks, block 5 as itself.
  const test::Bytes image = test::patternBytes(32, 6 * MiB);
  test::writeFile(Dir / "image.dsk", image);
  const UnsoundDisk disks[] = {
      {"counterfeit card", 2 * MiB, {}, {},
       {"Verify failed: 4 blocks differ, the first at offset 1048576",
        "The disk returns at offset 2097152 what was written at offset 0: it stores about 2.00 MB, not the 8.00 MB "
        "it claims"}},
      {"byte that goes bad on read", std::nullopt, {2 * MiB + 777}, {},
       {"Verify failed: 1 block differs, the first at offset 2097152"}},
      // Its neighbours are read back and found right: only the block with the sector differs.
      {"sector that cannot be read back", std::nullopt, {}, {{3 * MiB + 4096, 512}},
       {"Verify failed: could not read the disk back at offset 3145728: Input/output error",
        "Verify failed: 1 block differs, the first at offset 3145728"}},
  };
  for (const UnsoundDisk& unsound : disks) {
    SCOPED_TRACE(unsound.What);
    for (const bool verify : {true, false}) {
      test::writeFile(Dir / "backing.img", test::Bytes(8 * MiB, 0));
      test::FaultyDiskOptions options;
      options.storedSize = unsound.StoredSize;
      options.flippedReads = unsound.FlippedReads;
      options.badReads = unsound.BadReads;
      test::FaultyDisk disk(Dir / "backing.img", options);
      test::UniqueFd holder = test::UniqueFd::open(disk.devicePath(), O_RDONLY);

      const CliRun run = Run({verify ? "--verify" : "--no-verify", "image.dsk", disk.devicePath().string()});
      if (!verify) {
        // Without reading back, the job looks like a success.
        EXPECT_EQ(run.ExitStatus, 0) << run.Err;
        continue;
      }
      EXPECT_EQ(run.ExitStatus, 5) << run.Err;
      for (const std::string& finding : unsound.Findings) EXPECT_TRUE(run.OutHasLine(finding)) << run.Out;
      EXPECT_FALSE(HasLineStarting(run, "Verified"));
      // The cached pages hold every byte as written, yet verification did not pass.
      EXPECT_EQ(test::readRange(disk.devicePath(), 0, image.size()), image);
    }
  }
}

}  // namespace
}  // namespace velbrook
