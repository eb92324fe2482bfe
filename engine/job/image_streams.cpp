#include "engine/job/image_streams.h"

#include <cerrno>
#include <exception>

#include "engine/formats/decoding_filter.h"
#include "engine/system/own_files.h"
#include "engine/formats/parallel_bzip2.h"
#include "engine/formats/parallel_deflate.h"
#include "engine/system/target_file_sink.h"
#include "engine/formats/zip_archive.h"
#include "engine/base/text_encoding.h"
#include "engine/formats/xz_compressor.h"
#include "engine/formats/zstd_compressor.h"

namespace velbrook {
namespace io = boost::iostreams;
namespace {

// Buffer sizes of a chain. The stream library's defaults would hand a (de)compressor 128 bytes
// per call (the chain's buffer in front of a filter) and move 4 KiB at a time between a filter
// and the file; in pieces of 64 KiB the cost per call vanishes against the work on the data,
// as it does with larger ones, and a chain holds no more than three such buffers next to the
// job's 1 MiB block. The bytes written do not depend on these sizes.
constexpr std::streamsize FilterInputBufferSize = 65536;  // the chain's, in front of the (de)compressor
constexpr std::streamsize FilterOwnBufferSize = 65536;    // the (de)compressor's own
constexpr std::streamsize FileBufferSize = 65536;         // the chain's, in front of the file

void PushDecompressor(CloneJob& job) {
  job.Run.SourceChain.push(DecodingFilter(job.Plan.SourceCompression, job.Run.SourceRead, job.Request.CompressionThreads), FilterInputBufferSize);
}

void PushCompressor(io::filtering_ostream& chain, CompressionKind kind, int level, unsigned threads, StreamEnding& ending) {
  switch (kind) {
    case CompressionKind::Gzip:
      chain.push(ParallelGzipCompressor(level, FilterOwnBufferSize, threads, &ending), FilterInputBufferSize);
      break;
    case CompressionKind::Bzip2:
      chain.push(ParallelBzip2Compressor(level, FilterOwnBufferSize, threads, &ending), FilterInputBufferSize);
      break;
    case CompressionKind::Zlib:
      chain.push(ParallelZlibCompressor(level, FilterOwnBufferSize, threads, &ending), FilterInputBufferSize);
      break;
    case CompressionKind::Zstd:
      chain.push(ZstdCompressor(level, FilterOwnBufferSize, threads, &ending), FilterInputBufferSize);
      break;
    case CompressionKind::Xz:
      chain.push(XzCompressor(level, FilterOwnBufferSize, threads, &ending), FilterInputBufferSize);
      break;
    case CompressionKind::None: break;
  }
}

// Runs `push`; a filter that cannot be created (its library's initialisation ran out of
// memory) is reported as text instead of leaving the start with an exception.
template <typename Push>
std::wstring TryPush(Push push) {
  try {
    push();
    return {};
  } catch (const std::exception& e) {
    return WideFromUtf8(e.what());
  }
}

}  // namespace

ImageOpenResult OpenSourceImage(CloneJob& job) {
  ImageOpenResult result;
  job.Run.SourceRead.Reset();
  job.Run.ArchiveRead.Reset();
  errno = 0;
  job.Run.SourceFile.open(NativePath(job.Request.SourcePath), std::ios::in | std::ios::binary);
  result.FileOpened = job.Run.SourceFile.is_open();
  if (!result.FileOpened) result.Error = errno != 0 ? errno : EIO;
  result.FilterError = TryPush([&] {
    if (job.Plan.SourceCompressed) PushDecompressor(job);
    if (!job.Plan.SourceEntry.empty()) {
      // Under a decompressor the entry's own findings are the archive's, kept apart from
      // the decoder's (whose verified bytes are the disk's).
      SourceReading& reading = job.Plan.SourceCompressed ? job.Run.ArchiveRead : job.Run.SourceRead;
      job.Run.SourceChain.push(ZipEntryFilter(job.Plan.SourceEntry, reading), FilterInputBufferSize);
    }
    job.Run.SourceChain.push(job.Run.SourceFile, FileBufferSize);
  });
  return result;
}

ImageOpenResult OpenTargetImage(CloneJob& job) {
  ImageOpenResult result;
  const std::wstring path = job.Plan.TargetWritePath.empty() ? job.Request.TargetPath : job.Plan.TargetWritePath;
  int fd = -1;
  if (job.Plan.TargetFinalPath.empty()) {
    // A pipe or a device written as it is (a file too, where no temporary name is used).
    const WriteDescriptor opened = OpenInPlaceForWriting(path);
    fd = opened.Fd;
    result.Error = opened.Error;
  } else {
    // The temporary image is created, never opened: a name that is taken (by a file left over,
    // or by a link someone planted towards another file) stays as it is, for a fresh one.
    const NewFile file = CreateOwnFile(path);
    fd = file.Fd;
    result.Error = file.Error;
    if (file.Ok()) job.Plan.TargetWritePath = file.Path;
  }
  if (fd >= 0) job.Run.TargetFile.Attach(fd);
  result.FileOpened = job.Run.TargetFile.is_open();
  // Only a file of its own can hold holes: a pipe or a device takes every byte.
  job.Plan.SparseTarget = !job.Request.CompressImage && !job.Plan.TargetFinalPath.empty();
  job.Run.HoleEnd = 0;
  if (!result.FileOpened && !result.Error) result.Error = EIO;
  // The stream is cut when the chain closes, unless the worker says the job is complete.
  job.Run.TargetEnding.Reset(&job.Run.StopRequested);
  result.FilterError = TryPush([&] {
    if (job.Request.CompressImage) {
      PushCompressor(job.Run.TargetChain, job.Request.CompressionType, job.Request.CompressionLevel, job.Request.CompressionThreads, job.Run.TargetEnding);
    }
    job.Run.TargetChain.push(TargetFileSink(job.Run.TargetFile), FileBufferSize);
  });
  return result;
}

void AbandonImageStreams(CloneJob& job) {
  job.Run.SourceChain.clear();
  job.Run.TargetChain.clear();
  job.Run.SourceFile.close();
  job.Run.TargetFile.close();
  // With the files closed, whatever a filter still writes while the chain closes goes nowhere.
  (void)ResetChain(job.Run.SourceChain);
  (void)ResetChain(job.Run.TargetChain);
  job.Run.SourceFile.clear();
  job.Run.TargetFile.clear();
}

}  // namespace velbrook
