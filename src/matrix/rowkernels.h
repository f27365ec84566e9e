#pragma once
// The inner loops of the byte matrix's bulk operations, one row at a time.
#include <cstddef>
#include <cstdint>

// p[i] := table[p[i]] for i < n: the fastest way this processor has.
void MapBytes(std::uint8_t* p, std::size_t n, const std::uint8_t* table);
// The same on any processor, eight bytes per load and store.
void MapBytesPortable(std::uint8_t* p, std::size_t n, const std::uint8_t* table);
// The same with AVX-512 VBMI, 64 bytes per step; only where the processor has it.
void MapBytesVbmi(std::uint8_t* p, std::size_t n, const std::uint8_t* table);
bool ProcessorHasVbmi();

// Lowers low to the smallest of n bytes, raises high to the largest, and adds
// their sum to sum.
void SummarizeBytes(const std::uint8_t* p, std::size_t n, std::uint8_t& low, std::uint8_t& high,
                    std::uint64_t& sum);

// Reverses the order of n bytes in place: with AVX2 where the processor has
// it, else eight bytes a step.
void ReverseBytes(std::uint8_t* p, std::size_t n);
void ReverseBytesPortable(std::uint8_t* p, std::size_t n);
void ReverseBytesAvx2(std::uint8_t* p, std::size_t n);
bool ProcessorHasAvx2();

// Exchanges n bytes at a with n bytes at b; the runs do not overlap.
void SwapBytes(std::uint8_t* a, std::uint8_t* b, std::size_t n);
