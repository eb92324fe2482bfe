#include "engine/job/target_verifier.h"

#include <boost/iostreams/filtering_stream.hpp>
#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <vector>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "engine/base/aligned_memory.h"
#include "engine/base/block_handoff.h"
#include "engine/formats/decoding_filter.h"
#include "engine/formats/source_reading.h"
#include "engine/job/storage_wrap.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

// Adds up what the read-back finds, block by block.
class Findings {
 public:
  explicit Findings(VerifyProgress& progress) : Progress(progress) {}

  void Compare(const WrittenBlock& block, const std::byte* data, std::int64_t count) {
    const std::uint64_t hash = HashOfBytes(data, static_cast<std::size_t>(count));
    if (count == block.Count && hash == block.Hash) {
      Result.Bytes += count;
    } else {
      Differs(block.Offset);
      // Kept to learn whether it is a block written elsewhere.
      if (count == block.Count) ReadBack.push_back({block.Offset, count, hash});
    }
    Progress.Done += block.Count;
  }
  // Whether the blocks that read back otherwise are blocks written at other offsets.
  void FindWrap(const std::vector<WrittenBlock>& written) {
    const StorageWrap wrap = FindStorageWrap(written, ReadBack);
    Result.WrappedAt = wrap.ReadAt;
    Result.WrittenAt = wrap.WrittenAt;
  }
  void Differs(std::int64_t offset) {
    if (Result.DifferingBlocks++ == 0) Result.FirstDifference = offset;
  }
  void ReadFailed(std::int64_t offset, const SystemError& error, const std::wstring& reason = {}) {
    if (Result.FailedOffset < 0) {
      Result.FailedOffset = offset;
      Result.Error = error;
      Result.Reason = reason;
    }
  }
  [[nodiscard]] VerifyResult Stopped() {
    Result.Outcome = VerifyOutcome::Stopped;
    return Finish();
  }
  [[nodiscard]] VerifyResult Finish() {
    Progress.Running = false;
    if (Result.Outcome == VerifyOutcome::NotRun) {
      Result.Outcome = Result.FailedOffset >= 0       ? VerifyOutcome::ReadFailed
                       : Result.DifferingBlocks > 0 ? VerifyOutcome::Differs
                                                    : VerifyOutcome::Passed;
    }
    return Result;
  }

 private:
  VerifyProgress& Progress;
  VerifyResult Result;
  std::vector<ReadBackBlock> ReadBack;
};

void StartProgress(VerifyProgress& progress, const WrittenBlocks& written) {
  progress.Done = 0;
  progress.Total = written.Bytes();
  progress.Running = true;
}

// Blocks read back together, in one request, on their way from the reading thread to the
// comparison. Two blocks a request halve the handing over between the threads, which costs
// more than the hashing it lets overlap on a fast disk.
constexpr std::size_t BlocksPerRead = 2;

struct ReadBack {
  AlignedBlock Data;
  std::size_t First = 0;  // the first written block it holds
  std::size_t Count = 0;  // how many, one after the other
  std::array<DiskIoResult, BlocksPerRead> Reads;  // each block's share of the read
};

// Fills `slot` with the blocks from `first` on: as many as follow one another without a gap,
// up to BlocksPerRead, in one read. A read that fails is repeated block by block, so that an
// unreadable block does not take its neighbour with it.
void ReadRun(const DiskHandle& disk, const std::vector<WrittenBlock>& blocks, std::size_t first, ReadBack& slot) {
  std::size_t count = 1;
  std::int64_t length = blocks[first].Count;
  while (count < BlocksPerRead && first + count < blocks.size() &&
         blocks[first + count].Offset == blocks[first].Offset + length) {
    length += blocks[first + count].Count;
    ++count;
  }
  slot.First = first;
  slot.Count = count;
  const DiskIoResult whole = ReadDiskUncachedAt(disk, blocks[first].Offset, slot.Data.get(), static_cast<std::size_t>(length));
  std::int64_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const WrittenBlock& block = blocks[first + i];
    if (!whole.Failed()) {
      slot.Reads[i] = {std::clamp<std::int64_t>(whole.Count - at, 0, block.Count), 0};
    } else {
      slot.Reads[i] = ReadDiskUncachedAt(disk, block.Offset, slot.Data.get() + at, static_cast<std::size_t>(block.Count));
    }
    at += block.Count;
  }
}

// The reading side, on a thread of its own so that reading the next blocks overlaps hashing
// these, as in the copy: until all are read, the disk is gone, or the comparing side closes
// the handoff.
void ReadBlocksBack(const DiskHandle& disk, const std::vector<WrittenBlock>& blocks, BlockHandoff<ReadBack>& handoff) {
  for (std::size_t next = 0; next < blocks.size();) {
    ReadBack* slot = handoff.NextToFill();
    if (slot == nullptr) return;
    ReadRun(disk, blocks, next, *slot);
    next += slot->Count;
    bool gone = false;
    for (std::size_t i = 0; i < slot->Count; ++i) gone = gone || DiskGoneError(slot->Reads[i].Error);
    handoff.Filled();
    if (gone) return;
  }
}

}  // namespace

VerifyResult VerifyDiskTarget(const DiskHandle& disk, const WrittenBlocks& written, VerifyProgress& progress,
                              const std::atomic<bool>& stop) {
  StartProgress(progress, written);
  Findings findings(progress);
  const std::vector<WrittenBlock>& blocks = written.All();
  std::size_t largest = 0;
  for (const WrittenBlock& block : blocks) largest = std::max(largest, static_cast<std::size_t>(block.Count));
  const std::size_t capacity =
      (largest * BlocksPerRead + UncachedReadAlignment - 1) / UncachedReadAlignment * UncachedReadAlignment;
  std::array<ReadBack, 2> slots;
  for (ReadBack& slot : slots) {
    slot.Data = AllocateAligned(UncachedReadAlignment, std::max(capacity, UncachedReadAlignment));
    if (!slot.Data) {
      findings.ReadFailed(0, ENOMEM);
      return findings.Finish();
    }
  }
  BlockHandoff<ReadBack> handoff({&slots[0], &slots[1]});
  std::thread reader;
  try {
    reader = std::thread(ReadBlocksBack, std::cref(disk), std::cref(blocks), std::ref(handoff));
  } catch (const std::system_error& error) {
    findings.ReadFailed(0, error.code().value());
    return findings.Finish();
  }
  bool stopped = false;
  bool gone = false;
  for (std::size_t compared = 0; compared < blocks.size() && !gone;) {
    if (stop) {
      stopped = true;
      break;
    }
    const ReadBack& slot = *handoff.NextToEmpty();
    std::int64_t at = 0;
    for (std::size_t i = 0; i < slot.Count; ++i) {
      const WrittenBlock& block = blocks[slot.First + i];
      const DiskIoResult& read = slot.Reads[i];
      if (read.Failed()) {
        // An unreadable block is a difference as well; a disk that is gone has nothing more to give.
        findings.ReadFailed(block.Offset, read.Error);
        findings.Differs(block.Offset);
        progress.Done += block.Count;
        gone = gone || DiskGoneError(read.Error);
      } else {
        findings.Compare(block, slot.Data.get() + at, read.Count);
      }
      at += block.Count;
    }
    compared += slot.Count;
    handoff.Emptied();
  }
  handoff.Close();
  reader.join();
  if (stopped) return findings.Stopped();
  findings.FindWrap(blocks);
  return findings.Finish();
}

VerifyResult VerifyImageTarget(const std::wstring& path, CompressionKind compression, unsigned threads,
                               const WrittenBlocks& written, VerifyProgress& progress, const std::atomic<bool>& stop) {
  StartProgress(progress, written);
  Findings findings(progress);
  std::ifstream file;
  errno = 0;
  file.open(NativePath(path), std::ios::in | std::ios::binary);
  if (!file.is_open()) {
    findings.ReadFailed(0, errno != 0 ? errno : EIO);
    return findings.Finish();
  }
  SourceReading reading;
  boost::iostreams::filtering_istream chain;
  try {
    if (compression != CompressionKind::None) chain.push(DecodingFilter(compression, reading, threads), 65536);
    chain.push(file, 65536);
  } catch (const std::exception& e) {
    findings.ReadFailed(0, ENOMEM, WideFromUtf8(e.what()));
    return findings.Finish();
  }
  std::istream& image = chain;
  std::int64_t capacity = 0;
  for (const WrittenBlock& block : written.All()) capacity = std::max(capacity, block.Count);
  std::vector<std::byte> buffer(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 1)));
  std::int64_t position = 0;
  const std::vector<WrittenBlock>& blocks = written.All();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const WrittenBlock& block = blocks[i];
    if (stop) return findings.Stopped();
    errno = 0;
    image.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(block.Count));
    const std::int64_t count = image.gcount();
    if (image.bad() || reading.Damaged()) {
      findings.ReadFailed(position + count, errno != 0 && !reading.Damaged() ? errno : 0, reading.DamageText);
      findings.Differs(block.Offset);
      return findings.Finish();
    }
    findings.Compare(block, buffer.data(), count);
    position += count;
    if (count < block.Count) {
      // An image that ends early misses every block after this one.
      for (std::size_t missing = i + 1; missing < blocks.size(); ++missing) findings.Differs(blocks[missing].Offset);
      return findings.Finish();
    }
  }
  // An image that holds more than was written is not the image written either.
  char extra = 0;
  if (image.read(&extra, 1).gcount() > 0) findings.Differs(position);
  if (reading.Damaged()) findings.ReadFailed(position, 0, reading.DamageText);
  return findings.Finish();
}

}  // namespace velbrook
