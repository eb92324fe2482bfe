// Reading an image target back: the image that was written passes in every form, and each way
// an image can differ from what was written is found and placed.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "image_fixture.h"
#include "engine/job/target_verifier.h"
#include "engine/base/text_encoding.h"

namespace velbrook::test {
namespace {

constexpr std::size_t DataSize = 2 * MiB + MiB / 2;  // two whole blocks and a half one

// The hashes a copy of `data` records, block by block.
WrittenBlocks Recorded(const Bytes& data) {
  // Cuts the data at the same 1 MiB steps the expected offsets below count in. The last step is
  // shorter: at offset 2 MiB only 524288 bytes are left, and that is the length recorded.
  WrittenBlocks written;
  for (std::size_t offset = 0; offset < data.size(); offset += MiB) {
    const std::size_t count = std::min<std::size_t>(MiB, data.size() - offset);
    written.Record(static_cast<std::int64_t>(offset), data.data() + offset, static_cast<std::int64_t>(count));
  }
  return written;
}

// The stop flag is set before the verifier begins, so a stopped run does not depend on timing.
// Every call also checks that Running is false again afterwards, whether the image passed,
// differed, failed or was stopped.
VerifyResult Verify(const std::filesystem::path& image, CompressionKind kind, const WrittenBlocks& written,
                    bool stop = false) {
  VerifyProgress progress;
  const std::atomic<bool> stopped{stop};
  const VerifyResult result = VerifyImageTarget(WideFromUtf8(image.string()), kind, 0, written, progress, stopped);
  EXPECT_FALSE(progress.Running);
  return result;
}

class VerifierTest : public ::testing::Test {
 protected:
  TempDir Dir;
  Bytes Data = MixedBytes(DataSize, 9);
  // Built from Data, so it has to stay declared after it: members are initialised in declaration
  // order.
  WrittenBlocks Written = Recorded(Data);
};

TEST_F(VerifierTest, TheImageWrittenPassesInEveryForm) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  writeFile(Dir / "image.dsk", Data);
  // The -k option keeps image.dsk in place, so each of the following tools still finds its input
  // and the plain form is there to be verified too.
  ASSERT_TRUE(RunCommand("gzip -k -6 " + Quoted(Dir / "image.dsk")));
  ASSERT_TRUE(RunCommand("xz -k -T2 " + Quoted(Dir / "image.dsk")));
  ASSERT_TRUE(RunCommand("zstd -q -k " + Quoted(Dir / "image.dsk")));
  ASSERT_TRUE(RunCommand("bzip2 -k " + Quoted(Dir / "image.dsk")));
  const struct {
    const char* Name;
    CompressionKind Kind;
  } forms[] = {{"image.dsk", CompressionKind::None},   {"image.dsk.gz", CompressionKind::Gzip},
               {"image.dsk.xz", CompressionKind::Xz},   {"image.dsk.zst", CompressionKind::Zstd},
               {"image.dsk.bz2", CompressionKind::Bzip2}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.Name);
    const VerifyResult result = Verify(Dir / form.Name, form.Kind, Written);
    EXPECT_EQ(result.Outcome, VerifyOutcome::Passed);
    // The count is of unpacked bytes, so it is the same for all five forms whatever the size of
    // the file.
    EXPECT_EQ(result.Bytes, static_cast<std::int64_t>(DataSize));
  }
}

TEST_F(VerifierTest, EveryDifferenceIsFoundAndPlaced) {
  // A difference is placed at the start of its block, not at the byte: changing byte MiB + 5 is
  // reported at MiB. Blocks the image no longer reaches count as differing, so a cut at MiB + 10
  // spoils the second block and loses the third, which makes 2. Bytes beyond the recorded data
  // count as one more block, placed where the data should have ended.
  const struct {
    const char* What;
    std::function<Bytes(Bytes)> Alter;
    std::int64_t DifferingBlocks;
    std::int64_t FirstDifference;
  } cases[] = {
      {"one byte changed", [](Bytes b) { b[MiB + 5] ^= 1; return b; }, 1, MiB},
      {"the last byte changed", [](Bytes b) { b.back() ^= 1; return b; }, 1, 2 * MiB},
      {"ends inside the second block", [](Bytes b) { b.resize(MiB + 10); return b; }, 2, MiB},
      {"ends at a block boundary", [](Bytes b) { b.resize(2 * MiB); return b; }, 1, 2 * MiB},
      {"one byte more", [](Bytes b) { b.push_back(0); return b; }, 1, static_cast<std::int64_t>(DataSize)},
      {"empty", [](Bytes) { return Bytes{}; }, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Alter takes its argument by value, so Data stays intact and each case starts again from the
    // image that was recorded.
    writeFile(Dir / "image.dsk", c.Alter(Data));
    const VerifyResult result = Verify(Dir / "image.dsk", CompressionKind::None, Written);
    EXPECT_EQ(result.Outcome, VerifyOutcome::Differs);
    EXPECT_EQ(result.DifferingBlocks, c.DifferingBlocks);
    EXPECT_EQ(result.FirstDifference, c.FirstDifference);
  }
}

TEST_F(VerifierTest, AnImageThatCannotBeReadBackFails) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  writeFile(Dir / "image.dsk", Data);
  // Without -k gzip removes image.dsk and leaves only image.dsk.gz, which the stopped case at the
  // end reads.
  ASSERT_TRUE(RunCommand("gzip -6 " + Quoted(Dir / "image.dsk")));
  Bytes packed = readFile(Dir / "image.dsk.gz");
  // Half of a gzip stream unpacks for a while and then ends too early, so the run fails on reading
  // and not on a comparison.
  packed.resize(packed.size() / 2);
  writeFile(Dir / "cut.dsk.gz", packed);

  const VerifyResult cut = Verify(Dir / "cut.dsk.gz", CompressionKind::Gzip, Written);
  EXPECT_EQ(cut.Outcome, VerifyOutcome::ReadFailed);
  EXPECT_FALSE(cut.Reason.empty());
  // What could not be read is still counted as differing, so a failed read never looks like a
  // target without differences.
  EXPECT_GT(cut.DifferingBlocks, 0);

  const VerifyResult missing = Verify(Dir / "missing.dsk", CompressionKind::None, Written);
  EXPECT_EQ(missing.Outcome, VerifyOutcome::ReadFailed);
  EXPECT_EQ(missing.Error, ENOENT);

  const VerifyResult stopped = Verify(Dir / "image.dsk.gz", CompressionKind::Gzip, Written, true);
  EXPECT_EQ(stopped.Outcome, VerifyOutcome::Stopped);
  // Being stopped is an outcome of its own: it is neither a pass nor a failure.
  EXPECT_FALSE(stopped.Failed());
}

// The first block of a disk target is written last; the record still lists blocks in order.
TEST(WrittenBlocksTest, ABlockWrittenOutOfOrderTakesItsPlace) {
  const Bytes data = MixedBytes(3 * MiB, 4);
  WrittenBlocks written;
  // Offset 0 is recorded last. Comparing the hashes below as well as the offsets shows that each
  // hash moved together with its block.
  for (const std::int64_t offset : {MiB, 2 * MiB, std::int64_t{0}}) written.Record(offset, data.data() + offset, MiB);
  ASSERT_EQ(written.All().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(written.All()[i].Offset, static_cast<std::int64_t>(i) * MiB);
    EXPECT_EQ(written.All()[i].Hash, HashOfBytes(data.data() + i * MiB, MiB));
  }
  EXPECT_EQ(written.Bytes(), 3 * MiB);
}

}  // namespace
}  // namespace velbrook::test
