/*
 * Walks every block of a raw deflate stream without producing output. It only needs to find the
 * final block's header bit and the stream's last bit. BitReader delivers bits least significant
 * first. Huffman builds decoding tables from code lengths, which come either from FixedCodes or
 * from ReadDynamicCodes. SkipCodes then consumes a block's symbols and extra bits. Once the final
 * block is passed, the stream must end in its last byte. The final flag is then cleared, the
 * padding bits are zeroed and an empty stored block is appended.
 */
#include "platform/deflate_join.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace platform::zip::detail {
namespace {

// 15 is the longest code deflate allows. Codes up to 9 bits resolve through a 512-entry table.
constexpr unsigned kMaxBits = 15;
constexpr unsigned kFastBits = 9;

// Reads bits least significant first; past the end it reads zeros, and the caller compares
// the bits consumed with the stream's size.
class BitReader {
 public:
  BitReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  // Afterwards at least 56 bits are buffered.
  void Refill() {
    // This reads eight bytes at once and ORs them in above the buffered bits. next_ advances by
    // the whole bytes that fit below bit 64, e.g. count_ 10 gives 6 bytes and count_ 58 (10|56).
    // The bits above count_ are the following bytes themselves, so ORing them in again later sets
    // the same values.
    if (next_ + 8 <= size_) {
      std::uint64_t word;
      std::memcpy(&word, data_ + next_, 8);
      buffer_ |= word << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    // Near the end bytes come one at a time, with zeros past size_. next_ keeps counting beyond
    // size_.
    while (count_ <= 56) {
      const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
      ++next_;
      buffer_ |= byte << count_;
      count_ += 8;
    }
  }
  std::uint32_t Peek(unsigned n) const { return static_cast<std::uint32_t>(buffer_ & ((1ull << n) - 1)); }
  void Drop(unsigned n) {
    buffer_ >>= n;
    count_ -= n;
    consumed_ += n;
  }
  std::uint32_t Get(unsigned n) {
    if (count_ < n) Refill();
    const std::uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  // Padding is derived from consumed_, e.g. 19 bits consumed drops 5.
  void AlignToByte() { Get(static_cast<unsigned>((8 - consumed_ % 8) % 8)); }
  // Skips whole bytes from a byte boundary.
  void SkipBytes(std::size_t n) {
    // Valid only on a byte boundary. The buffered bits are dropped and reading restarts at byte
    // consumed_/8, which may lie past size_; Overrun then reports it.
    consumed_ += 8 * static_cast<std::uint64_t>(n);
    next_ = static_cast<std::size_t>(consumed_ / 8);
    buffer_ = 0;
    count_ = 0;
  }
  std::uint64_t consumed() const { return consumed_; }
  // Zeros read past the end still count as consumed, so this is true once any such bit has been
  // used.
  bool Overrun() const { return consumed_ > 8 * static_cast<std::uint64_t>(size_); }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t next_ = 0;
  std::uint64_t buffer_ = 0;
  unsigned count_ = 0;
  std::uint64_t consumed_ = 0;
};

// A canonical Huffman code: codes up to kFastBits long are looked up at once, longer ones
// are walked bit by bit as in zlib's puff.
class Huffman {
 public:
  bool Build(const std::uint8_t* lengths, unsigned n) {
    count_.fill(0);
    for (unsigned s = 0; s < n; ++s) ++count_[lengths[s]];
    // Length 0 marks an unused symbol and must not take up code space.
    count_[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      // left counts the unused codes of each length. A negative count means more codes than fit. A
      // positive final count, an incomplete code, is accepted, and its unused codes make Decode
      // answer -1.
      left = 2 * left - count_[len];
      if (left < 0) return false;  // over-subscribed
    }
    std::array<std::uint16_t, kMaxBits + 1> offset{};
    std::array<std::uint32_t, kMaxBits + 1> code{};
    std::uint32_t c = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      // offset[len] is where symbols of that length start in symbol_; code[len] is the first
      // canonical code of that length. For lengths {2,1,3,3} the codes are 10, 0, 110, 111.
      offset[len] = static_cast<std::uint16_t>(offset[len - 1] + count_[len - 1]);
      c = (c + count_[len - 1]) << 1;
      code[len] = c;
    }
    fast_.fill(0);
    for (unsigned s = 0; s < n; ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      symbol_[offset[len]++] = static_cast<std::uint16_t>(s);
      const std::uint32_t mine = code[len]++;
      if (len > kFastBits) continue;
      std::uint32_t reversed = 0;
      // Huffman codes are packed most significant bit first, so the code is reversed to index the
      // table. Every index whose low len bits match gets the entry, stepping by 1<<len. An entry
      // packs symbol<<4 | len and is never 0 because len is at least 1.
      for (unsigned b = 0; b < len; ++b) reversed |= ((mine >> b) & 1u) << (len - 1 - b);
      for (std::uint32_t k = reversed; k < fast_.size(); k += 1u << len)
        fast_[k] = static_cast<std::uint16_t>((s << 4) | len);
    }
    return true;
  }

  // The reader must hold at least kMaxBits bits. Answers -1 for a code that is not in use.
  int Decode(BitReader& in) const {
    // A zero entry means the code is longer than kFastBits or unused.
    const std::uint16_t e = fast_[in.Peek(kFastBits)];
    if (e != 0) {
      in.Drop(e & 15u);
      return e >> 4;
    }
    const std::uint32_t bits = in.Peek(kMaxBits);
    std::uint32_t code = 0, first = 0, index = 0;
    // Each step appends one more bit. first is the first code of the current length, and index
    // counts the symbols of all shorter lengths.
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      code |= (bits >> (len - 1)) & 1u;
      const std::uint32_t n = count_[len];
      if (code < first + n) {
        in.Drop(len);
        return symbol_[index + code - first];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  std::array<std::uint16_t, kMaxBits + 1> count_{};
  std::array<std::uint16_t, 288> symbol_{};
  std::array<std::uint16_t, 1u << kFastBits> fast_{};
};

unsigned LengthExtra(int symbol) {
  // Length symbols 265..284 carry (symbol-261)/4 extra bits, e.g. 265 has 1 and 284 has 5. 285
  // carries none.
  return symbol < 265 || symbol == 285 ? 0u : static_cast<unsigned>(symbol - 261) / 4;
}
// Distance symbols 0..3 carry none, 4 and 5 carry 1, and 28 and 29 carry 13.
unsigned DistanceExtra(int symbol) { return symbol < 4 ? 0u : static_cast<unsigned>(symbol) / 2 - 1; }

// Walks the symbols of one Huffman-coded block up to its end-of-block code.
bool SkipCodes(BitReader& in, const Huffman& literals, const Huffman& distances) {
  for (;;) {
    if (in.Overrun()) return false;
    in.Refill();  // 15 + 5 + 15 + 13 bits at most below
    const int symbol = literals.Decode(in);
    if (symbol < 256) {
      if (symbol < 0) return false;
      continue;
    }
    if (symbol == 256) return !in.Overrun();
    // Symbols 286 and 287 exist in the fixed code but never occur in valid data.
    if (symbol > 285) return false;
    in.Drop(LengthExtra(symbol));
    const int distance = distances.Decode(in);
    // Distance symbols 30 and 31 likewise never occur.
    if (distance < 0 || distance > 29) return false;
    in.Drop(DistanceExtra(distance));
  }
}

bool ReadDynamicCodes(BitReader& in, Huffman& literals, Huffman& distances) {
  // The lengths of the code-length code arrive in this fixed permuted order.
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const unsigned nLiterals = in.Get(5) + 257;
  const unsigned nDistances = in.Get(5) + 1;
  const unsigned nLengths = in.Get(4) + 4;
  if (nLiterals > 286 || nDistances > 30) return false;
  // Literal and distance lengths are read as one run, because a repeat may cross from one table
  // into the other.
  std::uint8_t lengths[288 + 32] = {};
  for (unsigned i = 0; i < nLengths; ++i) lengths[kOrder[i]] = static_cast<std::uint8_t>(in.Get(3));
  Huffman lengthCode;
  if (!lengthCode.Build(lengths, 19)) return false;
  std::memset(lengths, 0, sizeof lengths);
  for (unsigned i = 0; i < nLiterals + nDistances;) {
    if (in.Overrun()) return false;
    in.Refill();
    const int symbol = lengthCode.Decode(in);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      // Symbol 16 repeats the previous length, so there must be one.
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + in.Get(2);
    } else if (symbol == 17) {
      repeat = 3 + in.Get(3);
    } else {
      repeat = 11 + in.Get(7);
    }
    // A repeat may not run past the declared number of lengths.
    if (i + repeat > nLiterals + nDistances) return false;
    while (repeat-- > 0) lengths[i++] = value;
  }
  // A literal code without the end-of-block symbol could never end a block.
  if (lengths[256] == 0) return false;
  return literals.Build(lengths, nLiterals) && distances.Build(lengths + nLiterals, nDistances);
}

// Literals 0..143 get 8 bits, 144..255 get 9, 256..279 get 7 and 280..287 get 8. All 30 distances
// get 5 bits. Build's result is not checked here.
void FixedCodes(Huffman& literals, Huffman& distances) {
  std::uint8_t lengths[288];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  literals.Build(lengths, 288);
  std::memset(lengths, 5, 30);
  distances.Build(lengths, 30);
}

}  // namespace

std::size_t MakeJoinable(char* stream, std::size_t size) {
  BitReader in(reinterpret_cast<const unsigned char*>(stream), size);
  Huffman literals, distances;
  for (;;) {
    // header is the bit position of this block's final flag.
    const std::uint64_t header = in.consumed();
    const bool final = in.Get(1) != 0;
    const unsigned type = in.Get(2);
    if (type == 0) {
      in.AlignToByte();
      const std::uint32_t length = in.Get(16);
      // NLEN must be the one's complement of LEN.
      if ((in.Get(16) ^ 0xFFFFu) != length) return 0;
      in.SkipBytes(length);
    } else if (type == 1 || type == 2) {
      if (type == 1)
        FixedCodes(literals, distances);
      else if (!ReadDynamicCodes(in, literals, distances))
        return 0;
      if (!SkipCodes(in, literals, distances)) return 0;
    } else {
      return 0;
    }
    if (in.Overrun()) return 0;
    if (!final) continue;
    const std::uint64_t end = in.consumed();
    // For example a final block ending after bit 83 needs (83+7)/8 = 11 bytes, exactly size.
    if ((end + 7) / 8 != size) return 0;
    stream[header / 8] = static_cast<char>(stream[header / 8] & ~(1u << (header % 8)));
    const unsigned used = static_cast<unsigned>(end % 8);
    // The padding bits above the block's end are zeroed because the new block's header goes there.
    // With used 3, only the low 3 bits are kept.
    if (used != 0) stream[size - 1] = static_cast<char>(stream[size - 1] & ((1u << used) - 1));
    // An empty stored block: three zero header bits, zeros up to the byte boundary, then
    // LEN 0 and NLEN 0xFFFF.
    if (used == 0 || 8 - used < 3) stream[size++] = '\0';
    std::memcpy(stream + size, "\x00\x00\xff\xff", 4);
    return size + 4;
  }
}

}  // namespace platform::zip::detail
