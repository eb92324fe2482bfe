#pragma once
// The copy loop that runs on the worker thread for the length of one job.

#include <functional>

#include "engine/job/clone_job.h"

namespace velbrook {

// Copies the source endpoint of `job` into its target, block by block, until the source ends,
// a write fails or StopRequested is set; then closes every endpoint, records why the job
// ended in `job.Result.End`, sets FinishTime and calls `postJobFinished` as its very last act.
// The source is read on a second thread, one block ahead of the writes; that thread has ended
// before the endpoints close. Position and BadBlockList are written by the calling thread only.
//
// A disk target whose first sector is not empty (a used disk) first gets zeros over its first and
// its last MiB, where partition tables live, flushed before the copy begins. Then it gets its
// first block last: the worker keeps it back, writes every later block at its offset, and only
// when the job completed, or ended because the target is full and the user accepted it as
// smaller than the source (SourceKnownLargerThanTarget), flushes the target and then writes the
// first block. A job that ends in any other way (a stop, a source that ended early, is damaged
// or was removed, a failed write or flush, a disk full with no size of the source known
// beforehand) never writes it, so the target's first sector is empty. A source of at most one block has one
// block, both first and last. When the first sector changed, the system is told to read the
// disk's partition table again (RereadPartitionTable; its refusal does not change the end).
// An image target is written in order.
//
// Position counts only the bytes that reached the target; on a disk target it lags behind the
// copy by the first block until that block is written, and reaches the source size when the
// job completed. It is not the offset of the next block.
//
// BadBlockList holds the offsets of unreadable source blocks (written as zeros) in the order
// they were read, which is the order of their offsets. A block is listed once some of it
// reached the target, so the list never names a block that was not written: the first block
// of a disk target, written last, is put at the front of the list when it is written.
//
// A source disk that is gone (a read fails with ENODEV, ENXIO or ENOMEDIUM, or a failed or
// empty read finds the disk no longer present) ends the job with SourceRemoved at the offset
// of that read; the block is not written.
//
// Reading back (VerifyAsked): while blocks are written, the hash of each is kept in Written.
// A disk target that completed (or is full as the user accepted) is flushed and read back
// past the page cache before it is closed; a completed image target is read back through its
// decompressor after it is closed. What was found goes to Verified; a stop during the reading
// ends it with VerifyOutcome::Stopped and leaves the job Completed. With ComputeSha256, the
// source's bytes are hashed on a thread of their own while they are written; SourceSha256
// holds the digest of a completed job (and TargetFileSha256 that of a compressed image file).
//
// A compressed image target gets the end of its stream only when the job completed; any
// other end leaves the stream cut. A stop while the compressor ends its stream
// gives the end up and ends the job as Stopped; a stop during the read-back of an image target
// is turned into Stopped by the owner (FinishImageTarget), which also sees later stops. A
// complete image file is flushed to its disk before the worker returns.
//
// StopRequested is set when the worker returns, verification included, and Finished says that
// it has returned (a stop request alone never sets it).
//
// The worker closes both endpoints and releases the source; the target stays in Run, closed,
// for the owner's finish.
//
// Preconditions (the start logic establishes them): Run.Source and Run.Target are open,
// Position is 0, BadBlockList is empty, StopRequested is false (or true
// to end at once).
//
// `postJobFinished` must only queue a message to the owner's thread; the owner joins the
// worker there before it reads anything else the worker wrote.
void CopyWorker(CloneJob& job, const std::function<void()>& postJobFinished);

// Whether the source is known beforehand to be larger than the target disk (its size, or the
// size a compressed source proves at least), from TargetSize, SourceSize and SourceSizeAtLeast
// as the start measured them. The start asks the user to accept that; a job that runs with it
// fills the disk to its end, first block included.
[[nodiscard]] bool SourceKnownLargerThanTarget(const CloneJob& job);

}  // namespace velbrook
