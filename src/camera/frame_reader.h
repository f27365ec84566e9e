#pragma once
// What a camera hands over: frames in the camera's own format, one at a time,
// each waited for no longer than the caller says.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The formats a frame comes in.
enum class TCameraFormat {
  YUYV,   // 4:2:2, two bytes a pixel: Y0 U Y1 V; the luma is every other byte
  MJPEG,  // each frame a JPEG of its own
};

struct TCameraFrame {
  TCameraFormat Format = TCameraFormat::YUYV;
  // The size the camera agreed to (a JPEG frame carries its own).
  int Width = 0, Height = 0;
  // YUYV: the bytes from one row's start to the next's.
  std::size_t RowBytes = 0;
  // The bytes the camera filled; valid until the reader's next call.
  std::span<const std::uint8_t> Bytes;
};

enum class TFrameWait {
  Frame,   // a frame came
  None,    // none within the time given: the camera is slow, not gone
  Failed,  // the camera is gone or refuses to go on
};

class TFrameReader {
 public:
  virtual ~TFrameReader() = default;
  // What the camera is, for the status line: its name, path, size and format.
  virtual std::string Name() const = 0;
  // The newest frame the camera has (older ones are dropped), waiting up to
  // `wait` when it has none; Failed puts the reason in `problem`.
  virtual TFrameWait Next(std::chrono::milliseconds wait, TCameraFrame& frame, std::string& problem) = 0;
};
