/*
 * Reads and writes picture files through one table of formats. ReadPicture rules out what cannot
 * be read, picks the format by the file's first bytes and calls its reader; FormatForSaving picks
 * by the file name instead, with GIF when the ending is unknown. The BMP and GIF functions convert
 * between TPicture and their codec's own data, while PNG, JPEG and TIFF share ReadWith and
 * WriteWith. The JPEG quality is one setting for the whole program, read when a JPEG is written.
 */
#include "formats/formats.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bmp/bmpfile.h"
#include "gif/gifread.h"
#include "gif/gifwrite.h"
#include "jpeg/jpegfile.h"
#include "platform/safe_file.h"
#include "png/pngfile.h"
#include "tiff/tifffile.h"

namespace {

// The unique_ptr calls this only for a pointer that is not null, so a failed fopen needs no
// special care.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The file could not be opened, and why ("Permission denied").
std::string CannotOpen(const std::string& path) {
  // Uses errno, so it belongs directly after the fopen that failed.
  return "Cannot open " + path + ": " + std::strerror(errno);
}

// Sets only the message; the outcome stays at the value a fresh TReadResult has.
TReadResult Failed(std::string message) {
  TReadResult result;
  result.Message = std::move(message);
  return result;
}

// Carries no message, so a caller tells it from a failure by the outcome.
TReadResult Cancelled() {
  TReadResult result;
  result.Result = TReadResult::Outcome::Cancelled;
  return result;
}

// ---------------------------------------------------------------------------
// BMP.

constexpr char kBmpCannotLoad[] = "Unable to create Windows 3.0 bitmap from file";

// Any file that no other format takes goes to the BMP reader, which says so
// when it is no bitmap.
bool SniffBmp(std::span<const std::uint8_t>) { return true; }

TReadResult ReadBmp(const std::string& path, const TReadProgress& progress) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return Failed(CannotOpen(path));
  BmpPicture read;
  std::string problem;
  // The lambda holds `read` by reference because the height and image size are known only once the
  // reader has taken in the header. Without a progress function the answer is always to go on.
  const kernels::RowProgress rows = [&](std::int32_t row) {
    return !progress || progress(row, read.Height, read.Info.bmiHeader.biSizeImage);
  };
  switch (ReadBMP(file.get(), read, problem, rows)) {
    case BmpRead::Cancelled:
      return Cancelled();
    case BmpRead::NotABitmap:
      return Failed("No a windows 3.0 bitmap file");
    case BmpRead::Failed:
      return Failed(std::string(kBmpCannotLoad).append(" ").append(path).append("\n").append(problem));
    case BmpRead::Done:
      break;
  }
  TReadResult result;
  result.Result = TReadResult::Outcome::Done;
  TPicture& picture = result.Picture;
  picture.Info = std::move(read.Info);
  // A 24-bit picture is drawn from its own colours; the grey ramp is what
  // the display realizes meanwhile.
  if (read.FileBitCount <= 8) picture.DisplayFromTable(1 << read.FileBitCount);
  else picture.DisplayGreyRamp();
  picture.Pixels = std::move(read.Pixels);
  picture.Width = read.Width;
  picture.Height = read.Height;
  // A warning does not spoil the read: the outcome is still Done, so a message alone is no sign of
  // failure.
  if (!read.Warning.empty()) result.Message = path + "\n" + read.Warning;
  return result;
}

TWriteResult WriteBmp(const std::string& path, const TPicture& picture) {
  // The lock must outlive the write below, which uses the raw pixel address.
  MatrixLock lock(picture.Pixels);
  if (!lock) return {false, "Unable to write " + path + ": the picture's pixels cannot be read"};
  // Whatever the header says, nothing is written from beyond the pixel store.
  std::string problem;
  if (WriteBMPFile(path, picture.Info, picture.Pixels.ArrayAddr, picture.Pixels.ByteSize(), problem))
    return {true, {}};
  return {false, problem};
}

// ---------------------------------------------------------------------------
// GIF.

constexpr long kGifHeaderSize = 6;
constexpr char kGifCannotLoad[] = "Unable to load GIF from file";

// The length is tested first, as a short file gives fewer bytes than the comparison needs.
bool SniffGif(std::span<const std::uint8_t> start) {
  return start.size() >= 3 && std::memcmp(start.data(), "GIF", 3) == 0;
}

TReadResult ReadGif(const std::string& path, const TReadProgress& progress) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return Failed(CannotOpen(path));
  GifPicture read;
  std::string problem;
  const kernels::RowProgress rows = [&](std::int32_t row) {
    // The total is worked out in 64 bits, so two large sides cannot overflow it.
    return !progress || progress(row, read.Height, std::uint64_t{read.Width} * read.Height);
  };
  // The reader starts behind the six-byte signature and version. When the seek fails it is not
  // called at all, and `problem` stays empty.
  const bool done = std::fseek(file.get(), kGifHeaderSize, SEEK_SET) == 0 && ReadGIF(file.get(), read, problem, rows);
  // Cancelling is tested first, so a read the user stopped is not reported as a failure.
  TReadResult result = read.Cancelled ? Cancelled() : done ? TReadResult{} : Failed(kGifCannotLoad + ("\n" + problem));
  // Handed over before the early return, so the lines gathered up to a failure or a cancel reach
  // the caller too.
  result.OutputLines = std::move(read.OutputLines);
  if (read.Cancelled || !done) return result;

  // An 8-bit, 256-colour DIB whose width is the screen width padded to 4.
  result.Result = TReadResult::Outcome::Done;
  TPicture& picture = result.Picture;
  BITMAPINFOHEADER& header = picture.Info.bmiHeader;
  header.biWidth = read.Width;
  header.biHeight = read.Height;
  header.biBitCount = 8;
  header.biSizeImage = static_cast<std::uint32_t>(read.Width) * read.Height;
  header.biClrImportant = 256;
  // The table has all 256 entries, so every possible byte in the pixels has a colour.
  picture.Info.bmiColors.assign(256, RGBQUAD{});
  for (int i = 0; i < 256; ++i) {
    const TColorItem& c = read.Colors[i];
    // RGBQUAD keeps blue first and red third, the reverse of the usual order; WriteGif turns it
    // back.
    picture.Info.bmiColors[i] = {c.Blue, c.Green, c.Red, 0};
  }
  picture.DisplayFromTable(256);
  picture.Pixels = std::move(read.Pixels);
  picture.Width = read.Width;
  picture.Height = read.Height;
  result.Message = std::move(read.Warning);
  return result;
}

// One palette index per pixel from rows of 1 or 4 bits per pixel (the first
// pixel in the high bits of its byte), bottom row first as stored.
bool UnpackIndices(const LargeByteMatrix& packed, unsigned bitCount, std::uint16_t width, std::uint16_t height,
                   LargeByteMatrix& indices) {
  MatrixLock source(packed);
  const std::uint64_t rowBytes = DibRowBytes(width, bitCount);
  // The store must hold every row the size calls for before one is read; the target is allocated
  // last, once the source is known to be good.
  if (!source || packed.ByteSize() < rowBytes * height || !indices.Init(width, height)) return false;
  MatrixLock lock(indices);
  if (!lock) return false;
  // At 4 bits a byte holds 2 pixels and the mask is 15; at 1 bit it holds 8 and the mask is 1.
  const unsigned perByte = 8 / bitCount, mask = (1u << bitCount) - 1;
  for (std::int32_t r = 0; r < height; ++r) {
    const std::uint8_t* row = packed.ArrayAddr + r * rowBytes;
    std::uint8_t* out = indices.RowPtr(r);
    for (std::int32_t c = 0; c < width; ++c) {
      // For 4 bits, column 0 gets shift 4 and column 1 shift 0, so the byte 0xA3 gives the indices
      // 10 and 3. For 1 bit the shifts run from 7 down to 0.
      const unsigned shift = 8 - bitCount * (c % perByte + 1);
      out[c] = static_cast<std::uint8_t>((row[c / perByte] >> shift) & mask);
    }
  }
  return true;
}

// GIF holds one palette index per pixel: pictures of 1 and 4 bits per pixel
// (the 16-level dither among them) are unpacked first.
TWriteResult WriteGif(const std::string& path, const TPicture& picture) {
  // Three ways from here: above 8 bits is refused, 8 bits goes straight to the writer, and 1 or 4
  // bits is unpacked first. Any other depth writes nothing and gets the general message at the
  // end.
  const unsigned bitCount = picture.BitCount();
  if (bitCount > 8)
    return {false, "A 24-bit image cannot be saved as GIF, which holds at most 256 colours: save it as .bmp, or "
                   "split it into planes first"};
  std::vector<TColorItem> palette(picture.Info.bmiColors.size());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const RGBQUAD& q = picture.Info.bmiColors[i];
    palette[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
  }
  std::string problem;
  bool written = false;
  if (bitCount == 8) {
    written = WriteGIFFile(path, picture.Pixels, picture.Width, picture.Height, palette, problem);
  } else if (bitCount == 1 || bitCount == 4) {
    // The size in pixels is taken from the header here, since the packed store has several pixels
    // to a byte.
    const auto width = static_cast<std::uint16_t>(picture.Info.bmiHeader.biWidth);
    const auto height = static_cast<std::uint16_t>(picture.Info.bmiHeader.biHeight);
    LargeByteMatrix indices;
    // The && skips the writer when unpacking fails. UnpackIndices gives no reason of its own, so
    // `problem` is then empty and the text below fills it.
    written = UnpackIndices(picture.Pixels, bitCount, width, height, indices) &&
              WriteGIFFile(path, indices, width, height, palette, problem);
  }
  if (written) return {true, {}};
  if (problem.empty()) problem = "Unable to write " + path + ": the picture's pixels cannot be read";
  return {false, problem};
}

// ---------------------------------------------------------------------------
// PNG, JPEG and TIFF, each read and written by its library behind a codec of
// our own. Their messages name the file.

using CodecReader = ImageRead (*)(std::FILE*, TPicture&, std::string&, std::string&, const kernels::RowProgress&);

// The codec fills the picture inside `result` directly. On a failure or a cancel that result is
// dropped and a new one returned, so a half-read picture does not get out.
TReadResult ReadWith(CodecReader read, const char* cannotLoad, const std::string& path,
                     const TReadProgress& progress) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return Failed(CannotOpen(path));
  TReadResult result;
  TPicture& picture = result.Picture;
  std::string problem, warning;
  const kernels::RowProgress rows = [&](std::int32_t row) {
    return !progress || progress(row, picture.Height, picture.Info.bmiHeader.biSizeImage);
  };
  switch (read(file.get(), picture, problem, warning, rows)) {
    case ImageRead::Cancelled:
      return Cancelled();
    case ImageRead::Failed:
      return Failed(std::string(cannotLoad) + " " + path + "\n" + problem);
    case ImageRead::Done:
      break;
  }
  result.Result = TReadResult::Outcome::Done;
  if (!warning.empty()) result.Message = path + "\n" + warning;
  return result;
}

// The one place where the new formats' files are opened for writing: the
// codecs write through the stream of a safe file, which replaces the target
// only once it is whole.
TWriteResult WriteWith(const std::string& path, const std::function<bool(std::FILE*, std::string&)>& write) {
  // Two texts, since a write can fail in two places: `problem` is for the safe file,
  // `codecProblem` for the codec that fills it. The first takes precedence when both are set.
  std::string problem, codecProblem;
  if (WriteFileSafely(path, [&](std::FILE* f) { return write(f, codecProblem); }, problem)) return {true, {}};
  // A failed write says why itself; a picture the codec refused says it here.
  if (problem.empty()) problem = "Unable to write " + path + (codecProblem.empty() ? "" : ": " + codecProblem);
  return {false, problem};
}

// Each text serves twice: in its reader's failure message and as the format's entry in kFormats.
constexpr char kPngCannotLoad[] = "Unable to load PNG from file";
constexpr char kJpegCannotLoad[] = "Unable to load JPEG from file";
constexpr char kTiffCannotLoad[] = "Unable to load TIFF from file";

// Shared by all JPEG writes. SetJpegQuality is the one place that changes it, and it keeps the
// value within 1 to 100.
int jpegQuality = kDefaultJpegQuality;

TReadResult ReadPng(const std::string& path, const TReadProgress& progress) {
  return ReadWith(ReadPNG, kPngCannotLoad, path, progress);
}
TReadResult ReadJpeg(const std::string& path, const TReadProgress& progress) {
  return ReadWith(ReadJPEG, kJpegCannotLoad, path, progress);
}
TReadResult ReadTiff(const std::string& path, const TReadProgress& progress) {
  return ReadWith(ReadTIFF, kTiffCannotLoad, path, progress);
}

TWriteResult WritePng(const std::string& path, const TPicture& picture) {
  return WriteWith(path, [&](std::FILE* f, std::string& problem) { return WritePNG(f, picture, problem); });
}
TWriteResult WriteJpeg(const std::string& path, const TPicture& picture) {
  // The quality is read when the codec runs, so a change applies from the next file written.
  return WriteWith(path, [&](std::FILE* f, std::string& problem) { return WriteJPEG(f, picture, jpegQuality, problem); });
}
TWriteResult WriteTiff(const std::string& path, const TPicture& picture) {
  return WriteWith(path, [&](std::FILE* f, std::string& problem) { return WriteTIFF(f, picture, problem); });
}

// The order matters: FormatOfFile takes the first format whose sniff agrees, and SniffBmp agrees
// to everything, so BMP must stay last. A new format goes above it. The file filters are listed in
// the same order.
const TFileFormat kFormats[] = {
    {"GIF", {"*.gif"}, kGifCannotLoad, SniffGif, ReadGif, WriteGif},
    {"PNG", {"*.png"}, kPngCannotLoad, IsPNG, ReadPng, WritePng},
    {"JPEG", {"*.jpg", "*.jpeg"}, kJpegCannotLoad, IsJPEG, ReadJpeg, WriteJpeg},
    {"TIFF", {"*.tif", "*.tiff"}, kTiffCannotLoad, IsTIFF, ReadTiff, WriteTiff},
    {"BMP", {"*.bmp"}, kBmpCannotLoad, SniffBmp, ReadBmp, WriteBmp},
};

// The result of the search is used unchecked, so the name must be one from the table, in the same
// case.
const TFileFormat& Named(const char* name) {
  return *std::find_if(std::begin(kFormats), std::end(kFormats),
                       [&](const TFileFormat& f) { return std::strcmp(f.Name, name) == 0; });
}

std::string Lower(std::string text) {
  // Goes through unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 may have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The first bytes a sniff looks at.
constexpr std::size_t kSniffBytes = 16;

// Why the file cannot be read as a picture before any format looks at it: a
// folder, a file that cannot be opened, an empty one. Empty when it can.
std::string WhyUnreadable(const std::string& path) {
  std::error_code ec;
  // Tested before the opening, since on Linux a folder can be opened for reading and would fail
  // only later. With the error code a missing path does not throw; it falls through to fopen,
  // which gives the reason.
  if (std::filesystem::is_directory(path, ec)) return path + " is a folder, not an image file";
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return CannotOpen(path);
  // Needed because SniffBmp accepts even no bytes, so an empty file would otherwise be reported as
  // a bad bitmap.
  if (std::fgetc(file.get()) == EOF) return "The file " + path + " is empty";
  return {};
}

}  // namespace

std::span<const TFileFormat> FileFormats() { return kFormats; }

const TFileFormat* FormatOfFile(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  std::uint8_t start[kSniffBytes];
  // A file shorter than 16 bytes is no error; the sniffs are given only the `n` bytes that were
  // read.
  const std::size_t n = std::fread(start, 1, sizeof start, file.get());
  for (const TFileFormat& format : kFormats)
    if (format.Sniff({start, n})) return &format;
  return nullptr;
}

TReadResult ReadPicture(const std::string& path, const TReadProgress& progress) {
  // The file is opened anew for this test, for the sniffing and for the reading, so each starts at
  // its beginning.
  if (std::string why = WhyUnreadable(path); !why.empty()) return Failed(why);
  const TFileFormat* format = FormatOfFile(path);
  // As BMP takes any content, no format means the file could not be opened this time, though it
  // could a moment ago.
  if (!format) return Failed(CannotOpen(path));
  TReadResult result = format->Read(path, progress);
  // Set for failed and cancelled reads as well, so the caller can tell which format was tried.
  result.Format = format;
  return result;
}

const TFileFormat& FormatForSaving(const std::string& path) {
  // The text after the last "." of the file name itself.
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    // Built to match the table's patterns: "Photo.JPG" becomes "*.jpg" and finds JPEG. A name
    // ending in a bare dot gives "*.", which matches nothing.
    std::string pattern = "*";
    pattern += Lower(name.substr(dot));
    for (const TFileFormat& format : kFormats)
      if (std::find(format.Patterns.begin(), format.Patterns.end(), pattern) != format.Patterns.end()) return format;
  }
  return Named("GIF");
}

std::vector<std::string> ImageFileFilters() {
  std::string all;
  // The first place is kept free for the filter of all images, whose text is complete only after
  // the loop.
  std::vector<std::string> filters(1);
  for (const TFileFormat& format : kFormats) {
    std::string patterns;
    for (const std::string& pattern : format.Patterns) patterns += (patterns.empty() ? "" : " ") + pattern;
    all += (all.empty() ? "" : " ") + patterns;
    // Gives for example "JPEG (*.jpg *.jpeg)", the patterns parted by single spaces.
    filters.push_back(std::string(format.Name) + " (" + patterns + ")");
  }
  filters[0] = "All images (" + all + ")";
  return filters;
}

// Values outside the range are moved to its nearer end: 0 becomes 1 and 250 becomes 100.
void SetJpegQuality(int quality) { jpegQuality = std::clamp(quality, 1, 100); }
int JpegQuality() { return jpegQuality; }
