// A camera behind Grab Video: recorded frames (640 x 480 YUYV, 640 x 480 and
// 1280 x 720 Motion-JPEG) turned into the board's 256 x 255 grey picture,
// alone and through the whole live loop (board ports, video memory read-out,
// full-screen display; offscreen here), in frames per second. The live view
// must keep up with a camera: at least 25.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_app.h"
#include "camera/camera_source.h"
#include "camera/frame_convert.h"
#include "platform/fullscreen.h"
#include "platform/simgrabber.h"
#include "resources/commands.h"

namespace {

// What a camera in a room sees: smooth shading, an edge or two, sensor noise.
std::uint8_t Scene(int x, int y, int width, int height, std::uint32_t& noise) {
  noise = noise * 1664525u + 1013904223u;
  const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
  double level = 60 + 120 * u * (1 - v) + 40 * std::sin(9 * u) * std::cos(7 * v);
  if (u > 0.55 && u < 0.8 && v > 0.3 && v < 0.75) level = 220 - 60 * v;
  return static_cast<std::uint8_t>(std::clamp(level + static_cast<int>(noise >> 29) - 4, 0.0, 255.0));
}

struct Recorded {
  std::vector<std::uint8_t> bytes;
  TCameraFrame frame;
};

Recorded YuyvFrame(int width, int height) {
  Recorded r;
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  r.bytes.resize(rowBytes * height);
  std::uint32_t noise = 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      r.bytes[y * rowBytes + 2 * x] = Scene(x, y, width, height, noise);
      r.bytes[y * rowBytes + 2 * x + 1] = static_cast<std::uint8_t>(128 + (x & 15));
    }
  r.frame = {TCameraFormat::YUYV, width, height, rowBytes, r.bytes};
  return r;
}

// A colour JPEG, as a camera's Motion-JPEG frame, at a camera's quality.
Recorded MjpegFrame(int width, int height) {
  TPicture picture;
  picture.Describe(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 24, {});
  picture.Pixels.Init(static_cast<std::int32_t>(DibRowBytes(static_cast<std::uint16_t>(width), 24)), height);
  {
    MatrixLock lock(picture.Pixels);
    std::uint32_t noise = 1;
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = picture.Pixels.RowPtr(height - 1 - y);
      for (int x = 0; x < width; ++x) {
        const std::uint8_t level = Scene(x, y, width, height, noise);
        row[3 * x] = level;
        row[3 * x + 1] = static_cast<std::uint8_t>(level / 2 + 60);
        row[3 * x + 2] = static_cast<std::uint8_t>(255 - level);
      }
    }
  }
  Recorded r;
  std::FILE* file = std::tmpfile();
  std::string problem;
  if (file && WriteJPEG(file, picture, 80, problem)) {
    r.bytes.resize(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    r.bytes.resize(std::fread(r.bytes.data(), 1, r.bytes.size(), file));
  }
  if (file) std::fclose(file);
  r.frame = {TCameraFormat::MJPEG, width, height, 0, r.bytes};
  return r;
}

const Recorded& Frame(int which) {
  static const Recorded frames[] = {YuyvFrame(640, 480), MjpegFrame(640, 480), MjpegFrame(1280, 720)};
  return frames[which];
}
const char* const kFrameNames[] = {"640x480 YUYV", "640x480 MJPEG", "1280x720 MJPEG"};

// A camera that always has a new frame: the recorded one.
class Replay : public TFrameReader {
 public:
  explicit Replay(const Recorded& recorded) : recorded_(recorded) {}
  std::string Name() const override { return "replay"; }
  TFrameWait Next(std::chrono::milliseconds, TCameraFrame& frame, std::string&) override {
    frame = recorded_.frame;
    return TFrameWait::Frame;
  }

 private:
  const Recorded& recorded_;
};

void BM_ConvertFrame(benchmark::State& state) {
  const Recorded& recorded = Frame(static_cast<int>(state.range(0)));
  state.SetLabel(kFrameNames[state.range(0)]);
  std::vector<std::uint8_t> picture(TVideoSource::kColumns * TVideoSource::kLines);
  TGreyImage scratch;
  std::string problem;
  for (auto _ : state) {
    if (!ConvertFrame(recorded.frame, scratch, TVideoSource::Picture(picture.data(), picture.size()), problem))
      state.SkipWithError(problem.c_str());
    benchmark::DoNotOptimize(picture.data());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Grab Video's live loop, one step a live frame: the grab through the
// board's ports, the frame read out of video memory, shown full screen.
void BM_LiveVideo(benchmark::State& state) {
  const Recorded& recorded = Frame(static_cast<int>(state.range(0)));
  state.SetLabel(kFrameNames[state.range(0)]);
  HeadlessImage& h = StartHeadlessImage(256);
  bool fellBack = false;
  SimulatedGrabber().SetSource(std::make_unique<TCameraSource>(
      [] { return std::string("replay"); }, [&fellBack](const std::string&, bool failed) { fellBack |= failed; },
      [&recorded](const std::string&, std::string&) { return std::make_unique<Replay>(recorded); },
      TCameraSource::Limits{}));
  h.app->SendCommand(CM_GRAB);
  if (!h.window->Grabbing()) state.SkipWithError("Grab Video did not start");
  for (auto _ : state)
    if (!h.window->GrabStep()) state.SkipWithError("the live video ended");
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (fellBack) state.SkipWithError("the frames were not taken from the camera");
  DisplayDibClick();
  while (h.window->GrabStep()) {
  }
  SimulatedGrabber().SetSource(nullptr);
}
BENCHMARK(BM_LiveVideo)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
