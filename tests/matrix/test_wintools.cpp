/*
 * Checks block copying, counted file reads and writes, and the loading of file data into a global
 * memory block. Byte patterns go through vectors or temporary files and are compared on the far
 * side, with filler bytes showing whether anything outside the count was touched. The
 * GetBitmapData test allocates its blocks first and locks them after the call to look inside.
 */
#include "matrix/wintools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A temporary file holding `bytes`, positioned at its start.
std::FILE* FileWith(const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // i * 7 repeats every 256 bytes; i >> 16 adds one for each 65536, so blocks that far apart
  // differ and a copy that wrapped at 64K would show.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
  return v;
}

}  // namespace

TEST(HMove, CopiesAcrossManyBoundariesAndNothingForNoCount) {
  const std::vector<std::uint8_t> source = Pattern(3 * 65536 + 17);
  // One byte longer than the source, to catch a copy that runs on past the count.
  std::vector<std::uint8_t> dest(source.size() + 1, 0xAA);
  HMove(source.data(), dest.data(), static_cast<std::int64_t>(source.size()));
  EXPECT_TRUE(std::equal(source.begin(), source.end(), dest.begin()));
  EXPECT_EQ(dest.back(), 0xAA);

  std::vector<std::uint8_t> untouched(4, 0xAA);
  HMove(source.data(), untouched.data(), 0);
  HMove(source.data(), untouched.data(), -5);
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(4, 0xAA));
}

TEST(HRead, StopsAtTheEndOfTheFileAndAnswersWhatItGot) {
  std::FILE* f = FileWith(Pattern(10));
  std::vector<std::uint8_t> buffer(20, 0xAA);
  EXPECT_EQ(HRead(f, buffer.data(), 20), 10);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, Pattern(10).begin()));
  EXPECT_EQ(std::count(buffer.begin() + 10, buffer.end(), 0xAA), 10);
  std::fclose(f);
}

TEST(HRead, NoCountReadsNothing) {
  std::FILE* f = FileWith(Pattern(10));
  std::uint8_t byte = 0xAA;
  EXPECT_EQ(HRead(f, &byte, 0), 0);
  EXPECT_EQ(HRead(f, &byte, -1), 0);
  EXPECT_EQ(byte, 0xAA);
  // The position has not moved, so nothing was read and thrown away.
  EXPECT_EQ(std::ftell(f), 0);
  std::fclose(f);
}

TEST(HWrite, WritesEverythingOrStopsShort) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const std::vector<std::uint8_t> data = Pattern(200000);
  EXPECT_EQ(HWrite(f, data.data(), 0), 0);
  EXPECT_EQ(std::ftell(f), 0);
  EXPECT_EQ(HWrite(f, data.data(), static_cast<std::int64_t>(data.size())), 200000);
  std::rewind(f);
  std::vector<std::uint8_t> back(data.size());
  EXPECT_EQ(std::fread(back.data(), 1, back.size(), f), data.size());
  EXPECT_EQ(back, data);
  std::fclose(f);

  // A full medium: the write stops and answers less than was asked.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full != nullptr) {
    // Without a buffer the error comes at the write; with one it could wait until fclose, after
    // HWrite had answered.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_LT(HWrite(full, data.data(), static_cast<std::int64_t>(data.size())), 200000);
    std::fclose(full);
  }
}

TEST(GetBitmapData, ReadsIntoTheBlockAndNeverPastIt) {
  std::FILE* f = FileWith(Pattern(100));
  const HGLOBAL block = GlobalAlloc(GHND, 40);
  ASSERT_NE(block, 0u);

  // A size beyond the block is cut to the block.
  EXPECT_EQ(GetBitmapData(f, block, 1000), 40);
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
  EXPECT_TRUE(std::equal(bytes, bytes + 40, Pattern(40).begin()));
  GlobalUnlock(block);
  // One unlock by the test brings the count to 0, so GetBitmapData released any lock of its own.
  EXPECT_EQ(GlobalLockCount(block), 0);

  // A short file leaves the rest of the block as it was.
  const HGLOBAL fresh = GlobalAlloc(GHND, 40);
  std::FILE* shortFile = FileWith(Pattern(10));
  EXPECT_EQ(GetBitmapData(shortFile, fresh, 40), 10);
  bytes = static_cast<const std::uint8_t*>(GlobalLock(fresh));
  EXPECT_EQ(std::count(bytes + 10, bytes + 40, 0), 30);
  GlobalUnlock(fresh);

  // Only 40 of the 100 bytes in f were loaded, so the 0 comes from the null handle and not from
  // the end of the file.
  EXPECT_EQ(GetBitmapData(f, 0, 10), 0);
  GlobalFree(block);
  GlobalFree(fresh);
  std::fclose(f);
  std::fclose(shortFile);
}
