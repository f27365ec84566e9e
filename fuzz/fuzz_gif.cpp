// The GIF reader on arbitrary bytes after the 6-byte header (the caller has
// already read "GIF" and the version): it must stay inside its tables, its
// line buffer and the matrix, and hold no matrix when it refuses the file.
#include <cstdlib>

#include "fuzz_input.h"
#include "platform/globalmem.h"
#include "gif/gifread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Blocks of half a MiB at most: larger ones cost the fuzzer time, not paths.
  static const bool capped = (SetGlobalMaxBlock(kFuzzMaxBlock), true);
  (void)capped;
  FuzzFile file = OpenFuzzInput(data, size);
  if (!file) return 0;
  GifPicture picture;
  std::string problem;
  const bool read = ReadGIF(file.get(), picture, problem, [&](std::int32_t row) {
    return picture.Height % 2 == 0 || row < picture.Height / 2;
  });
  if (read) {
    if (!picture.Pixels.HasBlock() ||
        picture.Pixels.ByteSize() != std::uint64_t{picture.Width} * picture.Height)
      std::abort();
  } else if (picture.Pixels.HasBlock() || problem.empty() == !picture.Cancelled) {
    std::abort();  // a refusal says why (a cancel needs no reason) and holds no matrix
  }
  return 0;
}
