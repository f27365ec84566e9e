#pragma once
// The file formats the program reads and writes, as rows of one table. Each
// row tells its files by their first bytes, reads a file into a picture and
// writes a picture into a file. The image window, the file dialogs and the
// driver ask the table; adding a format is a codec folder and one row here.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "matrix/picture.h"

// How a long read shows its progress and hears a cancel: told before each
// row of a picture of `rows` rows and `bytes` bytes is read; false asks the
// reading to stop.
using TReadProgress = std::function<bool(std::int32_t row, std::int32_t rows, std::uint64_t bytes)>;

struct TFileFormat;

// What reading a file gave.
struct TReadResult {
  enum class Outcome { Done, Failed, Cancelled };
  Outcome Result = Outcome::Failed;
  // The row that read (or tried to read) the file.
  const TFileFormat* Format = nullptr;
  // Done: the whole picture (pixels a short file lacks are 0).
  TPicture Picture;
  // Failed: what to tell the user. Done: a warning that the picture is
  // incomplete, or nothing.
  std::string Message;
  // Lines for the program's text output window.
  std::vector<std::string> OutputLines;
};

// What writing a file gave: nothing, or what to tell the user ("Unable to
// write PATH: REASON" when the file could not be written; whatever was at
// PATH is then as it was: every row writes through platform/safe_file.h).
struct TWriteResult {
  bool Written = false;
  std::string Message;
};

struct TFileFormat {
  // The name the user knows it by, and its file name patterns ("*.bmp").
  const char* Name;
  std::vector<std::string> Patterns;
  // The first words of the message when a file of this format cannot be
  // made into a picture ("Unable to load GIF from file").
  const char* CannotLoad;
  // Whether the file's first bytes are this format's.
  bool (*Sniff)(std::span<const std::uint8_t> start);
  TReadResult (*Read)(const std::string& path, const TReadProgress& progress);
  TWriteResult (*Write)(const std::string& path, const TPicture& picture);
};

// Every format, in the order their sniffs are asked.
std::span<const TFileFormat> FileFormats();
// The format whose sniff takes the first bytes of the file at `path`: the
// first that does, the BMP reader last of all (it tells a file that is no
// bitmap). Nothing when the file cannot be opened or read.
const TFileFormat* FormatOfFile(const std::string& path);
// Reads the file at `path` with the format its content names. Failed with a
// message when the file cannot be opened.
TReadResult ReadPicture(const std::string& path, const TReadProgress& progress = {});
// The format a picture saved under `path` is written in: the one whose
// pattern the name's extension matches, whatever its case (.png, .jpg and
// .jpeg, .tif and .tiff, .bmp, .gif); GIF for any other.
const TFileFormat& FormatForSaving(const std::string& path);
// The file dialog's filters: "All images (*.gif *.png ...)" first, then one
// per format ("JPEG (*.jpg *.jpeg)"), in the table's order.
std::vector<std::string> ImageFileFilters();

// The quality (1 to 100) JPEG files are written with; 90 until set. The
// settings file lies above this layer: the image window sets it from there
// before each save.
void SetJpegQuality(int quality);
int JpegQuality();
