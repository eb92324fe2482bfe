#pragma once
// What the reading side of a job learns about a compressed source while it decodes it. The
// decompressor in the source chain (on the worker's reading thread) writes it; the progress
// tick reads the consumed count while the job runs, and the report reads the rest after the
// worker has been joined.

#include <atomic>
#include <cstdint>
#include <string>

namespace velbrook {

struct SourceReading {
  // Bytes of the compressed file taken in so far.
  std::atomic<std::int64_t> Consumed{0};

  // Set when decoding stopped at damage: the decoder's own words for it ("invalid block
  // type", "ends inside a stream"). Every byte decoded before it has been handed on.
  std::wstring DamageText;
  // The damage was found by the form's checksum (or may have been): bytes decoded after
  // VerifiedBytes were never confirmed and may be wrong.
  bool ChecksumFailed = false;
  // Decoded bytes up to the end of the last member, stream or frame whose checksum held.
  std::int64_t VerifiedBytes = 0;
  // Bytes after the last complete member, stream or frame that belong to none (padding a
  // tool or a transfer left); they are skipped. -1: none.
  std::int64_t TrailingBytes = -1;

  [[nodiscard]] bool Damaged() const { return !DamageText.empty(); }

  // Back to the state before a job; only while no worker runs.
  void Reset() {
    Consumed = 0;
    DamageText.clear();
    ChecksumFailed = false;
    VerifiedBytes = 0;
    TrailingBytes = -1;
  }
};

}  // namespace velbrook
