#pragma once
// Opening a job's image endpoints as its plan settled them, into the record's Run.
//
// Image format: the disk's bytes from offset 0 upwards with nothing added, either as they are
// (.dsk) or as one gzip member (.dsk.gz), one bzip2 stream (.dsk.bz2), one zlib stream
// (.dsk.zz), one zstd frame (.dsk.zst) or one xz stream (.dsk.xz). Compressed forms have no
// index, so images are always read and written in order. An image of a job that did not
// complete is a cut stream: it has no end marker, trailer or index, so that every reader finds
// it incomplete.

#include "engine/job/clone_job.h"
#include "engine/job/endpoints/image_open_result.h"

namespace velbrook {

// Opens the image at SourcePath as Run.Source: the decoder for SourceCompression when
// that is not None (it reports into SourceRead), the reader of the archive entry
// SourceEntry when that is set (both, the decoder first, for a compressed entry: the reader
// then reports into ArchiveRead). The form was decided before, by the name or by the content.
[[nodiscard]] ImageOpenResult OpenSourceImage(CloneJob& job);

// Opens the image target as Run.Target. Without a TargetFinalPath, TargetWritePath (or
// TargetPath) is a pipe or device written as it is. Otherwise the file is created there, and
// when that name is taken a fresh one beside it is (NAME.part-XXXXXX), which becomes
// TargetWritePath. The compressor of CompressionType at CompressionLevel comes first when
// CompressImage is set; its stream is cut when the target closes unless the job completed,
// and StopRequested gives its end up. The target's folder must exist.
[[nodiscard]] ImageOpenResult OpenTargetImage(CloneJob& job);

// Releases both endpoints of a start that failed; a file the start created is removed.
void AbandonEndpoints(CloneJob& job);

}  // namespace velbrook
