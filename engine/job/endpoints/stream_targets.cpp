#include "engine/job/endpoints/stream_targets.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/base/text_encoding.h"
#include "engine/formats/parallel_bzip2.h"
#include "engine/formats/parallel_deflate.h"
#include "engine/formats/xz_compressor.h"
#include "engine/formats/zstd_compressor.h"
#include "engine/job/endpoints/chain_buffers.h"
#include "engine/job/target_verifier.h"
#include "engine/system/image_target.h"
#include "engine/system/own_files.h"
#include "engine/system/target_file_sink.h"

namespace velbrook {
namespace io = boost::iostreams;
namespace {

void PushCompressor(io::filtering_ostream& chain, const ImageTargetForm& form, StreamEnding& ending) {
  switch (form.Compression) {
    case CompressionKind::Gzip:
      chain.push(ParallelGzipCompressor(form.Level, FilterOwnBufferSize, form.Threads, &ending), FilterInputBufferSize);
      break;
    case CompressionKind::Bzip2:
      chain.push(ParallelBzip2Compressor(form.Level, FilterOwnBufferSize, form.Threads, &ending), FilterInputBufferSize);
      break;
    case CompressionKind::Zlib:
      chain.push(ParallelZlibCompressor(form.Level, FilterOwnBufferSize, form.Threads, &ending), FilterInputBufferSize);
      break;
    case CompressionKind::Zstd:
      chain.push(ZstdCompressor(form.Level, FilterOwnBufferSize, form.Threads, &ending), FilterInputBufferSize);
      break;
    case CompressionKind::Xz:
      chain.push(XzCompressor(form.Level, FilterOwnBufferSize, form.Threads, &ending), FilterInputBufferSize);
      break;
    case CompressionKind::None: break;
  }
}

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

}  // namespace

EncodedStreamTarget::~EncodedStreamTarget() {
  if (!Closed) EncodedStreamTarget::Abandon();
}

ImageOpenResult EncodedStreamTarget::Attach(int fd, const SystemError& error) {
  ImageOpenResult result;
  result.Error = error;
  if (fd >= 0) File.Attach(fd);
  result.FileOpened = File.is_open();
  if (!result.FileOpened && !result.Error) result.Error = EIO;
  // The stream is cut when the chain closes, unless Close is told the job is complete.
  Ending.Reset(&Stop);
  result.FilterError = TryPush([&] {
    if (Form.Compression != CompressionKind::None) PushCompressor(Chain, Form, Ending);
    Chain.push(TargetFileSink(File), FileBufferSize);
  });
  return result;
}

std::ostream& EncodedStreamTarget::Stream() {
  if (Chain.size() == 1) return File;
  return Chain;
}

BlockWrite EncodedStreamTarget::WriteAt(std::int64_t /*offset*/, const std::byte* data, std::int64_t count) {
  std::ostream& target = Stream();
  errno = 0;
  target.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count));
  // A stream that failed cannot say how much of the block it passed on: count none of it.
  if (target.bad()) return {0, errno != 0 ? errno : EIO};
  return {count, 0};
}

TargetClosing EncodedStreamTarget::Close(bool complete) {
  if (Closed) return {};
  Closed = true;
  // A compressor writes its last data and its end here, or what it has of a cut stream.
  Ending.Complete = complete;
  SystemError error = ResetChain(Chain);
  if (File.is_open()) {
    errno = 0;
    File.close();
    if (File.fail() && !error) error = errno != 0 ? errno : EIO;
    if (!error) error = SettleFile(complete && !Ending.Stopped);
  }
  File.clear();
  return {error, Ending.Stopped};
}

// The file is closed before the chain is emptied, so a compressor that received no data writes
// nothing into the target.
void EncodedStreamTarget::Abandon() {
  if (Closed) return;
  Closed = true;
  Chain.clear();
  File.close();
  (void)ResetChain(Chain);
  File.clear();
}

ImageOpenResult ImageFileTarget::Create(const std::wstring& path) {
  // The temporary image is created, never opened: a name that is taken (by a file left over, or
  // by a link someone planted towards another file) stays as it is, for a fresh one.
  const NewFile file = CreateOwnFile(path);
  FilePath = file.Ok() ? file.Path : path;
  return Attach(file.Fd, file.Error);
}

BlockWrite ImageFileTarget::WriteAt(std::int64_t offset, const std::byte* data, std::int64_t count) {
  if (!Sparse() || !AllZeros(data, count)) return EncodedStreamTarget::WriteAt(offset, data, count);
  // Moving on leaves a hole that reads as zeros; the file is given its length at the end.
  errno = 0;
  File.seekp(count, std::ios::cur);
  if (File.fail()) return {0, errno != 0 ? errno : EIO};
  HoleEnd = offset + count;
  return {count, 0};
}

VerifyResult ImageFileTarget::ReadBack(const WrittenBlocks& written, VerifyProgress& progress, const std::atomic<bool>& stop) {
  return VerifyImageTarget(FilePath, Form.Compression, Form.Threads, written, progress, stop);
}

void ImageFileTarget::Abandon() {
  const bool created = File.is_open();
  EncodedStreamTarget::Abandon();
  if (!created) return;
  std::error_code ignored;
  std::filesystem::remove(NativePath(FilePath), ignored);
}

// A sparse image that ends in a hole is as long as its last byte written would have made it.
SystemError ImageFileTarget::SettleFile(bool whole) {
  if (HoleEnd > 0) {
    const std::filesystem::path path = NativePath(FilePath);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size < static_cast<std::uintmax_t>(HoleEnd)) {
      std::filesystem::resize_file(path, static_cast<std::uintmax_t>(HoleEnd), error);
    }
    if (error) return SystemErrorOf(error, EIO);
  }
  // A whole image reaches its disk before it may take its final name.
  return whole ? FlushImageFile(FilePath) : SystemError();
}

void ImageFileTarget::CutOffEnd() {
  if (Form.Compression == CompressionKind::None) return;  // a raw image has no end to lose
  std::error_code error;
  std::filesystem::resize_file(NativePath(FilePath), Ending.BytesBeforeEnd, error);
  // Left whole if that fails: it is still kept as the image of a stopped job, never renamed.
}

ImageOpenResult PipeTarget::Open(const std::wstring& path) {
  const WriteDescriptor opened = OpenInPlaceForWriting(path);
  return Attach(opened.Fd, opened.Error);
}

}  // namespace velbrook
