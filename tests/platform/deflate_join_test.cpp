/*
 * Checks platform::zip::detail::MakeJoinable, which rewrites a complete raw deflate stream so that
 * another stream can follow it and zlib inflates the concatenation as one stream. Each piece is
 * compressed with libdeflate at several levels, and every piece but the last is made joinable. The
 * joined bytes are then inflated by zlib and compared with the concatenated input. Streams that
 * are not exactly one complete deflate stream must be refused and left byte for byte as they were.
 */
#include "platform/deflate_join.h"

#include <libdeflate.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The joinable form of stream, or false with stream unchanged.
bool MakeJoinable(std::string& stream) {
  // The copy carries kJoinSlack spare bytes after the stream, which is the room MakeJoinable may
  // grow into; it returns the new length, or zero when it refuses.
  std::string buffer = stream + std::string(platform::zip::detail::kJoinSlack, '\x55');
  const std::size_t size = platform::zip::detail::MakeJoinable(buffer.data(), stream.size());
  if (size == 0) {
    EXPECT_EQ(buffer.substr(0, stream.size()), stream) << "changed though refused";
    return false;
  }
  stream = buffer.substr(0, size);
  return true;
}

struct CompressorEnd {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

std::string Deflate(const std::string& in, int level) {
  std::unique_ptr<libdeflate_compressor, CompressorEnd> c(libdeflate_alloc_compressor(level));
  // The buffer is sized by the compressor's own bound, so the compress call cannot run out of room
  // and the length it returns is the stream's true size.
  std::string out(libdeflate_deflate_compress_bound(c.get(), in.size()), '\0');
  out.resize(libdeflate_deflate_compress(c.get(), in.data(), in.size(), out.data(), out.size()));
  return out;
}

// Inflates a raw stream; fails the test unless it ends exactly at the end of its input.
std::string Inflate(const std::string& stream, std::size_t expected) {
  z_stream z{};
  // A window of -15 makes zlib read raw deflate with no zlib header or checksum, which is the form
  // libdeflate_deflate_compress writes.
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  // One byte more than expected, so output running past the expected length shows up as a mismatch
  // in the caller's comparison rather than being cut off unseen.
  std::string out(expected + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
  // Bytes left unread mean the stream ended before its input did; a piece whose final bit was
  // still set would stop inflation there.
  EXPECT_EQ(z.avail_in, 0u) << "bytes left after the stream's end";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

std::string Text(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "row " + std::to_string(s.size() * 7919 % 100003) + " of a table page\n";
  s.resize(n);
  return s;
}

// Pieces deflated one by one, all but the last made joinable, give one stream of the whole.
void ExpectJoins(const std::vector<std::string>& pieces, int level) {
  std::string joined, whole;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string part = Deflate(pieces[i], level);
    if (i + 1 < pieces.size()) {
      ASSERT_TRUE(MakeJoinable(part)) << "piece " << i;
      // A joinable piece ends with an empty non-final stored block, whose LEN of zero and NLEN of
      // 0xFFFF are these four bytes.
      ASSERT_EQ(part.substr(part.size() - 4), std::string("\0\0\xff\xff", 4)) << "piece " << i;
    }
    joined += part;
    whole += pieces[i];
  }
  EXPECT_TRUE(Inflate(joined, whole.size()) == whole);
}

TEST(DeflateJoin, PiecesOfEveryBlockKindJoinIntoOneStream) {
  static const struct {
    const char* label;
    std::vector<std::string> pieces;
  } cases[] = {
      {"empty pieces", {"", "", "x", ""}},
      {"fixed Huffman blocks", {"a", "bc", "hello, hello, hello"}},
      {"dynamic blocks, several per piece", {Text(700 * 1024), Text(300 * 1024), Text(10)}},
      {"stored blocks", {Random(200 * 1024, 1), Random(70 * 1024, 2), Random(3, 3)}},
      {"long runs", {std::string(1 << 20, '\0'), std::string(300 * 1024, ' ') + "end", std::string(1 << 20, '\0')}},
      {"mixed", {Random(1000, 4) + Text(50000) + Random(1000, 5), Text(1), Random(100000, 6) + Text(100000)}},
  };
  // Random bytes do not compress and so go out as stored blocks, and a stored block holds at most
  // 65535 bytes, so 200 KiB of them needs several; the levels run from 1 to 12, across
  // libdeflate's range.
  for (const auto& c : cases) {
    for (int level : {1, 6, 9, 12}) {
      SCOPED_TRACE(std::string(c.label) + ", level " + std::to_string(level));
      ExpectJoins(c.pieces, level);
    }
  }
}

// Short pieces end at every bit position within their last byte, whatever room is left there
// for the stored block's header.
TEST(DeflateJoin, EveryEndingBitPosition) {
  const std::string text = Text(4000);
  // n steps by 7 up to 294, giving 43 rounds, and the first two pieces' lengths change with it
  // (for n = 14: 14 bytes, then 8 bytes from offset 1), so their compressed forms end at many
  // different bit offsets.
  for (std::size_t n = 0; n < 300; n += 7) {
    SCOPED_TRACE(n);
    ExpectJoins({text.substr(0, n), text.substr(n % 13, n / 2 + 1), text.substr(0, 5)}, 6);
  }
}

TEST(DeflateJoin, RefusesWhatIsNotOneCompleteStream) {
  const std::string good = Deflate(Text(100000), 6);
  std::string joinable = good;
  ASSERT_TRUE(MakeJoinable(joinable));
  std::string badStored = Deflate(Random(5000, 7), 6);
  // The low three bits of the first byte are BFINAL set and BTYPE 00, a single final stored block;
  // its header then pads to the byte boundary, so bytes 1 and 2 hold LEN and bytes 3 and 4 hold
  // NLEN.
  ASSERT_EQ(badStored[0] & 7, 1) << "one final stored block expected";
  badStored[3] = static_cast<char>(badStored[3] ^ 1);  // NLEN no longer matches LEN
  static const struct {
    const char* label;
    std::string stream;
  } cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 1)},
      {"cut in its middle", good.substr(0, good.size() / 2)},
      {"trailing byte", good + "x"},
      {"no final block", joinable},
      {"reserved block type", "\x07"},
      {"stored length check", badStored},
  };
  // The single byte 0x07 sets BFINAL with the reserved block type 11, and the "no final block"
  // case is a stream already made joinable, which ends without one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string stream = c.stream;
    // The helper also checks that each refused stream is left unchanged.
    EXPECT_FALSE(MakeJoinable(stream));
  }
}

}  // namespace
