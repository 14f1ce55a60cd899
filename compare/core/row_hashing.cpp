/*
 * Turns a row's values into one unambiguous byte string and hashes it. Add appends each value to a
 * buffer, and Hash gives the whole buffer to Hash128, which takes 16-byte blocks, then a tail of
 * up to 15 bytes, then the length. The order of the Add calls counts, and Clear must come between
 * rows that are hashed apart.
 */
#include "compare/core/row_hashing.h"

namespace dv {

namespace {

inline std::uint64_t Rotl(std::uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}

inline std::uint64_t Mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

// Puts the word together low byte first, so the hash does not depend on the machine's byte order.
inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

THash128 Hash128(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t length = bytes.size();
  const std::size_t blocks = length / 16;
  constexpr std::uint64_t c1 = 0x87c37b91114253d5ULL;
  constexpr std::uint64_t c2 = 0x4cf5ad432745937fULL;
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;

  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint64_t k1 = Load64(data + i * 16);
    std::uint64_t k2 = Load64(data + i * 16 + 8);
    k1 *= c1;
    k1 = Rotl(k1, 31);
    k1 *= c2;
    h1 ^= k1;
    h1 = Rotl(h1, 27);
    h1 += h2;
    h1 = h1 * 5 + 0x52dce729;
    k2 *= c2;
    k2 = Rotl(k2, 33);
    k2 *= c1;
    h2 ^= k2;
    h2 = Rotl(h2, 31);
    h2 += h1;
    h2 = h2 * 5 + 0x38495ab5;
  }

  const unsigned char* tail = data + blocks * 16;
  std::uint64_t k1 = 0;
  std::uint64_t k2 = 0;
  const std::size_t rest = length & 15;
  // With 11 tail bytes, bytes 8 to 10 go into k2 at shifts 0, 8 and 16, and the first eight into
  // k1 below.
  for (std::size_t i = rest; i > 8; --i)
    k2 ^= static_cast<std::uint64_t>(tail[i - 1]) << ((i - 9) * 8);
  if (rest > 8) {
    k2 *= c2;
    k2 = Rotl(k2, 33);
    k2 *= c1;
    h2 ^= k2;
  }
  for (std::size_t i = rest < 8 ? rest : 8; i > 0; --i)
    k1 ^= static_cast<std::uint64_t>(tail[i - 1]) << ((i - 1) * 8);
  if (rest > 0) {
    k1 *= c1;
    k1 = Rotl(k1, 31);
    k1 *= c2;
    h1 ^= k1;
  }

  // A tail "a" and a tail "a" plus a zero byte give the same k1; the length keeps them apart.
  h1 ^= length;
  h2 ^= length;
  h1 += h2;
  h2 += h1;
  h1 = Mix(h1);
  h2 = Mix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

void TValueHasher::Add(TRawValue value) {
  // NULL is one zero byte without a length, while the text "ab" takes eleven bytes: the tag 1,
  // eight bytes of length, low byte first, and its two characters.
  if (value.IsNull()) {
    buffer_.push_back('\0');
    return;
  }
  buffer_.push_back('\1');
  std::uint64_t size = value.Size;
  char length[8];
  for (char& byte : length) {
    byte = static_cast<char>(size & 0xff);
    size >>= 8;
  }
  buffer_.append(length, sizeof length);
  buffer_.append(value.Data, value.Size);
}

}  // namespace dv
