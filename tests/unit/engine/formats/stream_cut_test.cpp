// A stream that does not end: every compressor leaves a cut stream, which every reader finds
// incomplete, when its job did not complete or a stop came while the stream was being ended;
// the encoder then starts its next stream afresh.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "unit/engine/job/image_fixture.h"
#include "engine/formats/parallel_bzip2.h"
#include "engine/formats/parallel_deflate.h"
#include "engine/formats/xz_compressor.h"
#include "engine/formats/zstd_compressor.h"

namespace velbrook::test {
namespace {
namespace fs = std::filesystem;

// The encoders of the five forms behind one face.
class AnyEncoder {
 public:
  virtual ~AnyEncoder() = default;
  virtual void Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out) = 0;
  virtual bool Finish(const OutputFunction& out, const StopCheck& stop) = 0;
  virtual void Cut(const OutputFunction& out) = 0;
};

template <typename Encoder>
class EncoderOf : public AnyEncoder {
 public:
  EncoderOf(int level, unsigned threads) : Coder(level, 65536, threads) {}
  void Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out) override {
    Coder.Compress(bytes, count, end, out);
  }
  bool Finish(const OutputFunction& out, const StopCheck& stop) override { return Coder.Finish(out, stop); }
  void Cut(const OutputFunction& out) override { Coder.Cut(out); }

 private:
  Encoder Coder;
};

std::unique_ptr<AnyEncoder> MakeEncoder(CompressionKind kind, unsigned threads) {
  switch (kind) {
    case CompressionKind::Gzip: return std::make_unique<EncoderOf<ParallelGzipEncoder>>(6, threads);
    case CompressionKind::Zlib: return std::make_unique<EncoderOf<ParallelZlibEncoder>>(6, threads);
    case CompressionKind::Bzip2: return std::make_unique<EncoderOf<ParallelBzip2Encoder>>(1, threads);
    case CompressionKind::Zstd: return std::make_unique<EncoderOf<ZstdEncoder>>(1, threads);
    case CompressionKind::Xz: return std::make_unique<EncoderOf<XzEncoder>>(1, threads);
    case CompressionKind::None: break;
  }
  return nullptr;
}

// How the stream is left: cut at once, or cut by a stop while it was being ended.
enum class Ending { Cut, FinishStopped };

struct CutCase {
  CompressionKind Kind;
  unsigned Threads;
  Ending How;
};

class StreamCut : public ::testing::TestWithParam<CutCase> {
 protected:
  TempDir Dir;
};

TEST_P(StreamCut, IsFoundIncompleteByTheToolAndTheNextStreamIsWhole) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const CutCase param = GetParam();
  const std::unique_ptr<AnyEncoder> encoder = MakeEncoder(param.Kind, param.Threads);
  // Several of every form's units of work (chunks, pieces, jobs, blocks), so that some are
  // done and written before the stream is cut.
  const Bytes input = MixedBytes(6 * MiB, 41);
  Bytes cut;
  const OutputFunction out = [&cut](const char* bytes, std::size_t count) { cut.insert(cut.end(), bytes, bytes + count); };
  for (std::size_t at = 0; at < input.size(); at += 65536) encoder->Compress(asChars(input) + at, 65536, false, out);
  if (param.How == Ending::Cut) {
    encoder->Cut(out);
  } else {
    EXPECT_FALSE(encoder->Finish(out, [] { return true; })) << "a stop asked during the end gives the end up";
  }
  writeFile(Dir / "cut", cut);
  EXPECT_FALSE(DecompressWithTool(param.Kind, Dir / "cut", Dir / "cut.out")) << "the tool took a cut stream as whole";
  // What the tool could decode of it is the input's beginning.
  const Bytes decoded = readFile(Dir / "cut.out");
  ASSERT_LE(decoded.size(), input.size());
  EXPECT_TRUE(SameBytes(Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(decoded.size())), decoded));

  const Bytes second = MixedBytes(MiB + 77, 42);
  struct Adapter {
    AnyEncoder& Coder;
    void Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& o) { Coder.Compress(bytes, count, end, o); }
  } adapter{*encoder};
  writeFile(Dir / "whole", CompressWhole(adapter, second));
  ASSERT_TRUE(DecompressWithTool(param.Kind, Dir / "whole", Dir / "whole.out"));
  EXPECT_TRUE(SameBytes(second, readFile(Dir / "whole.out")));
}

std::vector<CutCase> AllCutCases() {
  std::vector<CutCase> cases;
  for (const CompressionKind kind :
       {CompressionKind::Gzip, CompressionKind::Zlib, CompressionKind::Bzip2, CompressionKind::Zstd, CompressionKind::Xz}) {
    for (const unsigned threads : {1u, 2u}) {
      for (const Ending how : {Ending::Cut, Ending::FinishStopped}) cases.push_back({kind, threads, how});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EachForm, StreamCut, ::testing::ValuesIn(AllCutCases()),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           return KindName(info.param.Kind) + "_" + std::to_string(info.param.Threads) + "threads_" +
                                  (info.param.How == Ending::Cut ? "cut" : "stoppedWhileEnding");
                         });

}  // namespace
}  // namespace velbrook::test
