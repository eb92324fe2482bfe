#pragma once
// Targets written as one stream, in order, through at most one compressor: an image file the
// job creates beside its final name, and a pipe or device written as it is.

#include <boost/iostreams/filtering_stream.hpp>
#include <string>

#include "engine/formats/compression_kind.h"
#include "engine/formats/stream_ending.h"
#include "engine/job/endpoints/image_open_result.h"
#include "engine/job/endpoints/target_endpoint.h"
#include "engine/system/target_image_file.h"

namespace velbrook {

// The compressor in front of the file, as the user chose it.
struct ImageTargetForm {
  CompressionKind Compression = CompressionKind::None;  // None: the disk's bytes as they are
  int Level = 6;
  unsigned Threads = 0;  // 0: one per processor online
};

// The chain both stream targets share: the compressor, then the file through a sink that fails
// a full disk instead of stalling the chain. The compressor ends its stream only when Close is
// told the job is complete; the job's stop request (`stop`) gives that end up.
class EncodedStreamTarget : public TargetEndpoint {
 public:
  ~EncodedStreamTarget() override;
  [[nodiscard]] BlockWrite WriteAt(std::int64_t offset, const std::byte* data, std::int64_t count) override;
  [[nodiscard]] TargetClosing Close(bool complete) override;
  void Abandon() override;

 protected:
  EncodedStreamTarget(const ImageTargetForm& form, const std::atomic<bool>& stop) : Form(form), Stop(stop) {}
  // Writes into `fd` (-1: it did not open, for `error`) and assembles the chain.
  [[nodiscard]] ImageOpenResult Attach(int fd, const SystemError& error);
  // A file of its own, once its stream is closed: given its whole length and, when it got every
  // byte (`whole`), flushed to its disk. The result is why that failed.
  [[nodiscard]] virtual SystemError SettleFile(bool whole) {
    (void)whole;
    return {};
  }
  // A chain of nothing but the file would copy every block once more through its buffer; the
  // file is then written directly. A chain with a compressor is always used.
  [[nodiscard]] std::ostream& Stream();

  const ImageTargetForm Form;
  const std::atomic<bool>& Stop;
  TargetImageFile File;
  // Before the chain: the compressor in it keeps a pointer to it until the chain is gone.
  StreamEnding Ending;
  boost::iostreams::filtering_ostream Chain;
  bool Closed = false;
};

// A new image file, created beside the name it takes once the job completed (never opened: a
// name that is taken stays as it is, and a fresh one beside it is used). A raw image leaves
// blocks of zeros as holes.
class ImageFileTarget final : public EncodedStreamTarget {
 public:
  ImageFileTarget(const ImageTargetForm& form, const std::atomic<bool>& stop) : EncodedStreamTarget(form, stop) {}

  // Creates the file at `path`, or beside it when that name is taken (Path() says which).
  [[nodiscard]] ImageOpenResult Create(const std::wstring& path);
  [[nodiscard]] const std::wstring& Path() const { return FilePath; }
  // Whether blocks of zeros are skipped, leaving holes: a raw image.
  [[nodiscard]] bool Sparse() const { return Form.Compression == CompressionKind::None; }

  [[nodiscard]] BlockWrite WriteAt(std::int64_t offset, const std::byte* data, std::int64_t count) override;
  [[nodiscard]] bool ReadsBackWhileOpen() const override { return false; }
  [[nodiscard]] VerifyResult ReadBack(const WrittenBlocks& written, VerifyProgress& progress,
                                      const std::atomic<bool>& stop) override;
  // Removes the file this start created, which holds nothing.
  void Abandon() override;
  [[nodiscard]] std::wstring WrittenFile() const override { return FilePath; }
  void CutOffEnd() override;

 private:
  [[nodiscard]] SystemError SettleFile(bool whole) override;

  std::wstring FilePath;
  // The end of the last hole (the file is made that long when it ends in one).
  std::int64_t HoleEnd = 0;
};

// A pipe, or a device such as /dev/null, written as it is: every byte goes in, and nothing can
// be read back from it.
class PipeTarget final : public EncodedStreamTarget {
 public:
  PipeTarget(const ImageTargetForm& form, const std::atomic<bool>& stop) : EncodedStreamTarget(form, stop) {}

  [[nodiscard]] ImageOpenResult Open(const std::wstring& path);
  [[nodiscard]] bool ReadsBackWhileOpen() const override { return false; }
  [[nodiscard]] VerifyResult ReadBack(const WrittenBlocks&, VerifyProgress&, const std::atomic<bool>&) override {
    VerifyResult result;
    result.Outcome = VerifyOutcome::CannotReadBack;
    return result;
  }
};

}  // namespace velbrook
