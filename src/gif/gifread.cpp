#include "gif/gifread.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dib.h"
#include "platform/globalmem.h"

// The decoder has three layers, each knowing only the one below it:
// SubBlockReader strips the sub-block framing, CodeReader unpacks the
// variable-width codes, LzwDecoder turns codes into strings through its
// table; RowSink gathers the strings into image rows and stores them.

namespace {

// The image data is a chain of sub-blocks: a size byte, then that many data
// bytes; a size of 0 ends the chain.
class SubBlockReader {
 public:
  explicit SubBlockReader(std::FILE* file) : file_(file) {}

  // Reads the next sub-block and answers its data (count bytes), or nullptr
  // when the file ends first. An empty block met while codes are still wanted
  // is the "emptyblock" anomaly: it yields the one byte left at the first
  // position of the buffer, and the bytes after it are read as further blocks.
  const std::uint8_t* Next(int& count, const char*& diagnostic) {
    const int size = std::getc(file_);
    if (size == EOF) return nullptr;
    if (size == 0) {
      diagnostic = "emptyblock";
      count = 1;
      return data_;
    }
    if (std::fread(data_, 1, static_cast<std::size_t>(size), file_) != static_cast<std::size_t>(size)) {
      return nullptr;
    }
    count = size;
    return data_;
  }

 private:
  std::FILE* file_;
  // The slack after the largest block lets the code reader load 8 bytes at a
  // time from any position of a block.
  std::uint8_t data_[255 + 8] = {};
};

// Codes are packed least significant bit first: a code starts in the low
// bits not yet used and continues in the low bits of the following bytes,
// across sub-block boundaries. A new sub-block is read only when a code needs
// bits that the current one no longer has.
class CodeReader {
 public:
  CodeReader(SubBlockReader& blocks, const char*& diagnostic)
      : blocks_(blocks), diagnostic_(diagnostic) {}

  // Answers the next code of codeSize bits, or -1 when the file ends first.
  int Read(int codeSize) {
    if (bits_ < codeSize && !Refill(codeSize)) return -1;
    const int code = static_cast<int>(bitBuffer_ & ((1u << codeSize) - 1));
    bitBuffer_ >>= codeSize;
    bits_ -= codeSize;
    return code;
  }

 private:
  bool Refill(int codeSize) {
    while (bits_ < codeSize) {
      if (left_ == 0) {
        next_ = blocks_.Next(left_, diagnostic_);
        if (next_ == nullptr) {
          left_ = 0;
          return false;
        }
      }
      // Take as many whole bytes of the block as the bit buffer has room for.
      const int take = std::min(left_, (63 - bits_) >> 3);
      std::uint64_t word;
      std::memcpy(&word, next_, sizeof word);
      word &= (std::uint64_t{1} << (take * 8)) - 1;
      bitBuffer_ |= word << bits_;
      bits_ += take * 8;
      next_ += take;
      left_ -= take;
    }
    return true;
  }

  SubBlockReader& blocks_;
  const char*& diagnostic_;
  std::uint64_t bitBuffer_ = 0;
  int bits_ = 0;
  const std::uint8_t* next_ = nullptr;
  int left_ = 0;
};

// Gathers decoded pixels into image rows and stores each whole row into the
// matrix, bottom-up as a DIB keeps its rows: image row 0 goes to matrix row
// ImageHeight - 1. Pixels outside the matrix are dropped. A row that the data
// leaves unfinished is never stored.
//
// A matrix without a block yet is allocated only when the stored rows amount
// to placeAt bytes; until then they wait in a buffer that grows with them.
class RowSink {
 public:
  enum class Stop { None, Cancelled, NoMemory };

  RowSink(LargeByteMatrix& matrix, std::int32_t cols, std::int32_t rows, int width, int height,
          bool interlaced, std::uint64_t placeAt, const kernels::RowProgress& progress)
      : matrix_(matrix),
        cols_(cols),
        rows_(rows),
        width_(width),
        height_(height),
        interlaced_(interlaced),
        storedWidth_(std::min(width, cols)),
        placeAt_(placeAt),
        progress_(progress),
        line_(static_cast<std::size_t>(width) + MaxStringLength + 8) {
    if (matrix_.HasBlock()) {
      addr_ = matrix_.Lock();
      if (addr_ == nullptr) stop_ = Stop::NoMemory;
    }
  }
  ~RowSink() {
    if (addr_ != nullptr) matrix_.Unlock();
  }
  RowSink(const RowSink&) = delete;
  RowSink& operator=(const RowSink&) = delete;

  // Every image row has been stored, or storing has stopped: further pixels
  // can land nowhere.
  bool Complete() const { return row_ >= height_ || stop_ != Stop::None; }
  Stop Stopped() const { return stop_; }
  // The matrix has its block and holds every row stored.
  bool Placed() const { return addr_ != nullptr; }

  // Room for one string of up to MaxStringLength pixels and the seven bytes
  // that writing it in groups of eight may spill past its end.
  std::uint8_t* Space() { return line_.data() + fill_; }

  // Takes the count pixels just written at Space().
  void Commit(int count) {
    fill_ += count;
    if (fill_ >= width_) StoreRows();
  }

 private:
  void StoreRows() {
    int taken = 0;
    while (fill_ - taken >= width_ && !Complete()) {
      StoreRow(line_.data() + taken);
      taken += width_;
    }
    if (Complete()) {
      fill_ = 0;
      return;
    }
    std::memmove(line_.data(), line_.data() + taken, static_cast<std::size_t>(fill_ - taken));
    fill_ -= taken;
  }

  void StoreRow(const std::uint8_t* pixels) {
    if (progress_ && !progress_(stored_)) {
      stop_ = Stop::Cancelled;
      return;
    }
    ++stored_;
    const int matrixRow = height_ - 1 - row_;
    if (matrixRow < rows_) {
      if (addr_ != nullptr) {
        std::memcpy(RowPtr(matrixRow), pixels, static_cast<std::size_t>(storedWidth_));
      } else {
        Hold(matrixRow, pixels);
      }
    }
    AdvanceRow();
  }

  std::uint8_t* RowPtr(int matrixRow) const {
    return addr_ + static_cast<std::int64_t>(matrixRow) * cols_;
  }

  void Hold(int matrixRow, const std::uint8_t* pixels) {
    heldRows_.push_back(matrixRow);
    held_.insert(held_.end(), pixels, pixels + storedWidth_);
    if (held_.size() >= placeAt_) Place();
  }

  // Allocates the matrix and moves the rows held so far into it.
  void Place() {
    if (!matrix_.Init(cols_, rows_) || (addr_ = matrix_.Lock()) == nullptr) {
      matrix_.Done();
      stop_ = Stop::NoMemory;
      return;
    }
    for (std::size_t i = 0; i < heldRows_.size(); ++i) {
      std::memcpy(RowPtr(heldRows_[i]), held_.data() + i * storedWidth_, static_cast<std::size_t>(storedWidth_));
    }
    std::vector<std::uint8_t>().swap(held_);
    std::vector<int>().swap(heldRows_);
  }

  // Interlaced images come in four passes: every 8th row from row 0, every
  // 8th from row 4, every 4th from row 2, every 2nd from row 1. A pass whose
  // first row is outside the image is skipped.
  void AdvanceRow() {
    static constexpr int kStep[4] = {8, 8, 4, 2};
    static constexpr int kStart[4] = {0, 4, 2, 1};
    if (!interlaced_) {
      ++row_;
      return;
    }
    row_ += kStep[pass_];
    while (row_ >= height_ && pass_ < 3) {
      ++pass_;
      row_ = kStart[pass_];
    }
  }

  LargeByteMatrix& matrix_;
  const std::int32_t cols_;
  const std::int32_t rows_;
  const int width_;
  const int height_;
  const bool interlaced_;
  const int storedWidth_;
  const std::uint64_t placeAt_;
  const kernels::RowProgress& progress_;
  std::uint8_t* addr_ = nullptr;
  std::vector<std::uint8_t> line_;
  std::vector<std::uint8_t> held_;
  std::vector<int> heldRows_;
  int fill_ = 0;
  int row_ = 0;
  int pass_ = 0;
  std::int32_t stored_ = 0;
  Stop stop_ = Stop::None;
};

// The string table of the LZW decoder. Codes below ClearCode are roots, one
// pixel each; each code above EndCode is assigned the string of an earlier
// code followed by one byte. A string is kept in groups of eight bytes so
// that it can be written eight bytes per store: Tail holds its last
// (Length - 1) % 8 + 1 bytes, first byte lowest, and Head is the code of the
// string before them, whose length is a whole number of groups.
class LzwDecoder {
 public:
  enum class End { EndCode, BadCode, FileEnded, Stopped };

  explicit LzwDecoder(int minCodeSize)
      : minCodeSize_(minCodeSize), clearCode_(1 << minCodeSize), endCode_(clearCode_ + 1) {
    // Codes that no string was ever assigned to (only a garbage stream sends
    // them) stand for two zero pixels.
    for (int k = 0; k <= MAXCODES; ++k) {
      const bool root = k < clearCode_;
      first_[k] = root ? static_cast<std::uint8_t>(k) : 0;
      tail_[k] = first_[k];
      head_[k] = 0;
      length_[k] = root ? 1 : 2;
    }
  }

  // Decodes codes until the end code, a clear code directly followed by the
  // end code ("Bad code"), or the end of the file. Anomalies that decoding
  // goes on after are recorded in diagnostic, the latest replacing the others.
  End Decode(CodeReader& codes, RowSink& rows, const char*& diagnostic) {
    Reset();
    int code = codes.Read(codeSize_);
    if (code < 0) return End::FileEnded;
    int oldCode = 0;
    // A stream that does not open with a clear code is read as if it did, so
    // that its first code adds no string to the table.
    if (code != clearCode_ && code != endCode_) {
      oldCode = StartString(code, rows);
      code = codes.Read(codeSize_);
    }
    while (code != endCode_) {
      if (rows.Stopped() != RowSink::Stop::None) return End::Stopped;
      if (code < 0) return End::FileEnded;
      if (code == clearCode_) {
        Reset();
        do {
          code = codes.Read(codeSize_);
          if (code < 0) return End::FileEnded;
        } while (code == clearCode_);
        if (code == endCode_) {
          diagnostic = "Bad code";
          return End::BadCode;
        }
        oldCode = StartString(code, rows);
      } else {
        const bool known = code < freeCode_;
        if (!known && code != freeCode_) diagnostic = "geBadCode";
        // A known code adds the old string plus its own first byte; the code
        // equal to the next free code stands for the old string plus the old
        // string's first byte, the very entry added here.
        if (freeCode_ <= MAXCODES) {
          Add(oldCode, known ? first_[code] : first_[oldCode]);
        }
        if (freeCode_ >= maxCode_) {
          if (codeSize_ < MaxCodeBits) {
            maxCode_ *= 2;
            ++codeSize_;
          } else {
            diagnostic = known ? "geBitSizeOverflow" : "geBitSizeOverFlow";
          }
        }
        Emit(code, rows);
        oldCode = code;
      }
      code = codes.Read(codeSize_);
    }
    return End::EndCode;
  }

 private:
  void Reset() {
    codeSize_ = minCodeSize_ + 1;
    freeCode_ = endCode_ + 1;
    maxCode_ = 1 << codeSize_;
  }

  // Assigns the next free code the string of prefix followed by byte.
  void Add(int prefix, std::uint8_t byte) {
    const int k = freeCode_++;
    const int prefixTail = (length_[prefix] - 1) % 8 + 1;
    if (prefixTail < 8) {
      tail_[k] = tail_[prefix] | std::uint64_t{byte} << (8 * prefixTail);
      head_[k] = head_[prefix];
    } else {
      tail_[k] = byte;
      head_[k] = static_cast<std::uint16_t>(prefix);
    }
    first_[k] = first_[prefix];
    length_[k] = static_cast<std::uint16_t>(std::min(length_[prefix] + 1, MaxStringLength));
  }

  // The first code after a clear code is a root; anything else is read as 0.
  int StartString(int code, RowSink& rows) {
    if (code >= freeCode_) code = 0;
    Emit(code, rows);
    return code;
  }

  // Writes the string of code: its tail first, which may spill up to seven
  // bytes past the string's end, then the whole groups before it.
  void Emit(int code, RowSink& rows) {
    if (rows.Complete()) return;
    const int length = length_[code];
    std::uint8_t* const start = rows.Space();
    std::uint8_t* out = start + ((length - 1) & ~7);
    std::memcpy(out, &tail_[code], 8);
    for (int group = head_[code]; out != start; group = head_[group]) {
      out -= 8;
      std::memcpy(out, &tail_[group], 8);
    }
    rows.Commit(length);
  }

  const int minCodeSize_;
  const int clearCode_;
  const int endCode_;
  int codeSize_ = 0;
  int freeCode_ = 0;
  int maxCode_ = 0;
  std::uint64_t tail_[MAXCODES + 1];
  std::uint16_t head_[MAXCODES + 1];
  std::uint16_t length_[MAXCODES + 1];
  std::uint8_t first_[MAXCODES + 1];
};

std::uint16_t Word(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

bool ReadColorTable(std::FILE* file, int entries, TColorTable& table) {
  std::uint8_t bytes[3 * 256];
  const std::size_t size = 3 * static_cast<std::size_t>(entries);
  if (std::fread(bytes, 1, size, file) != size) return false;
  for (int i = 0; i < entries; ++i) {
    table[i] = TColorItem{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  }
  return true;
}

// Passes over one extension block after its introducer: the label byte, then
// sub-blocks up to the empty one.
bool SkipExtension(std::FILE* file) {
  if (std::getc(file) == EOF) return false;
  std::uint8_t data[255];
  for (;;) {
    const int size = std::getc(file);
    if (size == EOF) return false;
    if (size == 0) return true;
    if (std::fread(data, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size)) {
      return false;
    }
  }
}

// Reads the image descriptor, passing over the extension blocks of a GIF89a
// file that may come before it.
bool ReadImageDescriptor(std::FILE* file, TImageDescriptor& image, std::string& problem) {
  int first;
  while ((first = std::getc(file)) == ExtensionIntroducer) {
    if (!SkipExtension(file)) {
      problem = "GIF file ends in an extension block";
      return false;
    }
  }
  std::uint8_t bytes[ImageDescriptorSize];
  bytes[0] = static_cast<std::uint8_t>(first);
  if (first == EOF || std::fread(bytes + 1, 1, ImageDescriptorSize - 1, file) != ImageDescriptorSize - 1) {
    problem = "GIF file ends in the image descriptor";
    return false;
  }
  image.Seperator = bytes[0];
  image.ImageLeftPos = Word(bytes + 1);
  image.ImageTopPos = Word(bytes + 3);
  image.ImageWidth = Word(bytes + 5);
  image.ImageHeight = Word(bytes + 7);
  image.PackedFields = bytes[9];
  return true;
}

}  // namespace

bool GetGIFData(std::FILE* F, const TLogicalScreenDescriptor& Screen, GifPicture& Picture,
                std::string& Problem, const kernels::RowProgress& Progress) {
  const char* diagnostic = nullptr;
  TColorTable globalTable{};
  TColorTable localTable{};
  const TColorTable* colors = nullptr;
  int entries = 0;
  const auto fail = [&](std::string why) {
    Picture.Pixels.Done();
    Picture.Diagnostic = diagnostic != nullptr ? diagnostic : "";
    Problem = std::move(why);
    return false;
  };

  if (Screen.PackedFields & LSDGLOBALCOLORTABLE) {
    entries = ColorTableEntries(Screen.PackedFields);
    if (!ReadColorTable(F, entries, globalTable)) return fail("GIF file ends in the global colour table");
    colors = &globalTable;
  } else {
    diagnostic = "no global color";
  }

  TImageDescriptor image;
  if (!ReadImageDescriptor(F, image, Problem)) return fail(Problem);
  if (image.Seperator != ImageSeperator) diagnostic = "Image preceded";

  if (image.PackedFields & IDLOCALCOLORTABLE) {
    entries = ColorTableEntries(image.PackedFields);
    if (!ReadColorTable(F, entries, localTable)) return fail("GIF file ends in the local colour table");
    colors = &localTable;
  }
  if (colors != nullptr) {
    std::copy_n(colors->begin(), entries, Picture.Colors.begin());
    Picture.ColorCount = entries;
  }

  // The screen's matrix, unless it waits for an eighth of it to be filled.
  const std::uint64_t screenBytes = std::uint64_t{Picture.Width} * Picture.Height;
  const auto finish = [&] {
    if (!Picture.Pixels.HasBlock()) {
      return fail("The GIF file's data fills less than an eighth of its " + std::to_string(Picture.Width) +
                  " x " + std::to_string(Picture.Height) + " screen: it is not opened, to spare the " +
                  std::to_string(screenBytes >> 20) + " MB the rest would take");
    }
    Picture.Diagnostic = diagnostic != nullptr ? diagnostic : "";
    return true;
  };
  if (image.ImageWidth == 0 || image.ImageHeight == 0) {
    diagnostic = "empty image";
    return finish();
  }
  if (image.ImageWidth > Picture.Width || image.ImageHeight > Picture.Height) {
    diagnostic = "image clipped to the screen";
  }

  const int minCodeSize = std::getc(F);
  if (minCodeSize == EOF) return fail("GIF file ends before the image data");
  // Codes of a larger minimum size would not fit the 12-bit table.
  if (minCodeSize > MaxCodeBits - 1) return fail("GIF code size above 11");
  if (minCodeSize < 2 || minCodeSize > 9) diagnostic = "bad code size";

  SubBlockReader blocks(F);
  CodeReader codes(blocks, diagnostic);
  RowSink rows(Picture.Pixels, Picture.Width, Picture.Height, image.ImageWidth, image.ImageHeight,
               (image.PackedFields & IDINTERLACED) != 0, (screenBytes + 7) / 8, Progress);
  LzwDecoder decoder(minCodeSize);
  const LzwDecoder::End end = decoder.Decode(codes, rows, diagnostic);
  switch (rows.Stopped()) {
    case RowSink::Stop::Cancelled:
      Picture.Cancelled = true;
      return fail("");
    case RowSink::Stop::NoMemory:
      Picture.OutputLines.push_back("init not successful");
      return fail("Not enough memory for the GIF image");
    case RowSink::Stop::None:
      break;
  }
  // A file that ends early keeps the rows it gave, and says so.
  if (end == LzwDecoder::End::FileEnded && !rows.Complete())
    Picture.Warning = "The GIF file ends before all its pixels: the rest are left at 0";
  return finish();
}

bool ReadGIF(std::FILE* F, GifPicture& Picture, std::string& Problem, const kernels::RowProgress& Progress) {
  std::uint8_t bytes[LogicalScreenDescriptorSize];
  if (std::fread(bytes, 1, sizeof bytes, F) != sizeof bytes) {
    Problem = "GIF file ends in the screen descriptor";
    return false;
  }
  TLogicalScreenDescriptor screen;
  screen.ScreenWidth = Word(bytes);
  screen.ScreenHeight = Word(bytes + 2);
  screen.PackedFields = bytes[4];
  screen.BackgroundColorIndex = bytes[5];
  screen.AspectRatio = bytes[6];
  if (screen.ScreenWidth == 0 || screen.ScreenHeight == 0) {
    Problem = "GIF screen width or height is 0";
    return false;
  }
  // An 8-bit DIB row is padded to a multiple of 4 bytes; the padded width must
  // still fit the 16-bit width of the bitmap.
  const auto rowBytes = static_cast<std::int32_t>(DibRowBytes(screen.ScreenWidth, 8));
  if (rowBytes > 0xFFFF) {
    Problem = "GIF screen too wide";
    return false;
  }
  Picture.Width = static_cast<std::uint16_t>(rowBytes);
  Picture.Height = screen.ScreenHeight;
  const std::uint64_t screenBytes = static_cast<std::uint64_t>(rowBytes) * screen.ScreenHeight;
  if (screenBytes > GlobalCompact(screenBytes) ||
      (screenBytes <= kLargePictureBytes && !Picture.Pixels.Init(rowBytes, screen.ScreenHeight))) {
    Picture.Pixels.Done();
    Picture.OutputLines.push_back("init not successful");
    Problem = "Not enough memory for the GIF image";
    return false;
  }
  return GetGIFData(F, screen, Picture, Problem, Progress);
}
