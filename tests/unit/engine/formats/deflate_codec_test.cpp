// The gzip and zlib decoders (ISA-L's on Linux, zlib's on Windows) judge a member alike: what
// they give out, where a member ends, and what they say of a header or a checksum that is wrong.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/formats/stream_codec.h"
#include "support/file_helpers.h"

namespace velbrook {
namespace {

using test::Bytes;

std::uint32_t Crc32(const Bytes& bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

void PutLe(Bytes& to, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Raw deflate data of `data`.
Bytes Deflated(const Bytes& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A gzip member of `data` whose header is `header`, with the trailer `data` calls for
// (`crcOffBy` spoils its CRC-32).
Bytes GzipMember(const Bytes& data, Bytes header, std::uint32_t crcOffBy = 0) {
  const Bytes body = Deflated(data);
  header.insert(header.end(), body.begin(), body.end());
  PutLe(header, Crc32(data) + crcOffBy, 4);
  PutLe(header, static_cast<std::uint32_t>(data.size()), 4);
  return header;
}

const Bytes PlainHeader = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};

// A header with a name, a comment, an extra field and its own CRC-16 (`crcOffBy` spoils it).
Bytes RichHeader(std::uint16_t crcOffBy) {
  Bytes header = {0x1f, 0x8b, 8, 0x02 | 0x04 | 0x08 | 0x10, 0, 0, 0, 0, 0, 0xff, 3, 0, 'x', 'y', 'z'};
  for (const char c : std::string("disk.img")) header.push_back(static_cast<std::uint8_t>(c));
  header.push_back(0);
  for (const char c : std::string("a comment")) header.push_back(static_cast<std::uint8_t>(c));
  header.push_back(0);
  PutLe(header, static_cast<std::uint16_t>(Crc32(header) + crcOffBy), 2);
  return header;
}

struct Decoded {
  Bytes Out;
  StreamCodec::Outcome Result = StreamCodec::Outcome::Going;
  StreamCodec::Failure Error;
};

// Decodes one member of `in` with all of it at hand, the way the decoding filter drives it.
Decoded DecodeMember(StreamCodec& codec, const Bytes& in) {
  Decoded decoded;
  std::size_t at = 0;
  std::vector<unsigned char> out(65536);
  for (int calls = 0; calls < 100000; ++calls) {
    const StreamCodec::Step step = codec.Decode(in.data() + at, in.size() - at, out.data(), out.size(), true);
    at += step.Taken;
    decoded.Out.insert(decoded.Out.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(step.Made));
    decoded.Result = step.Result;
    if (step.Result != StreamCodec::Outcome::Going || (step.Taken == 0 && step.Made == 0)) break;
  }
  decoded.Error = codec.Error();
  return decoded;
}

TEST(DeflateCodec, GzipMembersAreJudgedByTheirHeaderAndTrailer) {
  const Bytes data = test::mixedBytes(5, 300000);
  Bytes reserved = PlainHeader;
  reserved[3] = 0x20;
  const struct {
    const char* What;
    Bytes Member;
    bool Whole;               // the member ends, checked; else the decoder finds it damaged
    const wchar_t* Says;      // what it says when damaged
    bool ChecksumFailed;      // the damage is one only a checksum shows
    std::size_t DataGivenOut; // bytes given out before the end or the damage
  } cases[] = {
      {"a plain header", GzipMember(data, PlainHeader), true, L"", false, data.size()},
      {"a name, a comment, an extra field and a header CRC", GzipMember(data, RichHeader(0)), true, L"", false, data.size()},
      {"a header CRC that is wrong", GzipMember(data, RichHeader(1)), false, L"header crc mismatch", false, 0},
      {"a flag no format defines", GzipMember(data, reserved), false, L"unknown header flags set", false, 0},
      {"a CRC-32 in the trailer that is wrong", GzipMember(data, PlainHeader, 1), false, L"incorrect data check", true, data.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const auto codec = MakeGzipCodec();
    const Decoded decoded = DecodeMember(*codec, c.Member);
    EXPECT_EQ(decoded.Result, c.Whole ? StreamCodec::Outcome::MemberEnd : StreamCodec::Outcome::Damaged);
    EXPECT_EQ(decoded.Out.size(), c.DataGivenOut);
    EXPECT_TRUE(std::equal(decoded.Out.begin(), decoded.Out.end(), data.begin()));
    if (!c.Whole) {
      EXPECT_EQ(decoded.Error.Text, c.Says);
      EXPECT_EQ(decoded.Error.ChecksumFailed, c.ChecksumFailed);
    }
  }
}

TEST(DeflateCodec, ASecondMemberIsDecodedAfterARestart) {
  const Bytes first = test::mixedBytes(6, 100000);
  const Bytes second = test::mixedBytes(7, 70000);
  Bytes both = GzipMember(first, PlainHeader);
  const std::size_t firstSize = both.size();
  const Bytes more = GzipMember(second, RichHeader(0));
  both.insert(both.end(), more.begin(), more.end());
  const auto codec = MakeGzipCodec();
  const Decoded one = DecodeMember(*codec, both);
  ASSERT_EQ(one.Result, StreamCodec::Outcome::MemberEnd);
  EXPECT_EQ(one.Out, first);
  ASSERT_TRUE(codec->Restart());
  const Decoded two = DecodeMember(*codec, Bytes(both.begin() + static_cast<std::ptrdiff_t>(firstSize), both.end()));
  EXPECT_EQ(two.Result, StreamCodec::Outcome::MemberEnd);
  EXPECT_EQ(two.Out, second);
}

TEST(DeflateCodec, ZlibStreamsAreCheckedByTheirAdler32) {
  const Bytes data = test::mixedBytes(8, 200000);
  Bytes stream(compressBound(static_cast<uLong>(data.size())));
  uLongf size = static_cast<uLongf>(stream.size());
  ASSERT_EQ(compress(stream.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  stream.resize(size);
  {
    const auto codec = MakeZlibCodec();
    const Decoded decoded = DecodeMember(*codec, stream);
    EXPECT_EQ(decoded.Result, StreamCodec::Outcome::MemberEnd);
    EXPECT_EQ(decoded.Out, data);
  }
  stream.back() ^= 1;
  const auto codec = MakeZlibCodec();
  const Decoded decoded = DecodeMember(*codec, stream);
  EXPECT_EQ(decoded.Result, StreamCodec::Outcome::Damaged);
  EXPECT_EQ(decoded.Out, data);
  EXPECT_EQ(decoded.Error.Text, L"incorrect data check");
  EXPECT_TRUE(decoded.Error.ChecksumFailed);
}

}  // namespace
}  // namespace velbrook
