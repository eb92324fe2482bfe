#include "engine/job/endpoints/image_file_source.h"

#include <cerrno>

#include "engine/formats/decoding_filter.h"
#include "engine/formats/zip_archive.h"
#include "engine/job/endpoints/chain_buffers.h"

namespace velbrook {

ImageOpenResult ImageFileSource::Open(const std::wstring& path, const ImageSourceForm& form) {
  ImageOpenResult result;
  Read.Reset();
  ArchiveRead.Reset();
  errno = 0;
  File.open(NativePath(path), std::ios::in | std::ios::binary);
  result.FileOpened = File.is_open();
  if (!result.FileOpened) result.Error = errno != 0 ? errno : EIO;
  const bool decoded = form.Compression != CompressionKind::None;
  if (decoded && form.Entry.empty()) {
    result.FilterError = TryPush([&] { Decoder.emplace(form.Compression, Read, form.Threads); });
    return result;
  }
  result.FilterError = TryPush([&] {
    if (decoded) Chain.push(DecodingFilter(form.Compression, Read, form.Threads), FilterInputBufferSize);
    if (!form.Entry.empty()) {
      // Under a decoder the entry's own findings are the archive's, kept apart from the
      // decoder's (whose verified bytes are the disk's).
      Chain.push(ZipEntryFilter(form.Entry, decoded ? ArchiveRead : Read), FilterInputBufferSize);
    }
    Chain.push(File, FileBufferSize);
  });
  return result;
}

std::istream& ImageFileSource::Stream() {
  if (Chain.size() == 1) return File;
  return Chain;
}

std::int64_t ImageFileSource::DecodeInto(std::byte* buffer, std::size_t capacity) {
  std::size_t got = 0;
  while (got < capacity) {
    const std::streamsize n =
        Decoder->read(File, reinterpret_cast<char*>(buffer) + got, static_cast<std::streamsize>(capacity - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

SourceBlock ImageFileSource::ReadAt(std::int64_t position, std::byte* buffer, std::size_t capacity) {
  SourceBlock block;
  if (Decoder) {
    // The decoder never fails a read: it ends its data at damage, and says what it found.
    block.Count = DecodeInto(buffer, capacity);
    if (block.Count == 0) block.End = {Read.Damaged() ? JobEndReason::SourceDamaged : JobEndReason::Completed, position, 0};
    return block;
  }
  std::istream& source = Stream();
  errno = 0;
  source.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
  const int error = errno;
  block.Count = source.gcount();
  if (source.bad()) {
    // A read of the file failed: the bytes read before it are written, then the job ends.
    block.End = {JobEndReason::SourceDamaged, position + block.Count, error};
    return block;
  }
  // A decoder ends its data at damage as well, once it has given out every byte decoded
  // before it; what it found tells the two ends apart.
  if (block.Count == 0) block.End = {Read.Damaged() ? JobEndReason::SourceDamaged : JobEndReason::Completed, position, 0};
  return block;
}

void ImageFileSource::Close() {
  (void)ResetChain(Chain);  // nothing of the source matters any more
  Decoder.reset();
  File.close();
  File.clear();
}

}  // namespace velbrook
