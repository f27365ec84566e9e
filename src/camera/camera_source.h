#pragma once
// The frame grabber's video input fed from a camera. The settings choose
// the camera afresh at each start of a run of grabs (each board reset); it
// is opened at the run's first grab and shows its newest frame at each grab
// after. When there is none, or it cannot be opened, or it stops giving
// frames, the run goes on with the board's test picture, and the notice
// says so: grabbing never fails for the camera's sake, and never waits
// longer than the limits below.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "camera/frame_reader.h"
#include "jpeg/jpegfile.h"
#include "platform/simgrabber.h"

// The setting "none" chooses the test picture over any camera.
inline constexpr const char* kNoCamera = "none";

class TCameraSource : public TVideoSource {
 public:
  // The camera the settings name: a device path, kNoCamera, or "" for the
  // first camera found.
  using DeviceSetting = std::function<std::string()>;
  // Says which source runs (from "the camera ..." or "the test picture
  // ..."): at the first grab of each run, and when the camera fails
  // (`fellBack`).
  using Notice = std::function<void(const std::string& text, bool fellBack)>;
  // Opens a camera as OpenV4L2Camera does.
  using Opener = std::function<std::unique_ptr<TFrameReader>(const std::string& path, std::string& problem)>;
  struct Limits {
    // From the opening to the first frame (a camera takes a moment to start).
    std::chrono::milliseconds FirstFrame{2000};
    // Between frames: the board's own frame limit.
    std::chrono::milliseconds Between{1000};
  };

  TCameraSource(DeviceSetting device, Notice notice, Opener open, Limits limits);
  TCameraSource(DeviceSetting device, Notice notice);
  ~TCameraSource() override;

  void Fill(std::uint32_t frame, Picture picture) override;
  void Restart() override;

 private:
  void Choose();
  // Takes the camera's newest frame into `last_`, or keeps the one there
  // while the camera is within its limit; false, with the reason, when the
  // camera is gone or past its limit.
  bool Refresh(std::string& problem);

  using Clock = std::chrono::steady_clock;
  DeviceSetting device_;
  Notice notice_;
  Opener open_;
  Limits limits_;
  bool chosen_ = false;
  std::unique_ptr<TFrameReader> camera_;
  bool shown_ = false;  // a frame of this camera is in last_
  Clock::time_point lastFrameAt_;
  // Why the frames since the last good one could not be read.
  std::string badFrame_;
  std::array<std::uint8_t, kColumns * kLines> last_{};
  TGreyImage scratch_;
};

// What the first grab would show now, for the status line: the camera the
// setting names or the first found (asked only what it is), or the test
// picture and why.
std::string DescribeVideoSource(const std::string& setting);
