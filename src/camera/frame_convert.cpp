/*
 * Turns a camera frame into the grey picture the grabber shows. ConvertFrame checks a YUYV frame's
 * claimed size against its bytes, or decodes a JPEG into the scratch image, and both ways end in
 * FitLuma. That asks FitIntoVideo for the target rectangle, lets Spans divide the source columns
 * and rows among its pixels, and averages each block. FitLuma itself checks no buffer length, so
 * the checks must come before it.
 */
#include "camera/frame_convert.h"

#include <algorithm>
#include <array>

namespace {
constexpr int kColumns = TVideoSource::kColumns, kLines = TVideoSource::kLines;

// The source samples each of `out` output pixels covers along one side of
// `in` samples: first index and count.
struct TSpan {
  int First, Count;
};
// Shrinking 640 samples to 256 pixels, pixel 0 gets samples 0-1 and pixel 1 samples 2-4, with no
// gap or overlap. When enlarging, first and end can coincide; the count of 1 then repeats a sample
// and keeps the later division from being by zero.
void Spans(int in, int out, TSpan* spans) {
  for (int i = 0; i < out; ++i) {
    const int first = static_cast<int>(std::int64_t{i} * in / out);
    const int end = static_cast<int>(std::int64_t{i + 1} * in / out);
    spans[i] = {first, std::max(1, end - first)};
  }
}
}  // namespace

// 640 x 480 takes the full width: the height is (480 * 256 + 320) / 640 = 192, and Top is (255 -
// 192) / 2 = 31. An empty source gives an all-zero rectangle.
TFittedRect FitIntoVideo(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  int w = kColumns, h = kLines;
  // Wider than the video frame (in proportion): full width; else full height.
  if (std::int64_t{width} * kLines >= std::int64_t{height} * kColumns)
    h = static_cast<int>((std::int64_t{height} * kColumns + width / 2) / width);
  else
    w = static_cast<int>((std::int64_t{width} * kLines + height / 2) / height);
  // A very flat picture would round to nothing: 4096 x 1 gives a height of 0, raised here to 1.
  w = std::clamp(w, 1, kColumns);
  h = std::clamp(h, 1, kLines);
  return {(kColumns - w) / 2, (kLines - h) / 2, w, h};
}

void FitLuma(const std::uint8_t* first, std::size_t step, std::size_t rowBytes, int width, int height,
             TVideoSource::Picture picture) {
  std::fill(picture.begin(), picture.end(), std::uint8_t{0});
  const TFittedRect fit = FitIntoVideo(width, height);
  if (fit.Width == 0) return;
  std::array<TSpan, kColumns> columns;
  std::array<TSpan, kLines> rows;
  Spans(width, fit.Width, columns.data());
  Spans(height, fit.Height, rows.data());
  std::array<std::uint32_t, kColumns> sums;
  for (int v = 0; v < fit.Height; ++v) {
    // One running sum per output column, so the source rows are read in memory order.
    sums.fill(0);
    for (int y = rows[v].First; y < rows[v].First + rows[v].Count; ++y) {
      const std::uint8_t* row = first + static_cast<std::size_t>(y) * rowBytes;
      for (int u = 0; u < fit.Width; ++u) {
        const std::uint8_t* sample = row + static_cast<std::size_t>(columns[u].First) * step;
        std::uint32_t sum = 0;
        for (int k = 0; k < columns[u].Count; ++k, sample += step) sum += *sample;
        sums[u] += sum;
      }
    }
    std::uint8_t* out = picture.data() + static_cast<std::size_t>(fit.Top + v) * kColumns + fit.Left;
    for (int u = 0; u < fit.Width; ++u) {
      const std::uint32_t n = static_cast<std::uint32_t>(columns[u].Count * rows[v].Count);
      // Adding n / 2 rounds to nearest: six samples that sum to 100 give 103 / 6 = 17.
      out[u] = static_cast<std::uint8_t>((sums[u] + n / 2) / n);
    }
  }
}

bool ConvertFrame(const TCameraFrame& frame, TGreyImage& scratch, TVideoSource::Picture picture,
                  std::string& problem) {
  switch (frame.Format) {
    case TCameraFormat::YUYV: {
      const auto width = static_cast<std::size_t>(std::max(frame.Width, 0));
      const auto height = static_cast<std::size_t>(std::max(frame.Height, 0));
      if (width == 0 || height == 0 || width > kMostFrameSide || height > kMostFrameSide ||
          frame.RowBytes < 2 * width) {
        problem = "the camera gives a " + std::to_string(frame.Width) + " x " + std::to_string(frame.Height) +
                  " frame with rows of " + std::to_string(frame.RowBytes) + " bytes";
        return false;
      }
      // The last row needs only its pixels, not its padding: 640 x 480 with rows of 1344 bytes
      // needs 479 * 1344 + 1280 = 645056.
      const std::size_t needed = (height - 1) * frame.RowBytes + 2 * width;
      if (frame.Bytes.size() < needed) {
        problem = "a frame holds " + std::to_string(frame.Bytes.size()) + " bytes; its size needs " +
                  std::to_string(needed);
        return false;
      }
      FitLuma(frame.Bytes.data(), 2, frame.RowBytes, frame.Width, frame.Height, picture);
      return true;
    }
    case TCameraFormat::MJPEG:
      if (!DecodeJPEGLuma(frame.Bytes, kColumns, kLines, scratch, problem)) return false;
      // The size comes from the decoded image, not from the frame's Width and Height.
      FitLuma(scratch.Pixels.data(), 1, static_cast<std::size_t>(scratch.Width), scratch.Width, scratch.Height,
              picture);
      return true;
  }
  problem = "the camera gives frames of an unknown format";
  return false;
}
