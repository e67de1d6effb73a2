#include "selfcheck/crc32.h"

#include <array>

#include "bytes/byte_words.h"

#if defined(__x86_64__)
#include <immintrin.h>
// The C library's view of the processor's features. Its header spells its results in C's
// _Bool, which clang++ does not take: there the processor is asked directly.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#define TWIN_LIBC_CPU_FEATURES 1
#include <sys/platform/x86.h>
#else
#include <cpuid.h>
#endif
#endif

namespace twin {
namespace {

// Slicing by sixteen: Tables[k][n] is the CRC step of byte n followed by k zero bytes, so that
// sixteen bytes are folded in with sixteen independent look-ups.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < 16; ++k)
    for (std::size_t n = 0; n < 256; ++n)
      tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
  return tables;
}

constexpr CrcTables Tables = MakeCrcTables();

// The CRC register (not inverted) over `size` bytes at `p`, sixteen bytes a step.
std::uint32_t TableCrc(const unsigned char* p, std::size_t size, std::uint32_t crc) {
  const auto& t = Tables;
  for (; size >= 16; size -= 16, p += 16) {
    const std::uint32_t a = crc ^ ReadLittleEndian(p), b = ReadLittleEndian(p + 4),
                        c = ReadLittleEndian(p + 8), d = ReadLittleEndian(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  for (; size > 0; --size, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TWIN_FOLDING_CRC 1

// The register over a multiple of 16 bytes, at least 64, by carry-less multiplication: four
// 128-bit lanes are folded forward 512 bits at a time, then into one lane, which is reduced to
// 32 bits (Barrett). The constants are powers of x modulo the polynomial, bit-reflected: the
// fold distances 512 + 32 and 512 - 32, 128 + 32 and 128 - 32, 64, and for the reduction the
// polynomial itself with its quotient.
[[gnu::target("sse2")]] inline __m128i Load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The lane moved forward by the distance of `k` and added to the next 128 bits.
[[gnu::target("pclmul,sse2")]] inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
      next);
}

// The four lanes of the last 64 bytes folded into one, the rest of the bytes (a multiple of 16)
// folded in, and the lane reduced to the 32-bit register.
[[gnu::target("pclmul,sse2")]] std::uint32_t FinishFolding(__m128i x1, __m128i x2, __m128i x3,
                                                           __m128i x4, const unsigned char* p,
                                                           std::size_t size) {
  const __m128i fold128 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
  const __m128i fold64 = _mm_set_epi64x(0, 0x163CD6124);
  const __m128i reduce = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  x1 = Fold(Fold(Fold(x1, fold128, x2), fold128, x3), fold128, x4);
  for (; size >= 16; size -= 16, p += 16) x1 = Fold(x1, fold128, Load(p));
  // 128 bits to 64, which appends 32 zero bits; then 64 to 32.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(fold128, x1, 0x01));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), reduce, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), reduce, 0x00);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x1, t), 4)));
}

[[gnu::target("pclmul,sse2")]] std::uint32_t FoldingCrc(const unsigned char* p, std::size_t size,
                                                        std::uint32_t crc) {
  const __m128i fold512 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; size -= 64, p += 64) {
    x1 = Fold(x1, fold512, Load(p));
    x2 = Fold(x2, fold512, Load(p + 16));
    x3 = Fold(x3, fold512, Load(p + 32));
    x4 = Fold(x4, fold512, Load(p + 48));
  }
  return FinishFolding(x1, x2, x3, x4, p, size);
}

#ifdef TWIN_LIBC_CPU_FEATURES
#define TWIN_WIDE_FOLDING_CRC 1

// The same four lanes to a 512-bit register, where the processor multiplies them all at once:
// sixteen lanes in four registers are folded forward 2048 bits at a time (the distances 2048 +
// 32 and 2048 - 32), then the registers into one, 512 bits apart, which holds the four lanes of
// the last 64 bytes. Four times as fast as the four lanes alone.
[[gnu::target("avx512f,vpclmulqdq")]] inline __m512i Fold4(__m512i lanes, __m512i k,
                                                           __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x00),
                                   _mm512_clmulepi64_epi128(lanes, k, 0x11), next, 0x96);
}

// The register over a multiple of 16 bytes, at least 256.
[[gnu::target("avx512f,vpclmulqdq,pclmul,sse2")]] std::uint32_t WideFoldingCrc(
    const unsigned char* p, std::size_t size, std::uint32_t crc) {
  const __m512i fold2048 = _mm512_set_epi64(0x1322D1430, 0x11542778A, 0x1322D1430, 0x11542778A,
                                            0x1322D1430, 0x11542778A, 0x1322D1430, 0x11542778A);
  const __m512i fold512 = _mm512_set_epi64(0x1C6E41596, 0x154442BD4, 0x1C6E41596, 0x154442BD4,
                                           0x1C6E41596, 0x154442BD4, 0x1C6E41596, 0x154442BD4);
  __m512i x1 = _mm512_xor_si512(_mm512_loadu_si512(p),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i x2 = _mm512_loadu_si512(p + 64), x3 = _mm512_loadu_si512(p + 128),
          x4 = _mm512_loadu_si512(p + 192);
  p += 256;
  size -= 256;
  for (; size >= 256; size -= 256, p += 256) {
    x1 = Fold4(x1, fold2048, _mm512_loadu_si512(p));
    x2 = Fold4(x2, fold2048, _mm512_loadu_si512(p + 64));
    x3 = Fold4(x3, fold2048, _mm512_loadu_si512(p + 128));
    x4 = Fold4(x4, fold2048, _mm512_loadu_si512(p + 192));
  }
  x1 = Fold4(Fold4(Fold4(x1, fold512, x2), fold512, x3), fold512, x4);
  for (; size >= 64; size -= 64, p += 64) x1 = Fold4(x1, fold512, _mm512_loadu_si512(p));
  alignas(64) __m128i lanes[4];
  _mm512_store_si512(lanes, x1);
  return FinishFolding(lanes[0], lanes[1], lanes[2], lanes[3], p, size);
}

bool HasWideCarrylessMultiply() {
  return CPU_FEATURE_ACTIVE(VPCLMULQDQ) && CPU_FEATURE_ACTIVE(AVX512F);
}
#endif

// Asked of the C library, which has read the processor's features at start-up already: a CPUID
// instruction of our own costs a trip to the hypervisor on a virtual machine.
bool HasCarrylessMultiply() {
#if defined(TWIN_LIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(PCLMULQDQ);
#else
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_PCLMUL) != 0;
#endif
}
#endif

}  // namespace

std::uint32_t Crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
  crc = ~crc;
  const unsigned char* p = bytes.data();
  std::size_t size = bytes.size();
#ifdef TWIN_FOLDING_CRC
  if (size >= 64 && HasCarrylessMultiply()) {
    const std::size_t folded = size & ~std::size_t{15};
#ifdef TWIN_WIDE_FOLDING_CRC
    if (folded >= 256 && HasWideCarrylessMultiply())
      crc = WideFoldingCrc(p, folded, crc);
    else
#endif
      crc = FoldingCrc(p, folded, crc);
    p += folded;
    size -= folded;
  }
#endif
  return ~TableCrc(p, size, crc);
}

}  // namespace twin
