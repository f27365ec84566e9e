#pragma once
// A camera frame as the frame grabber's video input sees it: the luma,
// shrunk (or enlarged) to fit 256 x 255 keeping its aspect, centred, black
// around it.
#include <cstdint>
#include <string>

#include "camera/frame_reader.h"
#include "jpeg/jpegfile.h"
#include "platform/simgrabber.h"

// Where a picture of `width` x `height` lands in the video frame.
struct TFittedRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TFittedRect&) const = default;
};
TFittedRect FitIntoVideo(int width, int height);

// Fills `picture` from the grey samples at `first`, `step` bytes apart along
// a row and `rowBytes` apart down the columns, `width` x `height` of them.
// Each pixel of the fitted rectangle is the rounded mean of the samples it
// covers: source columns floor(u * width / w) up to floor((u + 1) * width /
// w), at least one, and the same for the rows.
void FitLuma(const std::uint8_t* first, std::size_t step, std::size_t rowBytes, int width, int height,
             TVideoSource::Picture picture);

// Turns a camera frame into the video picture; `scratch` holds a JPEG
// frame's decoded luma between calls. False, with the reason in `problem`
// and `picture` untouched, when the frame's bytes do not hold what it claims
// (too few for its size and row length) or its JPEG cannot be decoded.
bool ConvertFrame(const TCameraFrame& frame, TGreyImage& scratch, TVideoSource::Picture picture,
                  std::string& problem);
