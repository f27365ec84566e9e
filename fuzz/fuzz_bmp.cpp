// The BMP reader on arbitrary bytes: whatever it answers, it must stay inside
// its buffers and leave a picture that agrees with its header.
#include <cstdlib>

#include "bmp/bmpfile.h"
#include "fuzz_input.h"
#include "platform/globalmem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Blocks of half a MiB at most: larger ones cost the fuzzer time, not paths.
  static const bool capped = (SetGlobalMaxBlock(kFuzzMaxBlock), true);
  (void)capped;
  FuzzFile file = OpenFuzzInput(data, size);
  if (!file) return 0;
  BmpPicture picture;
  std::string problem;
  // Every row is asked about once; stopping halfway is tried on odd heights.
  const BmpRead read = ReadBMP(file.get(), picture, problem, [&](std::int32_t row) {
    return picture.Height % 2 == 0 || row < picture.Height / 2;
  });
  if (read == BmpRead::Done) {
    // The matrix holds exactly the image size the header now gives.
    if (!picture.Pixels.HasBlock() ||
        picture.Pixels.ByteSize() != picture.Info.bmiHeader.biSizeImage)
      std::abort();
  } else if (picture.Pixels.HasBlock()) {
    std::abort();  // a refused file leaves nothing behind
  }
  return 0;
}
