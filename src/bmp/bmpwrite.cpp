// Writing an info block and its rows as a BMP file.
#include <vector>

#include "bmp/bmpfile.h"
#include "bmp/bmpformat.h"
#include "matrix/wintools.h"
#include "platform/safe_file.h"

using namespace bmp;

namespace {

// Writes the header field by field, low byte first, into the 40 bytes at p, so the file does not
// depend on how the struct lies in memory. Signed fields keep their bits through the cast: a
// height of -2 is stored as FE FF FF FF.
void StoreInfoHeader(const BITMAPINFOHEADER& h, std::uint8_t* p) {
  Put32(p, h.biSize);
  Put32(p + 4, static_cast<std::uint32_t>(h.biWidth));
  Put32(p + 8, static_cast<std::uint32_t>(h.biHeight));
  Put16(p + 12, h.biPlanes);
  Put16(p + 14, h.biBitCount);
  Put32(p + 16, h.biCompression);
  Put32(p + 20, h.biSizeImage);
  Put32(p + 24, static_cast<std::uint32_t>(h.biXPelsPerMeter));
  Put32(p + 28, static_cast<std::uint32_t>(h.biYPelsPerMeter));
  Put32(p + 32, h.biClrUsed);
  Put32(p + 36, h.biClrImportant);
}

}  // namespace

// Sums in 64 bits, so that a size past the 32-bit field shows up in the callers' comparisons
// instead of wrapping round. A 256-colour picture gives 14 + 40 + 1024 = 1078 bytes plus its image
// size.
std::uint64_t BMPFileSize(const TBitmapInfo& info) {
  return kFileHeaderSize + kInfoHeaderSize + 4 * std::uint64_t{info.bmiColors.size()} + info.bmiHeader.biSizeImage;
}

bool WriteBMP(std::FILE* file, const TBitmapInfo& info, const std::uint8_t* bits, std::uint64_t available) {
  const std::uint64_t infoSize = kInfoHeaderSize + 4 * std::uint64_t{info.bmiColors.size()};
  const std::uint32_t imageSize = info.bmiHeader.biSizeImage;
  const std::uint64_t fileSize = BMPFileSize(info);
  // Whatever the header says, nothing is written from beyond the pixels given,
  // and the file's size must fit its field.
  if (bits == nullptr || imageSize > available || fileSize > UINT32_MAX) return false;

  std::vector<std::uint8_t> head(kFileHeaderSize + infoSize);
  head[0] = 'B';
  head[1] = 'M';
  Put32(&head[2], static_cast<std::uint32_t>(fileSize));
  Put32(&head[6], 0);
  // The offset equals head.size(), so the pixels follow the colour table without a gap; with no
  // table it is 54.
  Put32(&head[10], static_cast<std::uint32_t>(kFileHeaderSize + infoSize));
  StoreInfoHeader(info.bmiHeader, &head[kFileHeaderSize]);
  std::uint8_t* entry = &head[kFileHeaderSize + kInfoHeaderSize];
  for (const RGBQUAD& q : info.bmiColors) {
    *entry++ = q.rgbBlue;
    *entry++ = q.rgbGreen;
    *entry++ = q.rgbRed;
    *entry++ = q.rgbReserved;
  }

  // The pixels are not tried once the head has failed. A false here can leave part of a file in
  // the stream.
  return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
         HWrite(file, bits, imageSize) == imageSize;
}

bool WriteBMPFile(const std::string& path, const TBitmapInfo& info, const std::uint8_t* bits,
                  std::uint64_t available, std::string& problem) {
  // Refused before any file is made.
  if (bits == nullptr || info.bmiHeader.biSizeImage > available) {
    problem = "Unable to write " + path + ": the picture holds fewer pixels than its header says";
    return false;
  }
  // WriteBMP refuses the same cases but returns only false; testing them here gives each its own
  // message.
  if (BMPFileSize(info) > UINT32_MAX) {
    problem = "Unable to write " + path + ": a BMP file holds at most 4 GiB";
    return false;
  }
  return WriteFileSafely(path, [&](std::FILE* file) { return WriteBMP(file, info, bits, available); }, problem);
}
