#pragma once
// The inner loops of the byte matrix's bulk operations, one row at a time.
#include <cstddef>
#include <cstdint>

// The dispatching kernels below (MapBytes, ApplyPoint, ReverseBytes, SwapBytes) take
// their processor-specific paths where UseVectors (matrix/cpu_features.h)
// allows; each such path gives the very bytes of its portable loop.

// p[i] := table[p[i]] for i < n: the fastest way this processor has.
void MapBytes(std::uint8_t* p, std::size_t n, const std::uint8_t* table);
// The same on any processor, eight bytes per load and store.
void MapBytesPortable(std::uint8_t* p, std::size_t n, const std::uint8_t* table);
// The same with AVX-512 VBMI, 64 bytes per step; only where the processor has
// kAvx512F, kAvx512BW and kAvx512Vbmi.
void MapBytesVbmi(std::uint8_t* p, std::size_t n, const std::uint8_t* table);
// The same with AVX2, 32 bytes per step; only where the processor has kAvx2.
void MapBytesAvx2(std::uint8_t* p, std::size_t n, const std::uint8_t* table);

// The simple point operations, each a compare, a minimum or maximum, a
// saturating add or a store: what a 256-entry table would give, at the speed
// of memory.
enum class PointKind : std::uint8_t {
  Fill,         // v := Level
  AddClamped,   // v := min(v + Level, 255)
  SubClamped,   // v := max(v - Level, 0)
  AtLeast,      // v := max(v, Level)
  AtMost,       // v := min(v, Level)
  Kodalith,     // v := 255 above Level, 0 below it, v at it
  Threshold,    // v := 0 below Level, else v
  Invert,       // v := 255 - v from Level up, else v
  KeepBits,     // v := v and Level
  HasBits,      // v := 255 when v holds every bit of Level, else 0
};
struct PointOperation {
  PointKind Kind = PointKind::Fill;
  std::uint8_t Level = 0;
};
// The value the operation gives one byte: the reference of the row kernels.
std::uint8_t ApplyPointTo(std::uint8_t v, PointOperation op);
// The operation over p[0] .. p[n - 1]: the fastest way this processor has.
void ApplyPoint(std::uint8_t* p, std::size_t n, PointOperation op);
// The same on any processor (loops the compiler vectorises for the baseline).
void ApplyPointPortable(std::uint8_t* p, std::size_t n, PointOperation op);
// The same with AVX-512 BW, 64 bytes per step; only where the processor has
// kAvx512F and kAvx512BW.
void ApplyPointAvx512(std::uint8_t* p, std::size_t n, PointOperation op);
// The same with AVX2, 32 bytes per step; only where the processor has kAvx2.
void ApplyPointAvx2(std::uint8_t* p, std::size_t n, PointOperation op);

// Lowers low to the smallest of n bytes, raises high to the largest, and adds
// their sum to sum.
void SummarizeBytes(const std::uint8_t* p, std::size_t n, std::uint8_t& low, std::uint8_t& high,
                    std::uint64_t& sum);

// Reverses the order of n bytes in place: with AVX2 where the processor has
// it, else eight bytes a step.
void ReverseBytes(std::uint8_t* p, std::size_t n);
void ReverseBytesPortable(std::uint8_t* p, std::size_t n);
// Only where the processor has kAvx2.
void ReverseBytesAvx2(std::uint8_t* p, std::size_t n);

// Exchanges n bytes at a with n bytes at b; the runs do not overlap. With
// AVX2 where the processor has it, else eight bytes a step.
void SwapBytes(std::uint8_t* a, std::uint8_t* b, std::size_t n);
void SwapBytesPortable(std::uint8_t* a, std::uint8_t* b, std::size_t n);
// Only where the processor has kAvx2.
void SwapBytesAvx2(std::uint8_t* a, std::uint8_t* b, std::size_t n);
