#include "matrix/wintools.h"

#include <algorithm>
#include <cstring>

// Memory is flat here, so each transfer is one call; the counts are 64-bit
// because an image block may exceed 2 GB.

void HMove(const void* Source, void* Dest, std::int64_t Count) {
  if (Count <= 0) return;
  std::memmove(Dest, Source, static_cast<std::size_t>(Count));
}

std::int64_t HRead(std::FILE* F, void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  return static_cast<std::int64_t>(std::fread(Buffer, 1, static_cast<std::size_t>(Count), F));
}

std::int64_t HWrite(std::FILE* F, const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  return static_cast<std::int64_t>(std::fwrite(Buffer, 1, static_cast<std::size_t>(Count), F));
}

// Never reads past the end of the block, whatever Size the file's header gave.
std::int64_t GetBitmapData(std::FILE* F, HGLOBAL Handle, std::int64_t Size) {
  void* block = GlobalLock(Handle);
  if (block == nullptr) return 0;
  const std::int64_t room = static_cast<std::int64_t>(GlobalSize(Handle));
  const std::int64_t got = HRead(F, block, std::min(Size, room));
  GlobalUnlock(Handle);
  return got;
}
