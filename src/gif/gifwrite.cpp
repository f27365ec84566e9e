#include "gif/gifwrite.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/safe_file.h"

// The writer has two layers: BlockWriter packs codes into sub-blocks, and
// Compress finds the longest known string at each pixel through StringTable.

namespace {

// The LZW minimum code size of every file written: one root per byte value.
constexpr int InitBits = 8;
constexpr int LARGESTCODE = MAXCODES;

// Packs codes least significant bit first and frames them as data sub-blocks.
// Before each code is placed, a block holding 254 or more whole bytes is
// closed; its partly filled byte carries over into the next block.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* file) : file_(file), buffer_(kFlushAt + kBlockRoom) {
    blockData_ = next_ = buffer_.data() + 1;
  }

  void Put(int code, int codeSize) {
    if (next_ - blockData_ >= 254) CloseBlock();
    bitBuffer_ |= static_cast<std::uint64_t>(code) << bits_;
    bits_ += codeSize;
    std::memcpy(next_, &bitBuffer_, sizeof bitBuffer_);
    const int whole = bits_ >> 3;
    next_ += whole;
    bitBuffer_ >>= whole * 8;
    bits_ &= 7;
  }

  // Writes the bytes still held, as one block or as 255 bytes and the rest,
  // then the empty block that ends the image data. Answers whether every
  // write succeeded.
  bool Finish() {
    const int count = static_cast<int>(next_ - blockData_) + (bits_ > 0 ? 1 : 0);
    std::uint8_t* end = blockData_ + count;
    if (count > 255) {
      // Split off the last byte into a block of its own.
      end[0] = end[-1];
      end[-1] = 1;
      ++end;
      blockData_[-1] = 255;
    } else if (count > 0) {
      blockData_[-1] = static_cast<std::uint8_t>(count);
    } else {
      end = blockData_ - 1;
    }
    *end++ = 0;
    Write(end);
    return !failed_;
  }

 private:
  // Room for one block: its size byte, 255 data bytes, one more byte that a
  // code may reach past them, and the 8-byte stores of Put.
  static constexpr std::size_t kBlockRoom = 1 + 255 + 1 + 1 + 8;
  static constexpr std::size_t kFlushAt = 1 << 16;

  void CloseBlock() {
    blockData_[-1] = static_cast<std::uint8_t>(next_ - blockData_);
    // The next block's size byte goes where the partly filled byte was; that
    // byte is still in the bit buffer and is stored again by the next Put.
    if (static_cast<std::size_t>(next_ - buffer_.data()) >= kFlushAt) {
      Write(next_);
      next_ = buffer_.data();
    }
    blockData_ = ++next_;
  }

  void Write(const std::uint8_t* end) {
    const std::size_t size = static_cast<std::size_t>(end - buffer_.data());
    if (std::fwrite(buffer_.data(), 1, size, file_) != size) failed_ = true;
  }

  std::FILE* file_;
  std::vector<std::uint8_t> buffer_;
  std::uint8_t* blockData_;  // first data byte of the open block; its size byte precedes it
  std::uint8_t* next_;       // where the next whole byte goes
  std::uint64_t bitBuffer_ = 0;
  int bits_ = 0;
  bool failed_ = false;
};

// The strings of the codes above the end code, keyed by the code of the
// string without its last byte and that byte. Open addressing with linear
// probing in 8192 slots, so the table is never more than half full and every
// probe sequence reaches an empty slot; a slot holds key << 12 | code, and 0
// marks an empty slot (no string has code 0). Where a string lands never
// shows in the file, only whether it is known.
class StringTable {
 public:
  static std::uint32_t Key(int prefixCode, std::uint8_t addedChar) {
    return static_cast<std::uint32_t>(prefixCode) << 8 | addedChar;
  }

  void Clear() { std::fill(std::begin(slots_), std::end(slots_), 0u); }

  // Answers the code of the string Key, or -1 with Slot where it would go.
  int Find(std::uint32_t key, std::uint32_t& slot) const {
    std::uint32_t h = (key * 0x9E3779B1u) >> (32 - kBits);
    for (;;) {
      const std::uint32_t entry = slots_[h];
      if (entry == 0) break;
      if (entry >> 12 == key) return static_cast<int>(entry & 0xFFF);
      h = (h + 1) & (kSlots - 1);
    }
    slot = h;
    return -1;
  }

  void Add(std::uint32_t slot, std::uint32_t key, int code) {
    slots_[slot] = key << 12 | static_cast<std::uint32_t>(code);
  }

 private:
  static constexpr int kBits = 13;
  static constexpr std::uint32_t kSlots = 1u << kBits;
  std::uint32_t slots_[kSlots];
};

// The pixels in the order they are sent: the top row of the picture (the
// last matrix row) first, each row from column 0. Pixels outside the matrix
// read as 0.
class PixelRows {
 public:
  PixelRows(const LargeByteMatrix& matrix, int width, int height)
      : matrix_(matrix), width_(width), height_(height) {}

  const std::uint8_t* Row(int y) {
    const int matrixRow = height_ - 1 - y;
    const bool inside = matrixRow < matrix_.MaxRows;
    if (inside && width_ <= matrix_.MaxCols) return matrix_.RowPtr(matrixRow);
    padded_.assign(static_cast<std::size_t>(width_), 0);
    if (inside) std::copy_n(matrix_.RowPtr(matrixRow), matrix_.MaxCols, padded_.begin());
    return padded_.data();
  }

 private:
  const LargeByteMatrix& matrix_;
  const int width_;
  const int height_;
  std::vector<std::uint8_t> padded_;
};

// The code widths and the next code to assign; a clear code restores them.
struct CodeState {
  int codeSize = InitBits + 1;
  int freeCode = (1 << InitBits) + 2;
  int maxCode = 1 << (InitBits + 1);  // the code whose assignment widens the codes
};

void Compress(PixelRows& pixels, int width, int height, BlockWriter& out) {
  const int clearCode = 1 << InitBits;
  const int endCode = clearCode + 1;
  auto table = std::make_unique<StringTable>();
  table->Clear();
  CodeState state;
  out.Put(clearCode, state.codeSize);
  if (width > 0 && height > 0) {
    int prefix = -1;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = pixels.Row(y);
      int x = 0;
      if (prefix < 0) prefix = row[x++];
      for (; x < width; ++x) {
        const std::uint8_t c = row[x];
        const std::uint32_t key = StringTable::Key(prefix, c);
        std::uint32_t slot;
        const int known = table->Find(key, slot);
        if (known >= 0) {
          prefix = known;
          continue;
        }
        out.Put(prefix, state.codeSize);
        const int assigned = state.freeCode;
        if (state.freeCode <= LARGESTCODE) table->Add(slot, key, state.freeCode++);
        if (assigned == state.maxCode) {
          if (state.codeSize < MaxCodeBits) {
            ++state.codeSize;
            state.maxCode *= 2;
          } else {
            // The table is full (code 4095 is assigned): a clear code, then
            // an empty table and 9-bit codes again.
            out.Put(clearCode, state.codeSize);
            state = CodeState{};
            table->Clear();
          }
        }
        prefix = c;
      }
    }
    out.Put(prefix, state.codeSize);
  }
  out.Put(endCode, state.codeSize);
}

void PutWord(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

bool WriteGIF(std::FILE* F, const LargeByteMatrix& BitmapArray, std::uint16_t PixelWidth,
              std::uint16_t PixelHeight, std::span<const TColorItem> Palette) {
  MatrixLock lock(BitmapArray);
  if (!lock && PixelWidth > 0 && PixelHeight > 0) return false;

  std::vector<std::uint8_t> header{'G', 'I', 'F', '8', '7', 'a'};
  PutWord(header, PixelWidth);
  PutWord(header, PixelHeight);
  header.push_back(LSDGLOBALCOLORTABLE | LSDCOLORRESOLUTION | LSDCOLORTABLESIZE);
  header.push_back(0);  // background colour index
  header.push_back(0);  // aspect ratio
  for (std::size_t i = 0; i < 256; ++i) {
    const TColorItem color = i < Palette.size() ? Palette[i] : TColorItem{};
    header.insert(header.end(), {color.Red, color.Green, color.Blue});
  }
  header.push_back(ImageSeperator);
  PutWord(header, 0);  // left
  PutWord(header, 0);  // top
  PutWord(header, PixelWidth);
  PutWord(header, PixelHeight);
  header.push_back(IDCOLORTABLESIZE);
  header.push_back(InitBits);
  if (std::fwrite(header.data(), 1, header.size(), F) != header.size()) return false;

  PixelRows pixels(BitmapArray, PixelWidth, PixelHeight);
  BlockWriter out(F);
  Compress(pixels, PixelWidth, PixelHeight, out);
  if (!out.Finish()) return false;
  return std::fputc(GifTrailer, F) != EOF;
}

bool WriteGIFFile(const std::string& FileName, const LargeByteMatrix& BitmapArray,
                  std::uint16_t PixelWidth, std::uint16_t PixelHeight,
                  std::span<const TColorItem> Palette, std::string& Problem) {
  if (WriteFileSafely(FileName, [&](std::FILE* file) {
        return WriteGIF(file, BitmapArray, PixelWidth, PixelHeight, Palette);
      }, Problem))
    return true;
  // No write failed: the pixels could not be had.
  if (Problem.empty()) Problem = "Unable to write " + FileName + ": the picture's pixels cannot be read";
  return false;
}
