#include "platform/globalmem.h"

#include <cstdlib>
#include <new>
#include <unordered_map>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

struct Block {
  void* address;
  std::uint64_t bytes;
  int locks;
  std::size_t mapped;  // the length mapped for a large block, 0 for one from the heap
};

// Large blocks (whole pictures) are mapped on their own, aligned to and
// marked for the kernel's 2 MiB pages: a new 16 MiB picture then costs eight
// page faults instead of four thousand, which in a virtual machine is most of
// the time of a fast command, and the kernel hands them out zero-filled. From
// the heap, the same picture would be fast or slow depending on what the
// process freed before it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::uint64_t kMappedFrom = 2 * kHugePage;

// A zero-filled block of `bytes` on huge-page boundaries, or nullptr.
void* MapLarge(std::size_t bytes, std::size_t& mapped) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  // Trims the mapping to `length` bytes starting on a 2 MiB boundary.
  auto* start = static_cast<char*>(raw);
  const std::size_t head = (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
  if (head > 0) munmap(start, head);
  munmap(start + head + length, kHugePage - head);
  madvise(start + head, length, MADV_HUGEPAGE);
  mapped = length;
  return start + head;
#else
  (void)bytes;
  mapped = 0;
  return nullptr;
#endif
}

void Release(const Block& block) {
#ifdef __linux__
  if (block.mapped > 0) {
    munmap(block.address, block.mapped);
    return;
  }
#endif
  std::free(block.address);
}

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
  std::size_t mapped = 0;
  void* address = bytes >= kMappedFrom ? MapLarge(allocated, mapped) : nullptr;
  if (address == nullptr) address = (flags & GMEM_ZEROINIT) ? std::calloc(allocated, 1) : std::malloc(allocated);
  if (address == nullptr) return 0;
  const HGLOBAL handle = NextHandle();
  try {
    blocks.emplace(handle, Block{address, bytes, 0, mapped});
  } catch (const std::bad_alloc&) {
    Release(Block{address, bytes, 0, mapped});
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
  Release(it->second);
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
