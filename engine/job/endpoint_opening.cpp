/*
 * Builds the image endpoints from the job's plan and request and moves them into Run even when
 * opening failed, so a set pointer proves nothing and the returned result must be checked. A start
 * that gives up then calls AbandonEndpoints to release whatever Run holds.
 */
#include "engine/job/endpoint_opening.h"

#include "engine/job/endpoints/image_file_source.h"
#include "engine/job/endpoints/stream_targets.h"

namespace velbrook {

ImageOpenResult OpenSourceImage(CloneJob& job) {
  // The source keeps references to these two records, so the job must stay in place while the
  // source lives.
  auto source = std::make_unique<ImageFileSource>(job.Run.SourceRead, job.Run.ArchiveRead);
  const ImageSourceForm form{job.Plan.SourceCompression, job.Plan.SourceEntry, job.Request.CompressionThreads};
  const ImageOpenResult result = source->Open(job.Request.SourcePath, form);
  job.Run.Source = std::move(source);
  return result;
}

ImageOpenResult OpenTargetImage(CloneJob& job) {
  // CompressionType counts only with CompressImage set; otherwise None overrides it.
  const ImageTargetForm form{job.Request.CompressImage ? job.Request.CompressionType : CompressionKind::None,
                             job.Request.CompressionLevel, job.Request.CompressionThreads};
  const std::wstring path = job.Plan.TargetWritePath.empty() ? job.Request.TargetPath : job.Plan.TargetWritePath;
  if (job.Plan.TargetFinalPath.empty()) {
    // Only a file of its own can hold holes: a pipe or a device takes every byte.
    job.Plan.SparseTarget = false;
    auto pipe = std::make_unique<PipeTarget>(form, job.Run.StopRequested);
    const ImageOpenResult result = pipe->Open(path);
    job.Run.Target = std::move(pipe);
    return result;
  }
  auto file = std::make_unique<ImageFileTarget>(form, job.Run.StopRequested);
  const ImageOpenResult result = file->Create(path);
  // Taken over only once a file exists, since Create may have picked another name; after a failure
  // the plan keeps its path.
  if (result.FileOpened) job.Plan.TargetWritePath = file->Path();
  job.Plan.SparseTarget = file->Sparse();
  job.Run.Target = std::move(file);
  return result;
}

// Either endpoint may be null if the start failed early; the resets make a second call harmless.
void AbandonEndpoints(CloneJob& job) {
  if (job.Run.Source) job.Run.Source->Close();
  if (job.Run.Target) job.Run.Target->Abandon();
  job.Run.Source.reset();
  job.Run.Target.reset();
}

}  // namespace velbrook
