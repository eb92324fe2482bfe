#pragma once
// Opening image files as stream chains: at most one (de)compressor followed by the file,
// which stays owned by the job record and is pushed by reference.
//
// Image format: the disk's bytes from offset 0 upwards with nothing added, either as they are
// (.dsk) or as one gzip member (.dsk.gz), one bzip2 stream (.dsk.bz2), one zlib stream
// (.dsk.zz), one zstd frame (.dsk.zst) or one xz stream (.dsk.xz). Compressed forms have no index, so images are always read and written in order.
// An image of a job that did not complete is a cut stream: it has no end marker, trailer or
// index, so that every reader finds it incomplete.

#include <cerrno>
#include <string>

#include "engine/job/clone_job.h"

namespace velbrook {

struct ImageOpenResult {
  bool FileOpened = false;  // the file opened; the chain is assembled whenever the filter could be made
  SystemError Error;  // when the file did not open
  std::wstring FilterError; // why the (de)compressor could not be created (out of memory); empty if it was

  [[nodiscard]] bool Ok() const { return FileOpened && FilterError.empty(); }
};

// Opens SourceFile on SourcePath for binary input and assembles SourceChain: the decompressor
// for SourceCompression when SourceCompressed is set (a DecodingFilter, which reports into
// SourceRead), the reader of the archive entry SourceEntry when that is set (both, the decoder
// first, for a compressed entry: the reader then reports into ArchiveRead); then the file. The form was decided before (by the name, or by the content at
// the start's checks). Precondition: the chain is empty and the file closed.
[[nodiscard]] ImageOpenResult OpenSourceImage(CloneJob& job);

// Opens TargetFile for binary output on TargetWritePath (TargetPath when that is empty): without
// a TargetFinalPath in place (a pipe, a device; a file is cut to length 0 or created); else the
// file is created, and when that name is taken, a
// fresh one beside it is (NAME.part-XXXXXX) and becomes TargetWritePath. Then it assembles TargetChain: the compressor for CompressionType at CompressionLevel when
// CompressImage is set, then the file (through a TargetFileSink, so that a full disk fails
// the chain instead of stalling it). The target's directory must exist. The compressor ends
// its stream as TargetEnding says, which is reset here: the stream is cut when the chain
// closes unless TargetEnding.Complete is set by then, and StopRequested gives its end up.
[[nodiscard]] ImageOpenResult OpenTargetImage(CloneJob& job);

// Closes every link of a chain and removes them; the result is the errno of a close that
// failed, else 0. A failed close leaves the links in place: the second reset finds the chain
// already closed and only removes them.
template <typename Chain>
[[nodiscard]] inline int ResetChain(Chain& chain) {
  try {
    errno = 0;
    chain.reset();
    return 0;
  } catch (...) {
    const int error = errno != 0 ? errno : EIO;
    try {
      chain.reset();
    } catch (...) {
    }
    return error;
  }
}

// Releases both image endpoints of a start that failed: the files are closed before the
// chains are emptied, so a compressor that received no data writes nothing into the target.
void AbandonImageStreams(CloneJob& job);

}  // namespace velbrook
