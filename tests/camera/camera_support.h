#pragma once
// Recorded camera frames made on the spot, and a camera that plays them back.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "camera/frame_reader.h"
#include "jpeg/jpegfile.h"

// A YUYV frame whose luma at (x, y) is luma(x, y) and whose chroma bytes are
// noise, rows `rowBytes` apart (the padding 0xEE).
inline TCameraFrame YuyvFrame(int width, int height, std::size_t rowBytes,
                              const std::function<std::uint8_t(int, int)>& luma, std::vector<std::uint8_t>& bytes) {
  bytes.assign(rowBytes * static_cast<std::size_t>(height), 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * rowBytes + 2 * static_cast<std::size_t>(x);
      p[0] = luma(x, y);
      p[1] = static_cast<std::uint8_t>(x * 7 + y * 13);
    }
  return {TCameraFormat::YUYV, width, height, rowBytes, bytes};
}

// A colour JPEG (YCbCr, as cameras send) of the grey picture luma(x, y),
// its Huffman tables taken out as a camera leaves them out.
inline std::vector<std::uint8_t> CameraJpeg(int width, int height, const std::function<std::uint8_t(int, int)>& luma,
                                            int quality = 95) {
  TPicture picture;
  picture.Describe(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 24, {});
  picture.Pixels.Init(static_cast<std::int32_t>(DibRowBytes(static_cast<std::uint16_t>(width), 24)), height);
  {
    MatrixLock lock(picture.Pixels);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = picture.Pixels.RowPtr(height - 1 - y);  // bottom-up rows
      for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = luma(x, y);
    }
  }
  std::FILE* file = std::tmpfile();
  std::string problem;
  std::vector<std::uint8_t> bytes;
  if (file && WriteJPEG(file, picture, quality, problem)) {
    bytes.resize(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  }
  if (file) std::fclose(file);
  // Segments up to the scan: marker, length; drop each DHT (0xFFC4).
  std::vector<std::uint8_t> stripped(bytes.begin(), bytes.begin() + 2);
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] != 0xDA) {
    const std::size_t length = 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
    if (bytes[at + 1] != 0xC4) stripped.insert(stripped.end(), bytes.begin() + at, bytes.begin() + at + length);
    at += length;
  }
  stripped.insert(stripped.end(), bytes.begin() + at, bytes.end());
  return stripped;
}

// A camera that gives, call after call, what its script says; with the
// script played out, it has no frame (after waiting as asked).
class FakeCamera : public TFrameReader {
 public:
  struct Step {
    TFrameWait Result = TFrameWait::Frame;
    TCameraFrame Frame;
    std::vector<std::uint8_t> Bytes;  // the frame's, held here
  };
  std::deque<Step> Script;
  int Calls = 0;

  void AddFrame(const TCameraFrame& frame) {
    Step step{TFrameWait::Frame, frame, {frame.Bytes.begin(), frame.Bytes.end()}};
    Script.push_back(std::move(step));
  }
  void AddFailure() { Script.push_back({TFrameWait::Failed, {}, {}}); }

  std::string Name() const override { return "\"Fake\" at /dev/fake"; }
  TFrameWait Next(std::chrono::milliseconds wait, TCameraFrame& frame, std::string& problem) override {
    ++Calls;
    if (Script.empty()) {
      std::this_thread::sleep_for(wait);
      return TFrameWait::None;
    }
    held_ = std::move(Script.front());
    Script.pop_front();
    if (held_.Result == TFrameWait::Failed) problem = "the camera stopped answering (fake): No such device";
    frame = held_.Frame;
    frame.Bytes = held_.Bytes;
    return held_.Result;
  }

 private:
  Step held_;
};
