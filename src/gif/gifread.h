#pragma once
// Reading the first image of a GIF file into an 8-bit bottom-up pixel matrix.
#include <cstdio>
#include <string>
#include <vector>

#include "gif/gifformat.h"
#include "kernels/progress.h"
#include "matrix/bigmatri.h"

// What the image window needs to show a GIF file as an 8-bit, 256-colour DIB.
struct GifPicture {
  // The screen width rounded up to a multiple of 4 (the DIB's width and the
  // matrix columns) and the screen height (the matrix rows).
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  // Width x Height bytes, rows bottom-up as in a DIB: image row 0 lands in
  // matrix row ImageHeight - 1. What the image does not cover stays 0.
  LargeByteMatrix Pixels;
  // The local colour table when the image has one, else the global one; the
  // first ColorCount entries come from the file, the others are black.
  TColorTable Colors{};
  int ColorCount = 0;
  // The last anomaly the decoder met and went on after ("geBadCode",
  // "emptyblock", ...); empty when there was none.
  std::string Diagnostic;
  // Set when the picture was read but the file ended before all its pixels.
  std::string Warning;
  // Lines for the run time's text output window ("init not successful").
  std::vector<std::string> OutputLines;
  // The progress callback asked to stop: nothing was read, no reason given.
  bool Cancelled = false;
};

// A screen of more than kLargePictureBytes is allocated only once the file's
// data has filled an eighth of it: until then the decoded rows wait in memory
// of their own, which grows with the data, not with the header. A file whose
// data ends before that is refused.

// Reads a GIF file from F, positioned just after its 6-byte header (the
// file-open path has already read "GIF" and the version). Answers false with a
// short reason in Problem when the file cannot give a picture: it ends before
// the image is complete, its sizes are unusable, its data fills too little of
// a large screen (above), or the matrix cannot be had. Progress, when given,
// is called before each image row is stored with the number of rows stored so
// far (Width and Height are set by then); its false stops the reading: the
// answer is false with Cancelled set. A false answer leaves no matrix.
bool ReadGIF(std::FILE* F, GifPicture& Picture, std::string& Problem,
             const kernels::RowProgress& Progress = {});

// The decoder behind ReadGIF: reads the colour tables, the image descriptor and
// the image data that follow the logical screen descriptor Screen, into
// Picture, whose Width x Height matrix is already allocated, or is allocated
// here once the data has filled an eighth of it (a large screen, above).
bool GetGIFData(std::FILE* F, const TLogicalScreenDescriptor& Screen, GifPicture& Picture,
                std::string& Problem, const kernels::RowProgress& Progress = {});
