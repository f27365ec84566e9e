#pragma once
// Copying and file transfer of blocks of any length.
#include <cstdint>
#include <cstdio>

#include "platform/globalmem.h"

// Copies Count bytes between two different blocks; Count <= 0 copies nothing.
void HMove(const void* Source, void* Dest, std::int64_t Count);
// Reads up to Count bytes from F into Buffer; stops at the first short read
// (end of file or error) and answers the number of bytes actually read.
std::int64_t HRead(std::FILE* F, void* Buffer, std::int64_t Count);
// Writes Count bytes; stops at the first short write and answers the number
// actually written.
std::int64_t HWrite(std::FILE* F, const void* Buffer, std::int64_t Count);
// Reads Size bytes from F's current position into the block Handle; answers
// the number of bytes read (the rest of the block keeps its contents).
std::int64_t GetBitmapData(std::FILE* F, HGLOBAL Handle, std::int64_t Size);
