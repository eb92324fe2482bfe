#pragma once
// An image file read as a source: the file, under at most one decoder and the reader of a zip
// archive's entry, in order from its first byte. What the decoder and the archive reader find
// (bytes read, damage) goes into the job's SourceReading records, which the progress tick reads.

#include <boost/iostreams/filtering_stream.hpp>
#include <fstream>
#include <optional>
#include <string>

#include "engine/formats/compression_kind.h"
#include "engine/formats/decoding_filter.h"
#include "engine/formats/source_reading.h"
#include "engine/job/endpoints/image_open_result.h"
#include "engine/job/endpoints/source_endpoint.h"

namespace velbrook {

// How the image is read, as the start settled it.
struct ImageSourceForm {
  CompressionKind Compression = CompressionKind::None;  // the decoder; None: read as it is
  std::wstring Entry;    // the zip entry that holds the image; empty: the file is the image
  unsigned Threads = 0;  // threads a decoder may use; 0: one per processor online
};

class ImageFileSource final : public SourceEndpoint {
 public:
  // `read` receives the decoder's findings (or the entry reader's, for a plain entry);
  // `archiveRead` the entry reader's under a decoder. Both must outlive the source.
  ImageFileSource(SourceReading& read, SourceReading& archiveRead) : Read(read), ArchiveRead(archiveRead) {}
  ~ImageFileSource() override { Close(); }

  // Opens `path` for reading and puts the decoder and the entry reader in front of it.
  [[nodiscard]] ImageOpenResult Open(const std::wstring& path, const ImageSourceForm& form);
  [[nodiscard]] SourceBlock ReadAt(std::int64_t position, std::byte* buffer, std::size_t capacity) override;
  void Close() override;

 private:
  // A chain of nothing but the file would copy every block once more through its buffer; the
  // file is then read directly. A chain with a decoder is always used: it must see every byte.
  [[nodiscard]] std::istream& Stream();
  // A compressed file (not an archive's entry) is decoded straight into the block, without a
  // chain: its buffers would copy every decoded byte once more.
  [[nodiscard]] std::int64_t DecodeInto(std::byte* buffer, std::size_t capacity);

  SourceReading& Read;
  SourceReading& ArchiveRead;
  std::ifstream File;
  std::optional<DecodingFilter> Decoder;
  boost::iostreams::filtering_istream Chain;
};

}  // namespace velbrook
