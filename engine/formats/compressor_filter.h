#pragma once
// The chain link around the engine's own compressors (zstd, xz): the encoder does the work,
// this class only adapts it to the stream library and hands its output on to the next link.

#include <boost/iostreams/concepts.hpp>
#include <boost/iostreams/operations.hpp>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ios>
#include <memory>
#include <utility>

#include "engine/formats/stream_ending.h"

namespace velbrook {

// Takes a whole piece of compressed output, or throws.
using OutputFunction = std::function<void(const char* bytes, std::size_t count)>;

// Writes all of a piece into `sink`. A sink that takes nothing ends the write with an error
// instead of being offered the same bytes forever (the file end of a target chain normally
// throws first, with the system's reason in errno).
template <typename Sink>
void WriteAll(Sink& sink, const char* bytes, std::size_t count) {
  while (count > 0) {
    errno = 0;
    const std::streamsize written = boost::iostreams::write(sink, bytes, static_cast<std::streamsize>(count));
    if (written <= 0) {
      if (errno == 0) errno = EIO;
      throw std::ios_base::failure("the compressed output was not taken");
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// Encoder: constructible from (level, output buffer size, threads; 0 threads: one per core), with
//   void Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out,
//                 const StopCheck& stop = {});
// which consumes every byte given (and ends the stream when `end` is set) or throws; a wait
// for its threads that `stop` ends throws std::ios_base::failure with errno ECANCELED,
//   [[nodiscard]] bool Finish(const OutputFunction& out, const StopCheck& stop);
// which ends the stream in steps of bounded length, asking `stop` between them; when it says
// stop, the stream is cut (as by Cut) and the result is false,
//   void Cut(const OutputFunction& out);
// which writes the output that is compressed already and takes no waiting, never the stream's
// end, and drops the rest, and
//   void Abandon();
// which drops the stream under way and lets its threads go without waiting for their work.
template <typename Encoder>
class CompressorFilter : public boost::iostreams::multichar_output_filter {
 public:
  // Creates the encoder now, so that a codec that cannot be set up fails the push. Without
  // `ending` a close always ends the stream; with it, as StreamEnding says.
  CompressorFilter(int level, std::size_t bufferSize, unsigned threads, StreamEnding* ending = nullptr)
      : State(std::make_shared<Shared>(level, bufferSize, threads, ending)) {}

  template <typename Sink>
  std::streamsize write(Sink& sink, const char* bytes, std::streamsize count) {
    Run([&] { State->Coder.Compress(bytes, static_cast<std::size_t>(count), false, OutputTo(sink), StopOf()); });
    return count;
  }

  // Ends the stream when the job is complete (or nothing says otherwise); cuts it when not.
  template <typename Sink>
  void close(Sink& sink) {
    StreamEnding* ending = State->Ending;
    if (ending != nullptr && !ending->Complete) {
      Run([&] { State->Coder.Cut(OutputTo(sink)); });
      return;
    }
    if (ending != nullptr) ending->BytesBeforeEnd = State->Written;
    bool ended = true;
    Run([&] { ended = State->Coder.Finish(OutputTo(sink), StopOf()); });
    if (!ended) ending->Stopped = true;
  }

 private:
  struct Shared {
    Shared(int level, std::size_t bufferSize, unsigned threads, StreamEnding* ending)
        : Coder(level, bufferSize, threads), Ending(ending) {}
    Encoder Coder;
    StreamEnding* Ending;       // owned by the job; null: every close ends the stream
    std::uint64_t Written = 0;  // bytes of the stream handed on
    int BrokenError = 0;  // errno of the failure that broke the stream off; 0 while it is whole
  };

  // Once a piece of the stream is lost, nothing after it can be read: every later call fails
  // as the first one did, and the codec's threads are let go at once rather than kept
  // compressing for a file that cannot use their work.
  template <typename Work>
  void Run(Work work) {
    if (State->BrokenError != 0) {
      errno = State->BrokenError;
      throw std::ios_base::failure("the compressed stream was broken off by an earlier failure");
    }
    try {
      work();
    } catch (...) {
      State->BrokenError = errno != 0 ? errno : EIO;
      // A stop that ended a wait for the codec's threads (while the chain was written, or
      // flushed into the filter as it closed) cuts the stream as a stop during its end does.
      if (State->BrokenError == ECANCELED && State->Ending != nullptr) State->Ending->Stopped = true;
      State->Coder.Abandon();
      errno = State->BrokenError;
      throw;
    }
  }

  template <typename Sink>
  OutputFunction OutputTo(Sink& sink) {
    Shared* state = State.get();
    return [&sink, state](const char* bytes, std::size_t count) {
      WriteAll(sink, bytes, count);
      state->Written += count;
    };
  }

  StopCheck StopOf() const { return State->Ending != nullptr ? State->Ending->Check() : StopCheck{}; }

  // Shared because the stream library copies a filter when it is pushed.
  std::shared_ptr<Shared> State;
};

}  // namespace velbrook
