// bzip2 streams decoded on every core. The blocks of a stream need nothing of each other, but
// the stream does not say where they begin: the scan finds every place where a block magic
// stands, worker threads decode each piece between two such places as a stream of its own,
// and the pieces are given out in order once the library has confirmed each as one whole
// block with its CRC. The stream's combined CRC is put together from the blocks' and checked
// at its end.
//
// A piece that does not decode had a false boundary in it or after it, or is damaged. Then
// the pieces after it are dropped and the block is decoded on the caller's thread with the
// next boundaries joined to it, one after another, as far as a block can reach. When none of
// them gives a block, the rest of the stream goes through the library's own decoder from that
// block on, as a one-thread decoder would read it: damage ends with the same bytes given out
// and the same words as there.

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <deque>
#include <limits>
#include <memory>

#include "engine/formats/bzip2_block_decoding.h"
#include "engine/formats/bzip2_magic_scanner.h"
#include "engine/formats/bzip2_stream_bits.h"
#include "engine/formats/image_form.h"
#include "engine/base/ordered_work_pool.h"
#include "engine/formats/stream_codec.h"

namespace velbrook {
namespace {

// A block's bytes kept in memory: larger ones (long runs of one byte, as free space is) are
// decoded a second time as they are given out.
constexpr std::size_t BlockOutputLimit = 4 << 20;

// The longest a block of the level can be, in bits: each byte a code of at most 20 bits,
// and more than its tables can take.
std::uint64_t LongestBlockBits(unsigned char levelDigit) {
  return 20 * (100000 * std::uint64_t(levelDigit - '0') + 2) + (1u << 19);
}

struct BlockJob {
  std::uint64_t Begin = 0, End = 0;  // stream bits
  unsigned char LevelDigit = '9';
  Bzip2Bytes Data;             // the stream's bytes from Begin / 8 through the byte of End - 1
  std::uint64_t DataBase = 0;  // the stream byte of Data[0]
  DecodedBzip2Block Result;
};

class ParallelBzip2Codec final : public StreamCodec {
 public:
  explicit ParallelBzip2Codec(unsigned threads)
      : Pool(threads, [](BlockJob& job, std::size_t) {
          const std::uint64_t shift = 8 * job.DataBase;
          job.Result = DecodeBzip2Block(job.Data.data(), job.Begin - shift, job.End - shift, job.LevelDigit,
                                        BlockOutputLimit);
        }),
        MaxInFlight(2 * Pool.ThreadCount() + 1) {}

  ~ParallelBzip2Codec() override { Pool.DropAll(); }

  Step Decode(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize,
              bool inputEnded) override {
    // A codec reports failures as damage; nothing is thrown to the chain.
    try {
      return DecodeSome(in, inSize, out, outSize, inputEnded);
    } catch (const std::bad_alloc&) {
      Break(BZ_MEM_ERROR);
    } catch (const std::exception&) {
      Break(BZ_CONFIG_ERROR);
    }
    return Damaged(Step{});
  }

  bool Restart() override {
    Pool.DropAll();
    S = StreamState{};
    return true;
  }

 private:
  Step DecodeSome(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize,
                  bool inputEnded) {
    Step step;
    for (;;) {
      step.Made += GiveOut(out + step.Made, outSize - step.Made);
      if (S.Broken) return Damaged(step);
      if (step.Made == outSize) return step;
      if (S.Sequential) return DecodeSequentially(in, inSize, out, outSize, step);
      step.Taken += TakeInput(in + step.Taken, inSize - step.Taken);
      if (S.Broken) return Damaged(step);

      if (S.Rejoining) {
        // Every boundary within the block's reach has been tried, or the file has no more.
        if (!TryRejoin() && (8 * HeldEnd() > S.Start + ReachBits() || (inputEnded && step.Taken == inSize))) {
          StartSequential();
        }
        if (S.Rejoining && !S.Sequential && step.Taken == inSize) return step;
        continue;
      }
      SubmitJobs();
      if (std::shared_ptr<BlockJob> job = Pool.TakeOldest(false)) {
        Settle(*job);
        continue;
      }
      if (Pool.InFlight() > 0) {
        // The oldest block is still at work: hand back what there is, ask for more input while
        // it may start more blocks, and otherwise wait for it.
        if (step.Made > 0) return step;
        if (step.Taken == inSize && !inputEnded && !Blocked()) return step;
        Settle(*Pool.TakeOldest(true));
        continue;
      }
      // Nothing at work and nothing to give out: the end marker, a block that reaches too far,
      // the file's end, or more input needed.
      if (AtEndMarker()) return EndStream(step);
      if (TooLongWithoutBoundary() || (inputEnded && step.Taken == inSize)) {
        StartSequential();
        continue;
      }
      return step;
    }
  }

  // --- Input and boundaries ------------------------------------------------------------

  [[nodiscard]] std::uint64_t HeldEnd() const { return S.HeldBase + S.Held.size(); }
  [[nodiscard]] std::uint64_t ReachBits() const { return LongestBlockBits(S.LevelDigit); }

  // Taking stops where the stream may end (after an end marker not yet disproved), while
  // boundaries wait for a thread, and where a block could reach no further.
  [[nodiscard]] bool Blocked() const {
    if (HeldEnd() >= S.StopByte) return true;
    if (S.Rejoining) return 8 * HeldEnd() > S.Start + ReachBits();
    return S.NextJob < S.Candidates.size() || TooLongWithoutBoundary();
  }

  [[nodiscard]] bool TooLongWithoutBoundary() const {
    if (S.LevelDigit == 0) return false;
    const std::uint64_t last = S.Candidates.empty() ? S.Start : S.Candidates.back().Bit;
    return 8 * HeldEnd() > last + ReachBits();
  }

  std::size_t TakeInput(const unsigned char* in, std::size_t inSize) {
    std::size_t taken = 0;
    while (taken < inSize && !Blocked()) {
      const auto count = static_cast<std::size_t>(
          std::min<std::uint64_t>({inSize - taken, S.StopByte - HeldEnd(), std::uint64_t{1} << 20}));
      S.Held.insert(S.Held.end(), in + taken, in + taken + count);
      taken += count;
      if (S.LevelDigit == 0 && !ReadHeader()) return taken;
      const std::size_t before = S.Candidates.size();
      S.Scanner.Scan(S.Held.data(), S.HeldBase, HeldEnd(), S.Candidates);
      // What lies before the first block, and the first block's own magic, are no boundaries.
      while (S.Candidates.size() > before && (S.Candidates[before].Bit < S.Start ||
                                              (S.Candidates[before].Bit == S.Start && !S.Candidates[before].EndOfStream))) {
        S.Candidates.erase(S.Candidates.begin() + static_cast<std::ptrdiff_t>(before));
      }
      // An end marker: nothing after it is taken until it is confirmed or disproved.
      for (std::size_t i = before; i < S.Candidates.size(); ++i) {
        if (!S.Candidates[i].EndOfStream || S.Candidates[i].Bit <= S.Passed) continue;
        const std::uint64_t stop = StopByteOf(S.Candidates[i]);
        if (stop < HeldEnd()) {
          taken -= static_cast<std::size_t>(HeldEnd() - stop);
          S.Held.resize(static_cast<std::size_t>(stop - S.HeldBase));
          S.Scanner.RewindTo(stop, S.Candidates);
        }
        S.StopByte = stop;
        break;
      }
    }
    return taken;
  }

  // The stream's first four bytes; false while they are not all there, or wrong (Broken).
  bool ReadHeader() {
    if (S.Held.size() < 4) return false;
    if (!BeginsCompressedData(CompressionKind::Bzip2, reinterpret_cast<const unsigned char*>(S.Held.data()), 4)) {
      Break(BZ_DATA_ERROR_MAGIC);
      return false;
    }
    S.LevelDigit = S.Held[3];
    return true;
  }

  // The end of the stream if the end marker at `candidate` is the real one.
  static std::uint64_t StopByteOf(const Bzip2Candidate& candidate) {
    return (candidate.Bit + Bzip2MagicBits + 32 + 7) / 8;
  }

  [[nodiscard]] std::uint64_t NextStopByte() const {
    for (const Bzip2Candidate& candidate : S.Candidates) {
      if (candidate.EndOfStream && candidate.Bit > S.Passed) return StopByteOf(candidate);
    }
    return std::numeric_limits<std::uint64_t>::max();
  }

  // --- Blocks on the threads -------------------------------------------------------------

  void SubmitJobs() {
    while (S.NextJob < S.Candidates.size() && Pool.InFlight() < MaxInFlight) {
      const std::uint64_t begin = S.NextJob == 0 ? S.Start : S.Candidates[S.NextJob - 1].Bit;
      const bool afterEnd = S.NextJob > 0 && S.Candidates[S.NextJob - 1].EndOfStream;
      const Bzip2Candidate end = S.Candidates[S.NextJob++];
      if (afterEnd || end.Bit == begin) continue;
      auto job = std::make_shared<BlockJob>();
      job->Begin = begin;
      job->End = end.Bit;
      job->LevelDigit = S.LevelDigit;
      job->DataBase = begin / 8;
      const auto first = S.Held.begin() + static_cast<std::ptrdiff_t>(job->DataBase - S.HeldBase);
      job->Data.assign(first, S.Held.begin() + static_cast<std::ptrdiff_t>((end.Bit + 7) / 8 - S.HeldBase));
      Pool.Submit(std::move(job));
    }
  }

  // The oldest block's decoding is done.
  void Settle(BlockJob& job) {
    if (job.Begin != S.Start) return;  // handed in before a false boundary was found
    if (job.Result.Verified) {
      Accept(job.Result, job.End);
      return;
    }
    // The block at Start did not end at job.End: that boundary was false, or the block is
    // damaged. The blocks after it go, and it is tried with the boundaries after, one by
    // one, on this thread.
    Pool.DropAll();
    S.NextJob = 0;
    S.Rejoining = true;
    S.RejoinTried = job.End;
    Disprove(job.End);
    TryRejoin();
  }

  // Tries the block at Start with each boundary not tried yet; true when one gave the block.
  bool TryRejoin() {
    for (std::size_t i = 0; i < S.Candidates.size(); ++i) {
      const Bzip2Candidate candidate = S.Candidates[i];
      if (candidate.Bit <= S.RejoinTried) continue;
      if (candidate.Bit > S.Start + ReachBits()) return false;
      S.RejoinTried = candidate.Bit;
      DecodedBzip2Block block = DecodeBzip2Block(S.Held.data(), S.Start - 8 * S.HeldBase,
                                                 candidate.Bit - 8 * S.HeldBase, S.LevelDigit, BlockOutputLimit);
      if (block.Verified) {
        S.Rejoining = false;
        Accept(block, candidate.Bit);
        return true;
      }
      Disprove(candidate.Bit);
    }
    return false;
  }

  // The block at Start reaches past `bit`: an end marker there was not the stream's end.
  void Disprove(std::uint64_t bit) {
    S.Passed = std::max(S.Passed, bit);
    S.StopByte = NextStopByte();
  }

  // The block from Start to `end` is confirmed: it is given out next.
  void Accept(DecodedBzip2Block& block, std::uint64_t end) {
    S.Combined = CombineBzip2Crc(S.Combined, block.Crc);
    if (block.Overflowed) {
      S.Again = std::make_unique<Bzip2LibraryStream>();
      S.Again->Feed(
          MakeSingleBlockStream(S.Held.data(), S.Start - 8 * S.HeldBase, end - 8 * S.HeldBase, S.LevelDigit));
    } else {
      S.Ready = std::move(block.Output);
      S.ReadyAt = 0;
    }
    S.Start = end;
    std::size_t used = 0;
    while (used < S.Candidates.size() && S.Candidates[used].Bit <= S.Start &&
           !(S.Candidates[used].Bit == S.Start && S.Candidates[used].EndOfStream)) {
      ++used;
    }
    S.Candidates.erase(S.Candidates.begin(), S.Candidates.begin() + static_cast<std::ptrdiff_t>(used));
    S.NextJob = S.NextJob > used ? S.NextJob - used : 0;
    S.StopByte = NextStopByte();
    // The bytes before the oldest block not yet confirmed go, in large steps.
    const std::uint64_t keepFrom = S.Start / 8;
    if (keepFrom >= S.HeldBase + (4u << 20)) {
      S.Held.erase(S.Held.begin(), S.Held.begin() + static_cast<std::ptrdiff_t>(keepFrom - S.HeldBase));
      S.HeldBase = keepFrom;
    }
  }

  // --- Giving out ----------------------------------------------------------------------

  std::size_t GiveOut(unsigned char* out, std::size_t room) {
    std::size_t made = 0;
    if (S.ReadyAt < S.Ready.size()) {
      made = std::min(room, S.Ready.size() - S.ReadyAt);
      std::memcpy(out, S.Ready.data() + S.ReadyAt, made);
      S.ReadyAt += made;
      if (S.ReadyAt == S.Ready.size()) S.Ready = Bzip2Bytes{};
    }
    if (S.Again && made < room) {
      const Bzip2LibraryStream::Result result = S.Again->Decode(out + made, room - made);
      made += result.Made;
      if (result.Code == BZ_STREAM_END) {
        S.Again.reset();
      } else if (result.Code != BZ_OK || made < room) {
        // The block was confirmed once: decoding it again cannot differ, but is not trusted to.
        Break(result.Code != BZ_OK ? result.Code : BZ_DATA_ERROR);
      }
    }
    return made;
  }

  [[nodiscard]] bool AtEndMarker() const {
    return !S.Candidates.empty() && S.Candidates.front().Bit == S.Start && S.Candidates.front().EndOfStream;
  }

  Step EndStream(Step step) {
    if (8 * HeldEnd() < S.Start + Bzip2MagicBits + 32) return step;  // its CRC is still to come
    const auto stored = static_cast<std::uint32_t>(ReadBzip2Bits(S.Held.data(), S.Start + Bzip2MagicBits - 8 * S.HeldBase, 32));
    if (stored != S.Combined) {
      Break(BZ_DATA_ERROR);
      return Damaged(step);
    }
    step.Result = Outcome::MemberEnd;
    return step;
  }

  void Break(int code) {
    bool checksum = false;
    std::wstring text = Bzip2ErrorText(code, checksum);
    if (text.empty()) text = L"the bzip2 library failed";
    S.Broken = true;
    (void)Fail(std::move(text), checksum, Step{});
  }

  static Step Damaged(Step step) {
    step.Result = Outcome::Damaged;
    return step;
  }

  // --- The library's own decoder for the rest ---------------------------------------------

  // From Start on, the stream goes through one library decoder as it comes, behind a made-up
  // header; from the first block on, that is the stream itself, byte for byte.
  void StartSequential() {
    Pool.DropAll();
    S.Sequential = std::make_unique<Bzip2LibraryStream>();
    if (S.LevelDigit == 0) {
      S.Sequential->Feed(S.Held.data(), S.Held.size());
      return;
    }
    WriteBzip2Header(S.Shift, S.LevelDigit);
    S.Shift.Append(S.Held.data(), S.Start - 8 * S.HeldBase, 8 * HeldEnd() - S.Start);
    S.Sequential->Feed(S.Shift.Take());
  }

  Step DecodeSequentially(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize,
                          Step step) {
    for (;;) {
      if (S.Sequential->Pending() == 0 && step.Taken < inSize) {
        const std::size_t count = std::min<std::size_t>(inSize - step.Taken, 1 << 16);
        S.Shift.Append(in + step.Taken, 0, 8 * count);
        S.Sequential->Feed(S.Shift.Take());
        step.Taken += count;
      }
      const Bzip2LibraryStream::Result result = S.Sequential->Decode(out + step.Made, outSize - step.Made);
      step.Made += result.Made;
      if (result.Code == BZ_STREAM_END) {
        // Only a decoder that began at the first block has checked the combined CRC, and its
        // input is the file's own bytes. One that began later was started for damage before
        // the end and cannot get here.
        const std::size_t unused = S.Sequential->Pending();
        if (S.Start == Bzip2HeaderBits && unused <= step.Taken) {
          step.Taken -= unused;
          step.Result = Outcome::MemberEnd;
          return step;
        }
        Break(BZ_DATA_ERROR);
        return Damaged(step);
      }
      if (result.Code != BZ_OK) {
        Break(result.Code);
        return Damaged(step);
      }
      if (step.Made == outSize || step.Taken == inSize) return step;
      if (S.Sequential->Pending() > 0 && result.Made == 0) return step;
    }
  }

  // --- State ---------------------------------------------------------------------------

  OrderedWorkPool<BlockJob> Pool;
  const std::size_t MaxInFlight;

  // One stream's.
  struct StreamState {
    Bzip2Bytes Held;               // the stream's bytes from HeldBase on
    std::uint64_t HeldBase = 0;    // a stream byte
    unsigned char LevelDigit = 0;  // 0 until the header is read
    Bzip2MagicScanner Scanner;
    std::deque<Bzip2Candidate> Candidates;  // after Start (or the end marker at Start), in order
    std::size_t NextJob = 0;                // Candidates before it end blocks handed to the threads
    std::uint64_t Start = Bzip2HeaderBits;  // where the next block to give out begins: confirmed
    std::uint64_t Passed = 0;               // end markers up to this bit were disproved
    std::uint64_t StopByte = std::numeric_limits<std::uint64_t>::max();
    bool Rejoining = false;        // the block at Start is tried with one boundary after another
    std::uint64_t RejoinTried = 0;  // the last boundary tried
    std::uint32_t Combined = 0;

    Bzip2Bytes Ready;  // the confirmed block being given out
    std::size_t ReadyAt = 0;
    std::unique_ptr<Bzip2LibraryStream> Again;  // or its second decoding

    std::unique_ptr<Bzip2LibraryStream> Sequential;
    Bzip2BitWriter Shift;  // lines the file's bits up behind the made-up header
    bool Broken = false;
  };
  StreamState S;
};

}  // namespace

std::unique_ptr<StreamCodec> MakeParallelBzip2Codec(unsigned threads) {
  return std::make_unique<ParallelBzip2Codec>(threads);
}

}  // namespace velbrook
