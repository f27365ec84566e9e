#pragma once
// Reading the first image of a GIF file into an 8-bit bottom-up pixel matrix.
#include <cstdio>
#include <string>
#include <vector>

#include "gif/gifformat.h"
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
  // Lines for the run time's text output window ("init not successful").
  std::vector<std::string> OutputLines;
};

// Reads a GIF file from F, positioned just after its 6-byte header (the
// file-open path has already read "GIF" and the version). Answers false with a
// short reason in Problem when the file cannot give a picture: it ends before
// the image is complete, its sizes are unusable, or the matrix cannot be had.
bool ReadGIF(std::FILE* F, GifPicture& Picture, std::string& Problem);

// The decoder behind ReadGIF: reads the colour tables, the image descriptor and
// the image data that follow the logical screen descriptor Screen, into
// Picture, whose Pixels are already allocated.
bool GetGIFData(std::FILE* F, const TLogicalScreenDescriptor& Screen, GifPicture& Picture,
                std::string& Problem);
