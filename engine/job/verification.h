#pragma once
// Reading the target back after the copy: what the job asks for, how far it has come, and what
// it found.

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/base/system_error.h"

namespace velbrook {

enum class VerifyOutcome : std::int32_t {
  NotRun = 0,      // not asked for, or the copy did not get far enough to be verified
  Passed,          // every written block reads back as written
  Differs,         // at least one block reads back otherwise (or is missing)
  ReadFailed,      // the target could not be read back at FailedOffset
  Stopped,         // the user stopped the job during verification
  CannotReadBack,  // the target is a pipe or a device that gives nothing back
};

struct VerifyResult {
  VerifyOutcome Outcome = VerifyOutcome::NotRun;
  std::int64_t Bytes = 0;            // bytes read back and found as written
  std::int64_t DifferingBlocks = 0;  // blocks that read back otherwise
  std::int64_t FirstDifference = -1; // offset of the first of them
  std::int64_t FailedOffset = -1;    // ReadFailed: where reading back failed
  SystemError Error;  // ReadFailed: the system's reason, when there is one
  std::wstring Reason;               // ReadFailed: the decompressor's own words, when it has them
  // A disk that stores less than it claims: reading back at WrappedAt returned the block written
  // at WrittenAt (storage_wrap.h); both -1 when no block came back from elsewhere.
  std::int64_t WrappedAt = -1;
  std::int64_t WrittenAt = -1;

  // Whether verification ran and found the target otherwise than written.
  [[nodiscard]] bool Failed() const { return Outcome == VerifyOutcome::Differs || Outcome == VerifyOutcome::ReadFailed; }
};

// Shared with the worker while it verifies: the progress tick reads it.
struct VerifyProgress {
  std::atomic<bool> Running{false};
  std::atomic<std::int64_t> Done{0};  // bytes read back so far
  std::int64_t Total = 0;             // bytes to read back; set before Running
};

}  // namespace velbrook
