// The JPEG reader on arbitrary bytes: whatever it answers, it must stay inside
// its buffers and leave a picture that agrees with its header.
#include <cstdlib>

#include "fuzz_input.h"
#include "platform/globalmem.h"
#include "jpeg/jpegfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Blocks of half a MiB at most: larger ones cost the fuzzer time, not paths.
  static const bool capped = (SetGlobalMaxBlock(kFuzzMaxBlock), true);
  (void)capped;
  FuzzFile file = OpenFuzzInput(data, size);
  if (!file) return 0;
  TPicture picture;
  std::string problem, warning;
  // Every row is asked about; stopping halfway is tried on odd heights.
  const ImageRead read = ReadJPEG(file.get(), picture, problem, warning, [&](std::int32_t row) {
    return picture.Height % 2 == 0 || row < picture.Height / 2;
  });
  if (read == ImageRead::Done) {
    // The matrix holds exactly the image size the header gives.
    if (!picture.Pixels.HasBlock() || picture.Pixels.ByteSize() != picture.Info.bmiHeader.biSizeImage ||
        picture.Pixels.MaxCols != static_cast<std::int32_t>(DibRowBytes(picture.Width, picture.BitCount())))
      std::abort();
  } else if (picture.Pixels.HasBlock() || (read == ImageRead::Failed && problem.empty())) {
    std::abort();  // a refused file leaves nothing behind, and says why
  }
  return 0;
}
