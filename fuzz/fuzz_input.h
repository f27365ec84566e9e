#pragma once
// The fuzzer's bytes as a read-only stdio stream, the way the readers get a
// file: they seek and read through a FILE*.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

struct FuzzFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FuzzFile = std::unique_ptr<std::FILE, FuzzFileCloser>;

// The largest block a target lets the readers have (SetGlobalMaxBlock).
constexpr std::uint64_t kFuzzMaxBlock = std::uint64_t{512} << 10;

// Null for an empty input: fmemopen takes no buffer of 0 bytes.
inline FuzzFile OpenFuzzInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return nullptr;
  return FuzzFile(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
}
