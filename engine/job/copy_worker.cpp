#include "engine/job/copy_worker.h"

#include "engine/base/aligned_memory.h"
#include "engine/job/background_sha256.h"
#include "engine/base/block_handoff.h"
#include "engine/job/image_streams.h"
#include "engine/system/image_target.h"
#include "engine/job/partition_table_erase.h"
#include "engine/job/target_verifier.h"
#include "engine/base/text_encoding.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace velbrook {
namespace {

using BlockBuffer = AlignedBlock;

// Page-aligned, so that the disk layer may hand it to direct I/O.
BlockBuffer AllocateBlockBuffer() { return AllocateAligned(4096, CopyBlockSize); }

// One block on its way from the source to the target.
struct Block {
  BlockBuffer Data = AllocateBlockBuffer();
  std::int64_t Count = 0;   // bytes to write; 0 ends the job
  bool Unreadable = false;  // a disk block that could not be read: Data holds zeros
  JobEnd End;               // why the source ended, when Count is 0
  bool Hashed = false;      // Hash holds HashOfBytes of the Count bytes
  std::uint64_t Hash = 0;
};

// Where the hash of each block for the read-back is taken: on the side that would otherwise
// wait. A plain source is read faster than a disk is written, so its reader hashes; a
// decompressing reader is the slower side, so the writer hashes behind it.
bool HashWhileReading(const CloneJob& job) {
  return VerifyAsked(job) && !job.Plan.SourceCompressed && job.Plan.SourceEntry.empty();
}

// A chain that holds nothing but its file would copy every block once more through its buffer
// and pass it on in pieces of that buffer's size; such a chain is stepped over, and the block
// goes between the file stream and the buffer in one call. A chain with a (de)compressor is
// always used: the filter must see every byte.
bool ChainHoldsOnlyTheFile(const boost::iostreams::filtering_istream& chain) { return chain.size() == 1; }
bool ChainHoldsOnlyTheFile(const boost::iostreams::filtering_ostream& chain) { return chain.size() == 1; }

std::istream& SourceStream(CloneJob& job) {
  if (ChainHoldsOnlyTheFile(job.Run.SourceChain)) return job.Run.SourceFile;
  return job.Run.SourceChain;
}

std::ostream& TargetStream(CloneJob& job) {
  if (ChainHoldsOnlyTheFile(job.Run.TargetChain)) return job.Run.TargetFile;
  return job.Run.TargetChain;
}

// Fills `block` with the source's bytes at `position`. The buffer is not cleared first: only
// the bytes that a read delivered are written, and an unreadable disk block is zeroed here.
void ReadBlock(CloneJob& job, std::int64_t position, Block& block) {
  block.Count = 0;
  block.Unreadable = false;
  block.End = {};
  switch (job.Plan.SourceKind) {
    case EndpointKind::Disk: {
      const std::int64_t remaining = job.Plan.SourceSize - position;
      if (remaining <= 0) {
        block.End = {JobEndReason::Completed, position, 0};
        return;
      }
      const auto n = static_cast<std::size_t>(
          remaining >= static_cast<std::int64_t>(CopyBlockSize) ? CopyBlockSize : remaining);
      const DiskIoResult r = ReadDiskAt(job.Run.SourceHandle, position, block.Data.get(), n);
      // A disk that is gone fails every read, or reads as empty, from here on: the job ends
      // rather than writing zeros for the rest of it. The block that failed is not written.
      if ((r.Failed() || r.Count == 0) && (DiskGoneError(r.Error) || !DiskStillPresent(job.Run.SourceHandle))) {
        block.End = {JobEndReason::SourceRemoved, position, r.Error};
        return;
      }
      if (r.Failed()) {
        // An unreadable block becomes zeros and the copy goes on.
        std::memset(block.Data.get(), 0, n);
        block.Count = static_cast<std::int64_t>(n);
        block.Unreadable = true;
        return;
      }
      if (r.Count == 0) block.End = {JobEndReason::SourceEndedEarly, position, 0};
      block.Count = r.Count;
      return;
    }
    case EndpointKind::Stream: {
      std::istream& source = SourceStream(job);
      errno = 0;
      source.read(reinterpret_cast<char*>(block.Data.get()), static_cast<std::streamsize>(CopyBlockSize));
      const int error = errno;
      block.Count = source.gcount();
      if (source.bad()) {
        // A read of the file failed: the bytes read before it are written, then the job ends.
        block.End = {JobEndReason::SourceDamaged, position + block.Count, error};
        return;
      }
      // A decompressor ends its data at damage as well, once it has given out every byte
      // decoded before it; what it found tells the two ends apart.
      if (block.Count == 0) {
        const JobEndReason reason = job.Run.SourceRead.Damaged() ? JobEndReason::SourceDamaged : JobEndReason::Completed;
        block.End = {reason, position, 0};
      }
      return;
    }
  }
  block.End = {JobEndReason::SourceDamaged, position, EINVAL};
}

// The reading side, on a thread of its own: block after block from `position` until the source
// ends (a last block of Count 0 says why), the job is asked to stop, or the writer closes the
// handoff.
void ReadSource(CloneJob& job, BlockHandoff<Block>& handoff, std::int64_t position) {
  JobEnd pending;  // an end that came with the last bytes: it follows them in a block of its own
  const bool hash = HashWhileReading(job);
  while (Block* block = handoff.NextToFill()) {
    block->Hashed = false;
    if (job.Run.StopRequested) {
      block->Count = 0;
      block->End = {};
    } else if (pending.Reason != JobEndReason::NotEnded) {
      block->Count = 0;
      block->End = pending;
    } else {
      ReadBlock(job, position, *block);
      if (block->Count > 0) pending = std::exchange(block->End, JobEnd{});
      if (hash && block->Count > 0) {
        block->Hash = HashOfBytes(block->Data.get(), static_cast<std::size_t>(block->Count));
        block->Hashed = true;
      }
    }
    const std::int64_t count = block->Count;
    handoff.Filled();
    if (count == 0) return;
    position += count;
  }
}

struct BlockWrite {
  std::int64_t Written = 0;
  SystemError Error;  // set when the block did not reach the target in full
};

bool AllZeros(const std::byte* bytes, std::int64_t count) {
  const auto* at = bytes;
  const auto* end = bytes + count;
  // Word by word where the block allows; blocks come from aligned buffers.
  for (; at + sizeof(std::uint64_t) <= end; at += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if (word != 0) return false;
  }
  for (; at < end; ++at) {
    if (*at != std::byte{0}) return false;
  }
  return true;
}

BlockWrite WriteBlock(CloneJob& job, std::int64_t position, const std::byte* buffer, std::int64_t count) {
  switch (job.Plan.TargetKind) {
    case EndpointKind::Disk: {
      const DiskIoResult r = WriteDiskAt(job.Run.TargetHandle, position, buffer, static_cast<std::size_t>(count));
      return {r.Count, r.Count == count ? SystemError() : (r.Error ? r.Error : SystemError(ENOSPC))};
    }
    case EndpointKind::Stream: {
      std::ostream& target = TargetStream(job);
      errno = 0;
      if (job.Plan.SparseTarget && AllZeros(buffer, count)) {
        // Moving on leaves a hole that reads as zeros; the file is given its length at the end.
        target.seekp(count, std::ios::cur);
        if (target.fail()) return {0, errno != 0 ? errno : EIO};
        job.Run.HoleEnd = position + count;
        return {count, 0};
      }
      target.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(count));
      // A stream that failed cannot say how much of the block it passed on: count none of it.
      if (target.bad()) return {0, errno != 0 ? errno : EIO};
      return {count, 0};
    }
  }
  return {0, EINVAL};
}

// A sparse image that ends in a hole is as long as its last byte written would have made it.
SystemError GiveLengthOfLastHole(const CloneJob& job) {
  if (!job.Plan.SparseTarget || job.Run.HoleEnd == 0) return {};
  const std::filesystem::path path = NativePath(job.Plan.TargetWritePath);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size < static_cast<std::uintmax_t>(job.Run.HoleEnd)) {
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(job.Run.HoleEnd), error);
  }
  return SystemErrorOf(error, EIO);
}

// Closes both endpoints in the order that lets a compressor finish its output, and returns
// the errno of a target that could not be completed (0 when it was). A compressor ends its
// stream only when the job is `complete`; otherwise the stream is cut. A complete image file
// is flushed to its disk here, on the worker's thread, before it may take its final name.
SystemError CloseEndpoints(CloneJob& job, bool complete) {
  (void)ResetChain(job.Run.SourceChain);  // nothing of the source matters any more
  // A compressor writes its last data and its end here, or what it has of a cut stream.
  job.Run.TargetEnding.Complete = complete;
  SystemError targetError = ResetChain(job.Run.TargetChain);
  job.Run.SourceFile.close();
  if (job.Run.TargetFile.is_open()) {
    errno = 0;
    job.Run.TargetFile.close();
    if (job.Run.TargetFile.fail() && !targetError) targetError = errno != 0 ? errno : EIO;
    if (!targetError) targetError = GiveLengthOfLastHole(job);
    const bool whole = complete && !job.Run.TargetEnding.Stopped;
    if (!targetError && whole && !job.Plan.TargetFinalPath.empty()) targetError = FlushImageFile(job.Plan.TargetWritePath);
  }
  job.Run.SourceFile.clear();
  job.Run.TargetFile.clear();
  (void)CloseDisk(job.Run.SourceHandle);  // nothing was written to it
  if (job.Run.TargetHandle.Valid()) {
    const SystemError error = CloseDisk(job.Run.TargetHandle);
    if (!targetError) targetError = error;
  }
  return targetError;
}

// The first block of a disk target, kept back until every other block is on the disk.
struct HeldBlock {
  std::byte* Data = nullptr;  // null: the target is written in order, nothing is held
  std::int64_t Count = 0;     // 0: nothing held (yet)
  bool Unreadable = false;
  bool Hashed = false;
  std::uint64_t Hash = 0;
  bool Written = false;  // some of it reached the disk, at the end of the job
};

// A disk target that holds every block the job meant to write: the job completed, or the disk is
// full and the user accepted it as smaller than the source. A disk that is full with no size of
// the source known beforehand (a compressed image that states none) got less than the job
// meant, and ends early as any other job does.
bool DiskFilledAsMeant(const CloneJob& job, const JobEnd& end) {
  if (end.Reason == JobEndReason::Completed) return true;
  const bool targetFull = end.Reason == JobEndReason::TargetWriteFailed && NoSpaceError(end.Error);
  return targetFull && SourceKnownLargerThanTarget(job);
}

// Keeps the hash of the bytes of a block that reached the target, for the read-back.
void RecordWritten(CloneJob& job, std::int64_t offset, const std::byte* data, std::int64_t count, std::int64_t written,
                   bool hashed, std::uint64_t hash) {
  if (!VerifyAsked(job) || written <= 0) return;
  if (hashed && written == count) {
    job.Run.Written.Record(offset, written, hash);
  } else {
    job.Run.Written.Record(offset, data, written);
  }
}

// Writes the held first block once the rest is on the disk, when the disk got all the job meant
// to write (DiskFilledAsMeant); otherwise leaves it unwritten, so that the first sector stays
// empty. Returns how the job ended after that.
JobEnd WriteHeldBlock(CloneJob& job, HeldBlock& held, const JobEnd& end) {
  if (held.Count == 0 || !DiskFilledAsMeant(job, end)) return end;
  // Every other block reaches the disk before the first one does.
  if (const SystemError error = FlushDisk(job.Run.TargetHandle)) {
    return {JobEndReason::FlushFailed, job.Run.Position.load(), error};
  }
  const BlockWrite write = WriteBlock(job, 0, held.Data, held.Count);
  held.Written = write.Written > 0;
  job.Run.Position += write.Written;
  RecordWritten(job, 0, held.Data, held.Count, write.Written, held.Hashed, held.Hash);
  // The list stays in the order of the offsets, which is the order the blocks were read in.
  if (held.Unreadable && write.Written > 0) job.Result.BadBlockList.insert(job.Result.BadBlockList.begin(), 0);
  // A disk smaller than one block is full inside this block: that is where it ends.
  if (write.Error != 0) return {JobEndReason::TargetWriteFailed, write.Written, write.Error};
  return end;
}

// The writing side: writes each block the reader hands over until the reader ends (the source
// ended or the job was asked to stop) or a write fails, and returns why it ended. With
// `held.Data` set, the first block is copied there instead of written, and written last.
// With `sha256`, every block is hashed on that thread while it is written.
JobEnd CopyBlocks(CloneJob& job, std::array<Block, 2>& blocks, HeldBlock& held, BackgroundSha256* sha256) {
  BlockHandoff<Block> handoff({&blocks[0], &blocks[1]});
  std::thread reader;
  try {
    reader = std::thread(ReadSource, std::ref(job), std::ref(handoff), job.Run.Position.load());
  } catch (const std::system_error& error) {
    job.Run.StopRequested = true;
    return {JobEndReason::TargetWriteFailed, 0, error.code().value()};
  }
  JobEnd end;
  // Where the next block goes, in source bytes. Position lags behind it by the held block.
  std::int64_t offset = job.Run.Position.load();
  bool first = true;
  // The reader alone answers a stop request, before it starts a read: every block it has read
  // is written, as when one thread read and wrote in turn.
  for (;;) {
    const Block& block = *handoff.NextToEmpty();
    if (block.Count == 0) {
      end = block.End;
      break;
    }
    if (sha256) sha256->Add(block.Data.get(), static_cast<std::size_t>(block.Count));
    if (std::exchange(first, false) && held.Data != nullptr) {
      std::memcpy(held.Data, block.Data.get(), static_cast<std::size_t>(block.Count));
      held.Count = block.Count;
      held.Unreadable = block.Unreadable;
      held.Hashed = block.Hashed;
      held.Hash = block.Hash;
      offset += block.Count;
      if (sha256) sha256->Wait();
      handoff.Emptied();
      continue;
    }
    const BlockWrite write = WriteBlock(job, offset, block.Data.get(), block.Count);
    // Only bytes that reached the target count as copied, and only a block that reached it is
    // listed: the list never names a block beyond the copied bytes.
    job.Run.Position += write.Written;
    if (block.Unreadable && write.Written > 0) job.Result.BadBlockList.push_back(offset);
    RecordWritten(job, offset, block.Data.get(), block.Count, write.Written, block.Hashed, block.Hash);
    // The block's buffer goes back to the reader only once the hash has taken it in.
    if (sha256) sha256->Wait();
    if (write.Error != 0) {
      end = {JobEndReason::TargetWriteFailed, offset + write.Written, write.Error};
      break;
    }
    offset += block.Count;
    handoff.Emptied();
  }
  // The reader ends once the handoff is closed; StopRequested is left to the user until the
  // job, verification included, is over.
  handoff.Close();
  reader.join();
  if (end.Reason == JobEndReason::NotEnded) end = {JobEndReason::Stopped, offset, 0};
  return WriteHeldBlock(job, held, end);
}

// A disk target that holds every block the job meant to write (it completed, or it is full as
// the user accepted) is flushed and read back. Returns how the job ended after that.
JobEnd VerifyDisk(CloneJob& job, const JobEnd& end) {
  if (job.Plan.TargetKind != EndpointKind::Disk || !VerifyAsked(job) || job.Run.Written.All().empty()) return end;
  if (!DiskFilledAsMeant(job, end)) return end;
  if (const SystemError error = FlushDisk(job.Run.TargetHandle)) {
    return {JobEndReason::FlushFailed, job.Run.Position.load(), error};
  }
  job.Result.Verified = VerifyDiskTarget(job.Run.TargetHandle, job.Run.Written, job.Run.Verifying, job.Run.StopRequested);
  return end;
}

// A disk whose first sector the job changed (a new first block, or an old partition table
// erased) is flushed, and the system is told to read its partition table again: the new
// partitions appear now, and the old ones no longer stand for what was written over them. The
// system's refusal (a partition still held elsewhere) leaves the job as it ended.
void AnnounceNewPartitionTable(CloneJob& job, bool firstSectorChanged) {
  if (job.Plan.TargetKind != EndpointKind::Disk || !firstSectorChanged || !job.Run.TargetHandle.Valid()) return;
  if (FlushDisk(job.Run.TargetHandle)) return;  // closing the disk flushes again and reports it
  (void)RereadPartitionTable(job.Run.TargetHandle);
}

// A completed image target, closed and complete, is read back when that was asked for; a
// compressed one also gets the checksum of the file itself when checksums were asked for.
void ReadBackImage(CloneJob& job) {
  if (job.Plan.TargetKind != EndpointKind::Stream) return;
  const std::wstring& path = job.Plan.TargetWritePath.empty() ? job.Request.TargetPath : job.Plan.TargetWritePath;
  // A pipe or a device such as /dev/null has no name of its own and nothing to give back.
  const bool readable = !job.Plan.TargetFinalPath.empty();
  if (VerifyAsked(job)) {
    if (!readable) {
      job.Result.Verified.Outcome = VerifyOutcome::CannotReadBack;
    } else {
      const CompressionKind compression = job.Request.CompressImage ? job.Request.CompressionType : CompressionKind::None;
      job.Result.Verified = VerifyImageTarget(path, compression, job.Request.CompressionThreads, job.Run.Written, job.Run.Verifying, job.Run.StopRequested);
    }
  }
  if (readable && job.Request.CompressImage && !job.Result.SourceSha256.empty()) {
    int error = 0;
    job.Result.TargetFileSha256 = Sha256OfFile(path, error);
  }
}

}  // namespace

bool SourceKnownLargerThanTarget(const CloneJob& job) {
  if (job.Plan.TargetKind != EndpointKind::Disk || job.Plan.TargetSize < 0) return false;
  // A compressed source that states no size may still prove itself larger (a gzip trailer).
  return job.Plan.SourceSize != -1 ? job.Plan.TargetSize < job.Plan.SourceSize : job.Plan.TargetSize < job.Plan.SourceSizeAtLeast;
}

void CopyWorker(CloneJob& job, const std::function<void()>& postJobFinished) {
  job.Run.Written.Clear();
  job.Result.Verified = VerifyResult{};
  job.Result.SourceSha256.clear();
  job.Result.TargetFileSha256.clear();
  JobEnd end;
  bool firstSectorChanged = false;
  // A used disk loses its partition tables first, and a disk target gets its first block last,
  // so that a job that ends early leaves the first sector empty: the disk does not look
  // partitioned, a half-written card is not taken for a good one, and the next write over it
  // does not ask. An image is written in order.
  if (job.Plan.TargetKind == EndpointKind::Disk && !job.Run.StopRequested) {
    const TableErasure erased = EraseOldPartitionTables(job.Run.TargetHandle);
    firstSectorChanged = erased.Erased;
    if (erased.Error) {
      end = {JobEndReason::TargetWriteFailed, erased.Offset, erased.Error};
    }
  }
  {
    std::array<Block, 2> blocks;
    BlockBuffer first;
    if (job.Plan.TargetKind == EndpointKind::Disk) first = AllocateBlockBuffer();
    HeldBlock held{first.get()};
    // Declared after the blocks, so that its thread has ended before they are freed.
    std::unique_ptr<BackgroundSha256> sha256;
    try {
      if (job.Request.ComputeSha256) sha256 = std::make_unique<BackgroundSha256>();
    } catch (const std::exception&) {
      sha256.reset();  // the copy goes on; the report has no checksum to give
    }
    if (end.Reason != JobEndReason::NotEnded) {
      // The old partition tables could not be erased: nothing is copied over them.
    } else if (blocks[0].Data && blocks[1].Data && (first || job.Plan.TargetKind != EndpointKind::Disk)) {
      end = CopyBlocks(job, blocks, held, sha256.get());
      firstSectorChanged = firstSectorChanged || held.Written;
    } else {
      end = {JobEndReason::TargetWriteFailed, 0, ENOMEM};
      job.Run.StopRequested = true;
    }
    if (sha256 && end.Reason == JobEndReason::Completed) job.Result.SourceSha256 = sha256->Finish();
  }
  if (end.Reason == JobEndReason::NotEnded) end = {JobEndReason::Stopped, job.Run.Position.load(), 0};
  end = VerifyDisk(job, end);
  AnnounceNewPartitionTable(job, firstSectorChanged);

  const SystemError targetError = CloseEndpoints(job, end.Reason == JobEndReason::Completed);
  if (job.Run.TargetEnding.Stopped) {
    // The stop came while the compressor waited for its threads, or ended its stream: the
    // stream is cut, and no failure of writing it is one.
    end = {JobEndReason::Stopped, job.Run.Position.load(), 0};
  } else if (targetError && end.Reason != JobEndReason::TargetWriteFailed) {
    // A target that could not be completed is the more serious fact, unless a write had
    // already failed (its offset says more).
    end = {JobEndReason::FlushFailed, job.Run.Position.load(), targetError};
  }
  if (end.Reason == JobEndReason::Completed) ReadBackImage(job);
  job.Result.End = end;
  job.Run.StopRequested = true;
  job.Result.FinishTime = static_cast<std::int64_t>(std::time(nullptr));
  job.Run.Finished = true;
  postJobFinished();
}

}  // namespace velbrook
