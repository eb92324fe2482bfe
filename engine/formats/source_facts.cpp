#include "engine/formats/source_facts.h"

#define ZSTD_STATIC_LINKING_ONLY  // the frame header reader
#include <lzma.h>
#include <zstd.h>

#include <boost/format.hpp>
#include <cerrno>
#include <fstream>
#include <utility>
#include <vector>

#include "engine/formats/stream_codec.h"
#include "engine/base/text_encoding.h"
#include "engine/base/text_format.h"

namespace velbrook {
namespace {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::wstring& path) : File(NativePath(path), std::ios::in | std::ios::binary) {}

  [[nodiscard]] bool Open() const { return File.is_open(); }
  [[nodiscard]] std::int64_t Size() const {
    File.clear();
    File.seekg(0, std::ios::end);
    const std::streamoff end = File.tellg();
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
  }
  // Up to `size` bytes at `offset`; fewer only at the end of the file or on an error (-1).
  [[nodiscard]] std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) const {
    File.clear();
    if (!File.seekg(offset)) return -1;
    File.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    if (File.bad()) return -1;
    return static_cast<std::int64_t>(File.gcount());
  }

 private:
  // Reading moves the stream's position, which is no part of what the file holds.
  mutable std::ifstream File;
};

std::wstring TooLargeText(const wchar_t* what, std::uint64_t needed) {
  return (boost::wformat(L"The image needs a %s of %s to decode; at most %s are accepted.") % what %
          FormatByteSize(static_cast<std::int64_t>(needed)) % FormatByteSize(static_cast<std::int64_t>(LargestDecoderWindow)))
      .str();
}

// The last member's trailer holds its length modulo 2^32; the disk is at least that long.
void InspectGzip(const ReadOnlyFile& file, SourceFacts& facts) {
  const std::int64_t size = file.Size();
  unsigned char trailer[4];
  if (size < 18 || file.ReadAt(size - 4, trailer, 4) != 4) return;
  const std::int64_t length = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<std::int64_t>(trailer[3]) << 24;
  if (length > 0) facts.SizeAtLeast = length;
}

// The first block's dictionary decides whether the stream can be decoded at all.
std::uint64_t XzFirstDictionary(const ReadOnlyFile& file) {
  unsigned char head[LZMA_STREAM_HEADER_SIZE + LZMA_BLOCK_HEADER_SIZE_MAX];
  if (file.ReadAt(0, head, sizeof head) < static_cast<std::int64_t>(LZMA_STREAM_HEADER_SIZE + 1)) return 0;
  lzma_stream_flags flags{};
  if (lzma_stream_header_decode(&flags, head) != LZMA_OK) return 0;
  const unsigned char sizeByte = head[LZMA_STREAM_HEADER_SIZE];
  if (sizeByte == 0) return 0;  // no block: the index follows at once
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.version = 1;
  block.check = flags.check;
  block.filters = filters;
  block.header_size = lzma_block_header_size_decode(sizeByte);
  if (lzma_block_header_decode(&block, nullptr, head + LZMA_STREAM_HEADER_SIZE) != LZMA_OK) return 0;
  std::uint64_t dictionary = 0;
  for (std::size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
    if (filters[i].id == LZMA_FILTER_LZMA2 || filters[i].id == LZMA_FILTER_LZMA1) {
      dictionary = static_cast<const lzma_options_lzma*>(filters[i].options)->dict_size;
    }
  }
  lzma_filters_free(filters, nullptr);
  return dictionary;
}

// The index at the end of each stream holds the sizes; liblzma's file reader walks every
// stream from the back, asking for the parts of the file it needs.
std::int64_t XzStatedSize(const ReadOnlyFile& file) {
  const std::int64_t fileSize = file.Size();
  if (fileSize <= 0) return -1;
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_index* index = nullptr;
  if (lzma_file_info_decoder(&stream, &index, UINT64_MAX, static_cast<std::uint64_t>(fileSize)) != LZMA_OK) return -1;
  std::vector<unsigned char> buffer(65536);
  std::int64_t offset = 0;
  std::int64_t size = -1;
  for (;;) {
    if (stream.avail_in == 0) {
      const std::int64_t got = file.ReadAt(offset, buffer.data(), buffer.size());
      if (got <= 0) break;
      stream.next_in = buffer.data();
      stream.avail_in = static_cast<std::size_t>(got);
      offset += got;
    }
    const lzma_ret result = lzma_code(&stream, LZMA_RUN);
    if (result == LZMA_SEEK_NEEDED) {
      offset = static_cast<std::int64_t>(stream.seek_pos);
      stream.avail_in = 0;
      continue;
    }
    if (result == LZMA_STREAM_END) {
      size = static_cast<std::int64_t>(lzma_index_uncompressed_size(index));
      lzma_index_end(index, nullptr);
      break;
    }
    if (result != LZMA_OK) break;
  }
  lzma_end(&stream);
  return size;
}

void InspectXz(const ReadOnlyFile& file, SourceFacts& facts) {
  if (const std::uint64_t dictionary = XzFirstDictionary(file); dictionary > LargestDecoderWindow) {
    facts.Refusal = TooLargeText(L"dictionary", dictionary);
    return;
  }
  facts.StatedSize = XzStatedSize(file);
}

// Walks the frames by their headers and block headers (three bytes per block of at most
// 128 KiB), adding up the sizes the frames state. A frame without one, or one cut short,
// leaves the total unknown; bytes after the last frame are trailing bytes and end the walk.
// The first frame's window is checked against the bound.
void InspectZstd(const ReadOnlyFile& file, SourceFacts& facts) {
  const std::int64_t fileSize = file.Size();
  std::int64_t offset = 0, total = 0;
  bool first = true;
  while (offset < fileSize) {
    unsigned char head[ZSTD_FRAMEHEADERSIZE_MAX];
    const std::int64_t got = file.ReadAt(offset, head, sizeof head);
    if (got < 8) break;
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, head, static_cast<std::size_t>(got)) != 0) break;  // no frame: trailing bytes
    if (header.frameType == ZSTD_skippableFrame) {
      // The library gives a skippable frame no header size: it is the magic and the length.
      offset += ZSTD_SKIPPABLEHEADERSIZE + static_cast<std::int64_t>(header.frameContentSize);
      continue;
    }
    if (std::exchange(first, false) && header.windowSize > LargestDecoderWindow) {
      facts.Refusal = TooLargeText(L"window", header.windowSize);
      return;
    }
    if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN || header.frameContentSize == ZSTD_CONTENTSIZE_ERROR) return;
    total += static_cast<std::int64_t>(header.frameContentSize);
    offset += header.headerSize;
    for (bool last = false; !last;) {
      unsigned char block[3];
      if (file.ReadAt(offset, block, 3) != 3) return;  // cut short: decoding reports it
      const std::uint32_t bits = block[0] | block[1] << 8 | block[2] << 16;
      last = (bits & 1) != 0;
      const std::uint32_t type = (bits >> 1) & 3, size = bits >> 3;
      if (type == 3) return;  // reserved: decoding reports the damage
      offset += 3 + (type == 1 ? 1 : size);  // an RLE block holds one byte
    }
    if (header.checksumFlag) offset += 4;
  }
  // What follows the last frame is skipped when the image is read: the frames are the disk.
  if (!first) facts.StatedSize = total;
}

}  // namespace

FormProbe ProbeImageForm(const std::wstring& path) {
  FormProbe probe;
  const ReadOnlyFile file(path);
  if (!file.Open()) {
    probe.Error = errno;
    return probe;
  }
  unsigned char head[ImageFormProbeSize];
  const std::int64_t got = file.ReadAt(0, head, sizeof head);
  if (got < 0) {
    probe.Error = errno;
    return probe;
  }
  probe.Form = DetectImageForm(head, static_cast<std::size_t>(got));
  return probe;
}

SourceFacts InspectCompressedSource(const std::wstring& path, CompressionKind kind) {
  SourceFacts facts;
  const ReadOnlyFile file(path);
  if (!file.Open()) return facts;
  // Text or a raw image under a compressed name would only fail once the target exists. An
  // empty file begins nothing wrong: decoding reports it as cut short.
  unsigned char head[CompressedMagicSize];
  const std::int64_t got = file.ReadAt(0, head, sizeof head);
  if (got > 0 && !BeginsCompressedData(kind, head, static_cast<std::size_t>(got))) {
    facts.Refusal = L"The file is not a" + std::wstring(kind == CompressionKind::Xz ? L"n " : L" ") +
                    ImageFormName(FormOfCompression(kind)) + L" image: its first bytes are not those of its form.";
    return facts;
  }
  switch (kind) {
    case CompressionKind::Gzip: InspectGzip(file, facts); break;
    case CompressionKind::Xz: InspectXz(file, facts); break;
    case CompressionKind::Zstd: InspectZstd(file, facts); break;
    case CompressionKind::Bzip2:
    case CompressionKind::Zlib:
    case CompressionKind::None: break;  // these forms do not state a size
  }
  return facts;
}

}  // namespace velbrook
