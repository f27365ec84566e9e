#pragma once
// Global memory blocks: handles to zero-filled blocks that must be locked to
// obtain an address. Blocks never actually move here, but every user still
// locks before access and unlocks after, so the calling order stays honest.
#include <cstddef>
#include <cstdint>

using HGLOBAL = std::uint32_t;  // 0 = no block

enum GlobalFlags : unsigned {
  GMEM_FIXED = 0x0000,
  GMEM_MOVEABLE = 0x0002,
  GMEM_ZEROINIT = 0x0040,
  GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
};

// Allocates `bytes` bytes; answers 0 when the size is absurd or memory is short.
// GMEM_ZEROINIT fills the block with zeros.
HGLOBAL GlobalAlloc(unsigned flags, std::uint64_t bytes);
// Address of the block's first byte, or nullptr for an unknown handle.
void* GlobalLock(HGLOBAL handle);
// Answers true while the block stays locked by other lockers.
bool GlobalUnlock(HGLOBAL handle);
// Releases the block; answers 0 on success, the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL handle);
// Byte size of the block, 0 for an unknown handle.
std::uint64_t GlobalSize(HGLOBAL handle);
// Lock count of the block (for tests and assertions).
int GlobalLockCount(HGLOBAL handle);
// Compacts the heap; answers the largest block that could be allocated now.
std::uint64_t GlobalCompact(std::uint64_t minFree);
// The largest single block GlobalAlloc will hand out (4 GiB unless changed).
std::uint64_t GlobalMaxBlock();
// Changes that limit: a smaller one lets a test or a small machine see how
// the program copes when memory runs short.
void SetGlobalMaxBlock(std::uint64_t bytes);
