// The text importer on arbitrary bytes: whatever it answers, it must stay
// inside its buffers, and the matrix changes only when the import is done.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "kernels/ascii_kernels.h"
#include "platform/globalmem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool capped = (SetGlobalMaxBlock(kFuzzMaxBlock), true);
  (void)capped;
  FuzzFile file = OpenFuzzInput(data, size);
  if (!file) return 0;
  // A small image of odd size, so lines land inside, on the edge and outside.
  LargeByteMatrix m;
  if (!m.Init(13, 7)) return 0;
  std::vector<std::uint8_t> before(13 * 7);
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i * 37);
  std::memcpy(m.Lock(), before.data(), before.size());
  m.Unlock();
  // Stopping halfway is tried on inputs of odd length.
  const kernels::ImportOutcome outcome =
      kernels::ImportMatrix(m, file.get(), [&](std::int32_t percent) { return size % 2 == 0 || percent < 50; });
  const bool unchanged = std::memcmp(m.Lock(), before.data(), before.size()) == 0;
  m.Unlock();
  if (outcome.Result != kernels::ImportResult::Done && !unchanged) std::abort();
  return 0;
}
