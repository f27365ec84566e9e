#include "platform/globalmem.h"

#include <cstdlib>
#include <new>
#include <unordered_map>

namespace {

struct Block {
  void* address;
  std::uint64_t bytes;
  int locks;
};

// 4 GiB: room for the largest image matrix (32767 x 32767 singles), while a
// wildly wrong size is refused before the allocator is asked.
constexpr std::uint64_t kDefaultMaxBlock = std::uint64_t{1} << 32;

std::uint64_t maxBlock = kDefaultMaxBlock;
std::unordered_map<HGLOBAL, Block> blocks;
HGLOBAL lastHandle = 0;

Block* Find(HGLOBAL handle) {
  auto it = blocks.find(handle);
  return it == blocks.end() ? nullptr : &it->second;
}

// Handles are not reused soon after a free, so a stale handle finds nothing.
HGLOBAL NextHandle() {
  do {
    ++lastHandle;
  } while (lastHandle == 0 || blocks.count(lastHandle) != 0);
  return lastHandle;
}

}  // namespace

HGLOBAL GlobalAlloc(unsigned flags, std::uint64_t bytes) {
  if (bytes > maxBlock) return 0;
  // A zero-byte block still has an address, so locking it succeeds.
  const std::size_t allocated = bytes == 0 ? 1 : static_cast<std::size_t>(bytes);
  void* address = (flags & GMEM_ZEROINIT) ? std::calloc(allocated, 1) : std::malloc(allocated);
  if (address == nullptr) return 0;
  const HGLOBAL handle = NextHandle();
  try {
    blocks.emplace(handle, Block{address, bytes, 0});
  } catch (const std::bad_alloc&) {
    std::free(address);
    return 0;
  }
  return handle;
}

void* GlobalLock(HGLOBAL handle) {
  Block* block = Find(handle);
  if (block == nullptr) return nullptr;
  ++block->locks;
  return block->address;
}

bool GlobalUnlock(HGLOBAL handle) {
  Block* block = Find(handle);
  if (block == nullptr || block->locks == 0) return false;
  --block->locks;
  return block->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  auto it = blocks.find(handle);
  if (it == blocks.end()) return handle;
  std::free(it->second.address);
  blocks.erase(it);
  return 0;
}

std::uint64_t GlobalSize(HGLOBAL handle) {
  const Block* block = Find(handle);
  return block == nullptr ? 0 : block->bytes;
}

int GlobalLockCount(HGLOBAL handle) {
  const Block* block = Find(handle);
  return block == nullptr ? 0 : block->locks;
}

std::uint64_t GlobalCompact(std::uint64_t) { return maxBlock; }

std::uint64_t GlobalMaxBlock() { return maxBlock; }

void SetGlobalMaxBlock(std::uint64_t bytes) { maxBlock = bytes; }
