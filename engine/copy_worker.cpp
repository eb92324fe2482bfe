#include "copy_worker.h"

#include "image_streams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace velbrook {
namespace {

struct FreeDeleter {
  void operator()(std::byte* p) const { std::free(p); }
};
using BlockBuffer = std::unique_ptr<std::byte, FreeDeleter>;

// Page-aligned, so that the disk layer may hand it to direct I/O.
BlockBuffer AllocateBlockBuffer() {
  return BlockBuffer(static_cast<std::byte*>(std::aligned_alloc(4096, CopyBlockSize)));
}

struct BlockRead {
  std::int64_t Count = 0;  // bytes to write; 0 ends the job
  JobEnd End;              // why, when Count is 0
};

// A chain that holds nothing but its file would copy every block once more through its buffer
// and pass it on in pieces of that buffer's size; such a chain is stepped over, and the block
// goes between the file stream and the buffer in one call. A chain with a (de)compressor is
// always used: the filter must see every byte.
bool ChainHoldsOnlyTheFile(const boost::iostreams::filtering_istream& chain) { return chain.size() == 1; }
bool ChainHoldsOnlyTheFile(const boost::iostreams::filtering_ostream& chain) { return chain.size() == 1; }

std::istream& SourceStream(CloneJob& job) {
  if (ChainHoldsOnlyTheFile(job.SourceChain)) return job.SourceFile;
  return job.SourceChain;
}

std::ostream& TargetStream(CloneJob& job) {
  if (ChainHoldsOnlyTheFile(job.TargetChain)) return job.TargetFile;
  return job.TargetChain;
}

BlockRead ReadBlock(CloneJob& job, std::int64_t position, std::byte* buffer) {
  switch (job.SourceKind) {
    case EndpointKind::Disk: {
      const std::int64_t remaining = job.SourceSize - position;
      if (remaining <= 0) return {0, {JobEndReason::Completed, position, 0}};
      const auto n = static_cast<std::size_t>(
          remaining >= static_cast<std::int64_t>(CopyBlockSize) ? CopyBlockSize : remaining);
      const DiskIoResult r = ReadDiskAt(job.SourceHandle, position, buffer, n);
      if (r.Failed()) {
        // An unreadable block becomes zeros and the copy goes on.
        std::memset(buffer, 0, n);
        job.BadBlockList.push_back(position);
        return {static_cast<std::int64_t>(n), {}};
      }
      if (r.Count == 0) return {0, {JobEndReason::SourceEndedEarly, position, 0}};
      return {r.Count, {}};
    }
    case EndpointKind::Stream: {
      std::istream& source = SourceStream(job);
      errno = 0;
      source.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(CopyBlockSize));
      if (source.bad()) return {0, {JobEndReason::SourceDamaged, position, errno}};
      const std::int64_t count = source.gcount();
      if (count == 0) return {0, {JobEndReason::Completed, position, 0}};
      return {count, {}};
    }
  }
  return {0, {JobEndReason::SourceDamaged, position, EINVAL}};
}

struct BlockWrite {
  std::int64_t Written = 0;
  int Error = 0;  // set when the block did not reach the target in full
};

BlockWrite WriteBlock(CloneJob& job, std::int64_t position, const std::byte* buffer, std::int64_t count) {
  switch (job.TargetKind) {
    case EndpointKind::Disk: {
      const DiskIoResult r = WriteDiskAt(job.TargetHandle, position, buffer, static_cast<std::size_t>(count));
      return {r.Count, r.Count == count ? 0 : (r.Error != 0 ? r.Error : ENOSPC)};
    }
    case EndpointKind::Stream: {
      std::ostream& target = TargetStream(job);
      errno = 0;
      target.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(count));
      // A stream that failed cannot say how much of the block it passed on: count none of it.
      if (target.bad()) return {0, errno != 0 ? errno : EIO};
      return {count, 0};
    }
  }
  return {0, EINVAL};
}

// Closes both endpoints in the order that lets a compressor finish its output, and returns
// the errno of a target that could not be completed (0 when it was).
int CloseEndpoints(CloneJob& job) {
  (void)ResetChain(job.SourceChain);  // nothing of the source matters any more
  // A compressor writes its last data and its trailer here.
  int targetError = ResetChain(job.TargetChain);
  job.SourceFile.close();
  if (job.TargetFile.is_open()) {
    errno = 0;
    job.TargetFile.close();
    if (job.TargetFile.fail() && targetError == 0) targetError = errno != 0 ? errno : EIO;
  }
  job.SourceFile.clear();
  job.TargetFile.clear();
  (void)CloseDisk(job.SourceHandle);  // nothing was written to it
  if (job.TargetHandle.Valid()) {
    const int error = CloseDisk(job.TargetHandle);
    if (targetError == 0) targetError = error;
  }
  return targetError;
}

}  // namespace

void CopyWorker(CloneJob& job, const std::function<void()>& postJobFinished) {
  JobEnd end;
  {
    const BlockBuffer buffer = AllocateBlockBuffer();
    if (!buffer) {
      end = {JobEndReason::TargetWriteFailed, 0, ENOMEM};
      job.StopRequested = true;
    }
    // The buffer is not cleared between blocks: only the bytes that a read delivered are
    // written, and an unreadable disk block is zeroed where it is read.
    while (!job.StopRequested) {
      const std::int64_t position = job.Position.load();
      const BlockRead read = ReadBlock(job, position, buffer.get());
      if (read.Count == 0) {
        end = read.End;
        job.StopRequested = true;
        break;
      }
      const BlockWrite write = WriteBlock(job, position, buffer.get(), read.Count);
      if (write.Error != 0) {
        end = {JobEndReason::TargetWriteFailed, position + write.Written, write.Error};
        job.StopRequested = true;
      }
      // Only bytes that reached the target count as copied.
      job.Position += write.Written;
    }
  }
  if (end.Reason == JobEndReason::NotEnded) end = {JobEndReason::Stopped, job.Position.load(), 0};

  const int targetError = CloseEndpoints(job);
  // A target that could not be completed is the more serious fact, unless a write had
  // already failed (its offset says more).
  if (targetError != 0 && end.Reason != JobEndReason::TargetWriteFailed) {
    end = {JobEndReason::FlushFailed, job.Position.load(), targetError};
  }
  job.End = end;
  job.FinishTime = static_cast<std::int64_t>(std::time(nullptr));
  postJobFinished();
}

}  // namespace velbrook
