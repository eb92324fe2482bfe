#include "engine/job/copy_worker.h"

#include "engine/base/aligned_memory.h"
#include "engine/job/background_sha256.h"
#include "engine/base/block_handoff.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
  return VerifyAsked(job) && !job.Plan.SourceDecoded() && job.Plan.SourceEntry.empty();
}

// Fills `block` with the source's bytes at `position`. The buffer is not cleared first: only
// the bytes that a read delivered are written.
void ReadBlock(CloneJob& job, std::int64_t position, Block& block) {
  const SourceBlock read = job.Run.Source->ReadAt(position, block.Data.get(), CopyBlockSize);
  block.Count = read.Count;
  block.Unreadable = read.Unreadable;
  block.End = read.End;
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

// Closes both endpoints: the source first, then the target, whose compressor ends its stream
// only when the job is `complete` (otherwise the stream is cut). A complete image file is
// flushed to its disk here, on the worker's thread, before it may take its final name.
TargetClosing CloseEndpoints(CloneJob& job, bool complete) {
  job.Run.Source->Close();  // nothing of the source matters any more
  job.Run.Source.reset();
  return job.Run.Target->Close(complete);
}

// The first block of a disk target, kept back until every other block is on the disk.
struct HeldBlock {
  std::byte* Data = nullptr;  // null: the target is written in order, nothing is held
  std::int64_t Count = 0;     // 0: nothing held (yet)
  bool Unreadable = false;
  bool Hashed = false;
  std::uint64_t Hash = 0;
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
  if (const SystemError error = job.Run.Target->Flush()) {
    return {JobEndReason::FlushFailed, job.Run.Position.load(), error};
  }
  const BlockWrite write = job.Run.Target->WriteAt(0, held.Data, held.Count);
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
    const BlockWrite write = job.Run.Target->WriteAt(offset, block.Data.get(), block.Count);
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

// A target read back while open (a disk) that holds every block the job meant to write (it
// completed, or it is full as the user accepted) is flushed and read back. Returns how the job
// ended after that.
JobEnd ReadBackOpenTarget(CloneJob& job, const JobEnd& end) {
  TargetEndpoint& target = *job.Run.Target;
  if (!target.ReadsBackWhileOpen() || !VerifyAsked(job) || job.Run.Written.All().empty()) return end;
  if (!DiskFilledAsMeant(job, end)) return end;
  if (const SystemError error = target.Flush()) {
    return {JobEndReason::FlushFailed, job.Run.Position.load(), error};
  }
  job.Result.Verified = target.ReadBack(job.Run.Written, job.Run.Verifying, job.Run.StopRequested);
  return end;
}

// A target read back once closed (an image), closed and complete, is read back when that was
// asked for; a compressed image file also gets the checksum of the file itself when checksums
// were asked for.
void ReadBackClosedTarget(CloneJob& job) {
  TargetEndpoint& target = *job.Run.Target;
  if (target.ReadsBackWhileOpen()) return;
  if (VerifyAsked(job)) job.Result.Verified = target.ReadBack(job.Run.Written, job.Run.Verifying, job.Run.StopRequested);
  const std::wstring file = target.WrittenFile();
  if (!file.empty() && job.Request.CompressImage && !job.Result.SourceSha256.empty()) {
    job.Result.TargetFileSha256 = Sha256OfFile(file);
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
  TargetEndpoint& target = *job.Run.Target;
  JobEnd end;
  // A used disk loses its partition tables first, and a disk target gets its first block last,
  // so that a job that ends early leaves the first sector empty: the disk does not look
  // partitioned, a half-written card is not taken for a good one, and the next write over it
  // does not ask. An image is written in order.
  if (!job.Run.StopRequested) {
    const TargetPreparation prepared = target.Prepare();
    if (prepared.Error) end = {JobEndReason::TargetWriteFailed, prepared.Offset, prepared.Error};
  }
  {
    std::array<Block, 2> blocks;
    BlockBuffer first;
    if (target.FirstBlockLast()) first = AllocateBlockBuffer();
    HeldBlock held{first.get()};
    // Declared after the blocks, so that its thread has ended before they are freed.
    std::unique_ptr<BackgroundSha256> sha256;
    try {
      if (job.Request.ComputeSha256) sha256 = std::make_unique<BackgroundSha256>();
    } catch (const std::exception&) {
      sha256.reset();  // the copy goes on; the report has no checksum to give
    }
    if (end.Reason != JobEndReason::NotEnded) {
      // The target could not be prepared (a used disk's old tables not erased): nothing is
      // copied over it.
    } else if (blocks[0].Data && blocks[1].Data && (first || !target.FirstBlockLast())) {
      end = CopyBlocks(job, blocks, held, sha256.get());
    } else {
      end = {JobEndReason::TargetWriteFailed, 0, ENOMEM};
      job.Run.StopRequested = true;
    }
    if (sha256 && end.Reason == JobEndReason::Completed) job.Result.SourceSha256 = sha256->Finish();
  }
  if (end.Reason == JobEndReason::NotEnded) end = {JobEndReason::Stopped, job.Run.Position.load(), 0};
  end = ReadBackOpenTarget(job, end);

  const TargetClosing closing = CloseEndpoints(job, end.Reason == JobEndReason::Completed);
  if (closing.Stopped) {
    // The stop came while the compressor waited for its threads, or ended its stream: the
    // stream is cut, and no failure of writing it is one.
    end = {JobEndReason::Stopped, job.Run.Position.load(), 0};
  } else if (closing.Error && end.Reason != JobEndReason::TargetWriteFailed) {
    // A target that could not be completed is the more serious fact, unless a write had
    // already failed (its offset says more).
    end = {JobEndReason::FlushFailed, job.Run.Position.load(), closing.Error};
  }
  if (end.Reason == JobEndReason::Completed) ReadBackClosedTarget(job);
  job.Result.End = end;
  job.Run.StopRequested = true;
  job.Result.FinishTime = static_cast<std::int64_t>(std::time(nullptr));
  job.Run.Finished = true;
  postJobFinished();
}

}  // namespace velbrook
