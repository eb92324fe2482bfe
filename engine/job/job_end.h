#pragma once
// How a job ended: the reason, where, and the system's word for it. The worker and the
// endpoints say it; the report and the console program's exit status read it.

#include <cstdint>

#include "engine/base/system_error.h"

namespace velbrook {

enum class JobEndReason : std::int32_t {
  NotEnded = 0,
  Completed,         // every source byte was copied (unreadable disk blocks as zeros)
  Stopped,           // a stop was requested
  SourceEndedEarly,  // a disk source delivered no more bytes before its size was reached
  SourceDamaged,     // an image source failed to read or decompress
  SourceRemoved,     // a source disk disappeared (unplugged, medium taken out) during the copy
  TargetWriteFailed, // a write to the target failed or was short (ENOSPC: the target is full)
  FlushFailed,       // the data was handed over, but flushing or terminating the target failed
};

struct JobEnd {
  JobEndReason Reason = JobEndReason::NotEnded;
  std::int64_t Offset = 0;  // where the failure happened, in source bytes
  SystemError Error;  // the system's reason, when there is one
};

}  // namespace velbrook
