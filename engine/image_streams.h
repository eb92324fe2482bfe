#pragma once
// Opening image files as stream chains: at most one (de)compressor followed by the file,
// which stays owned by the job record and is pushed by reference.
//
// Image format: the disk's bytes from offset 0 upwards with nothing added, either as they are
// (.dsk) or as one gzip member (.dsk.gz), one bzip2 stream (.dsk.bz2) or one zlib stream
// (.dsk.zz). Compressed forms have no index, so images are always read and written in order.

#include <string>

#include "clone_job.h"

namespace velbrook {

struct ImageOpenResult {
  bool FileOpened = false;  // the file opened; the chain is assembled whenever the filter could be made
  int Error = 0;            // errno when the file did not open
  std::wstring FilterError; // why the (de)compressor could not be created (out of memory); empty if it was

  [[nodiscard]] bool Ok() const { return FileOpened && FilterError.empty(); }
};

// Opens SourceFile on SourcePath for binary input and assembles SourceChain: the decompressor
// for SourceCompression when SourceCompressed is set, then the file. The file's content is not
// examined: the name decides. Precondition: the chain is empty and the file closed.
[[nodiscard]] ImageOpenResult OpenSourceImage(CloneJob& job);

// Opens TargetFile on TargetPath for binary output, creating it or cutting it to length 0,
// and assembles TargetChain: the compressor for CompressionType at CompressionLevel when
// CompressImage is set, then the file. The target's directory must exist.
[[nodiscard]] ImageOpenResult OpenTargetImage(CloneJob& job);

// Releases both image endpoints of a start that failed: the files are closed before the
// chains are emptied, so a compressor that received no data writes nothing into the target.
void AbandonImageStreams(CloneJob& job);

}  // namespace velbrook
