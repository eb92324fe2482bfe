#pragma once
// The copy loop that runs on the worker thread for the length of one job.

#include <functional>

#include "clone_job.h"

namespace velbrook {

// Copies the source endpoint of `job` into its target, block by block, until the source ends,
// a write fails or StopRequested is set; then closes every endpoint, records why the job
// ended in `job.End`, sets FinishTime and calls `postJobFinished` as its very last act.
// The source is read on a second thread, one block ahead of the writes; that thread has ended
// before the endpoints close. Position and BadBlockList are written by the calling thread only.
//
// Preconditions (the start logic establishes them): the endpoints named by SourceKind and
// TargetKind are open, Position is 0, BadBlockList is empty, StopRequested is false (or true
// to end at once).
//
// `postJobFinished` must only queue a message to the owner's thread; the owner joins the
// worker there before it reads anything else the worker wrote.
void CopyWorker(CloneJob& job, const std::function<void()>& postJobFinished);

}  // namespace velbrook
