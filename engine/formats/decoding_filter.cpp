#include "engine/formats/decoding_filter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/formats/image_form.h"
#include "engine/formats/stream_codec.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

// Compressed bytes taken from the file at a time.
constexpr std::size_t InputBufferSize = 65536;

}  // namespace

std::unique_ptr<StreamCodec> MakeStreamCodec(CompressionKind kind, unsigned threads) {
  switch (kind) {
    case CompressionKind::Gzip: return MakeGzipCodec();
    case CompressionKind::Bzip2: return threads == 1 ? MakeBzip2Codec() : MakeParallelBzip2Codec(threads);
    case CompressionKind::Zlib: return MakeZlibCodec();
    case CompressionKind::Xz: return MakeXzCodec();
    case CompressionKind::Zstd: return MakeZstdCodec();
    case CompressionKind::None: break;
  }
  throw std::invalid_argument("no decompressor for an uncompressed image");
}

struct DecodingFilter::State {
  enum class Phase { Decoding, BetweenMembers, Ended };

  CompressionKind Kind = CompressionKind::None;
  std::unique_ptr<StreamCodec> Codec;
  SourceReading* Reading;
  std::vector<unsigned char> Input = std::vector<unsigned char>(InputBufferSize);
  std::size_t InputStart = 0, InputEnd = 0;  // the bytes taken but not yet decoded
  bool FileEnded = false;
  Phase Now = Phase::Decoding;
  std::int64_t Decoded = 0;

  std::size_t Held() const { return InputEnd - InputStart; }

  void Damage(std::wstring text, bool checksum) {
    Reading->DamageText = std::move(text);
    Reading->ChecksumFailed = checksum;
    Now = Phase::Ended;
  }

  // Tops the input up so that at least `wanted` bytes are held (or the file has ended).
  // False after a read of the file failed: the damage is recorded.
  bool Fill(FileReader file, std::size_t wanted) {
    if (InputStart > 0 && Held() < wanted) {
      std::memmove(Input.data(), Input.data() + InputStart, Held());
      InputEnd = Held();
      InputStart = 0;
    }
    wanted = std::min(wanted, Input.size());
    while (!FileEnded && Held() < wanted) {
      std::streamsize got = 0;
      try {
        errno = 0;
        got = file.Read(file.Context, reinterpret_cast<char*>(Input.data() + InputEnd),
                        static_cast<std::streamsize>(Input.size() - InputEnd));
      } catch (const std::system_error& e) {
        Damage(SystemErrorText(e.code().value() != 0 ? e.code().value() : EIO), false);
        return false;
      } catch (const std::exception&) {
        Damage(SystemErrorText(errno != 0 ? errno : EIO), false);
        return false;
      }
      if (got < 0) {
        FileEnded = true;
        break;
      }
      if (got == 0) continue;
      InputEnd += static_cast<std::size_t>(got);
      Reading->Consumed += got;
    }
    return true;
  }

  // After a complete member: the next one, or the end. Whatever follows that is no member of
  // this form is skipped to the end of the file and counted.
  void NextMember(FileReader file) {
    if (!Fill(file, CompressedMagicSize)) return;
    if (Held() == 0) {
      Now = Phase::Ended;
      return;
    }
    if (BeginsCompressedData(Kind, Input.data() + InputStart, Held())) {
      if (!Codec->Restart()) {
        Damage(L"the decoder could not start on the next part of the file", false);
        return;
      }
      Now = Phase::Decoding;
      return;
    }
    std::int64_t trailing = 0;
    do {
      trailing += static_cast<std::int64_t>(Held());
      InputStart = InputEnd = 0;
      if (!Fill(file, Input.size())) return;
    } while (Held() > 0);
    Reading->TrailingBytes = trailing;
    Now = Phase::Ended;
  }

  std::streamsize Decode(char* s, std::streamsize n, FileReader file) {
    std::size_t made = 0;
    const auto room = static_cast<std::size_t>(n);
    while (made < room && Now != Phase::Ended) {
      if (Now == Phase::BetweenMembers) {
        NextMember(file);
        continue;
      }
      if (Held() == 0 && !Fill(file, 1)) break;
      const StreamCodec::Step step = Codec->Decode(Input.data() + InputStart, Held(),
                                                   reinterpret_cast<unsigned char*>(s) + made, room - made,
                                                   FileEnded);
      InputStart += step.Taken;
      made += step.Made;
      Decoded += static_cast<std::int64_t>(step.Made);
      switch (step.Result) {
        case StreamCodec::Outcome::MemberEnd:
          Reading->VerifiedBytes = Decoded;
          Now = Phase::BetweenMembers;
          break;
        case StreamCodec::Outcome::Damaged:
          Damage(Codec->Error().Text, Codec->Error().ChecksumFailed);
          break;
        case StreamCodec::Outcome::Going:
          if (step.Taken == 0 && step.Made == 0) {
            // Nothing moved with room to write: the codec has used what it holds and waits
            // for input that the file no longer has.
            if (FileEnded) {
              Damage(L"the file ends before the compressed data does", false);
            } else if (!Fill(file, Held() + 1)) {
              break;
            }
          }
          break;
      }
    }
    return made > 0 ? static_cast<std::streamsize>(made) : -1;
  }
};

DecodingFilter::DecodingFilter(CompressionKind kind, SourceReading& reading, unsigned threads)
    : Shared(std::make_shared<State>()) {
  Shared->Kind = kind;
  Shared->Codec = MakeStreamCodec(kind, threads);
  Shared->Reading = &reading;
}

std::streamsize DecodingFilter::Decode(char* s, std::streamsize n, FileReader file) {
  return Shared->Decode(s, n, file);
}

}  // namespace velbrook
