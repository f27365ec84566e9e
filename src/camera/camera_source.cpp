/*
 * Fills pictures from a camera, or with a test picture when no camera is open. The first Fill
 * picks the source through Choose; while a camera is open, each Fill has Refresh bring last_ up to
 * date and copies it out. Once opening or reading fails, the test picture stays until Restart
 * clears the choice. Choose and Fill report the source, and why it was taken, through notice_.
 */
#include "camera/camera_source.h"

#include <algorithm>

#include "camera/frame_convert.h"
#include "camera/v4l2camera.h"

namespace {
std::string TestPicture(const std::string& why) { return "the test picture (" + why + ")"; }
const char* const kChosenInSettings = "the settings choose it";
const char* const kNoneFound = "no camera found";
}  // namespace

TCameraSource::TCameraSource(DeviceSetting device, Notice notice, Opener open, Limits limits)
    : device_(std::move(device)), notice_(std::move(notice)), open_(std::move(open)), limits_(limits) {}

TCameraSource::TCameraSource(DeviceSetting device, Notice notice)
    : TCameraSource(std::move(device), std::move(notice), OpenV4L2Camera, Limits{}) {}

TCameraSource::~TCameraSource() = default;

void TCameraSource::Restart() {
  camera_.reset();
  chosen_ = false;
}

void TCameraSource::Choose() {
  // Set before the opening is tried, so that a failed attempt is not repeated at every frame;
  // Restart allows another.
  chosen_ = true;
  const std::string setting = device_();
  if (setting == kNoCamera) {
    notice_(TestPicture(kChosenInSettings), false);
    return;
  }
  std::string problem;
  camera_ = open_(setting, problem);
  if (!camera_) {
    if (problem.empty()) notice_(TestPicture(kNoneFound), false);
    else notice_(TestPicture(problem), true);
    return;
  }
  shown_ = false;
  badFrame_.clear();
  // The time limit for the first frame counts from here.
  lastFrameAt_ = Clock::now();
  notice_("the camera " + camera_->Name(), false);
}

void TCameraSource::Fill(std::uint32_t frame, Picture picture) {
  if (!chosen_) Choose();
  if (camera_) {
    std::string problem;
    if (Refresh(problem)) {
      std::copy(last_.begin(), last_.end(), picture.begin());
      return;
    }
    // chosen_ stays true, so later calls go straight to the test picture rather than opening the
    // camera again.
    camera_.reset();
    notice_(TestPicture(problem), true);
  }
  TSimulatedGrabber::FillTestPicture(frame, picture);
}

bool TCameraSource::Refresh(std::string& problem) {
  using std::chrono::milliseconds;
  const milliseconds limit = shown_ ? limits_.Between : limits_.FirstFrame;
  // Only a converted frame moves lastFrameAt_, so damaged ones do not extend the deadline. When
  // the previous frame is older than the limit, the deadline has already passed on entry, yet Next
  // is still asked once before it is tested.
  const Clock::time_point deadline = lastFrameAt_ + limit;
  for (;;) {
    // Until the first frame, wait for it; after it, take only what is
    // there, so that the grab keeps its pace.
    const milliseconds wait =
        shown_ ? milliseconds{0}
               : std::max(milliseconds{0}, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
    TCameraFrame frame;
    switch (camera_->Next(wait, frame, problem)) {
      case TFrameWait::Failed: return false;
      case TFrameWait::Frame:
        if (ConvertFrame(frame, scratch_, last_, badFrame_)) {
          badFrame_.clear();
          shown_ = true;
          lastFrameAt_ = Clock::now();
          return true;
        }
        break;  // a damaged frame: try the next
      case TFrameWait::None:
        if (shown_ && Clock::now() < deadline) return true;  // the last frame once more
        break;
    }
    if (Clock::now() >= deadline) {
      problem = "the camera " + camera_->Name() +
                (badFrame_.empty() ? " gave no frame in " + std::to_string(limit.count()) + " ms"
                                   : " gives frames that cannot be read: " + badFrame_);
      return false;
    }
  }
}

// Looks for the camera afresh rather than asking a running TCameraSource, so the answer can differ
// from the source in use.
std::string DescribeVideoSource(const std::string& setting) {
  if (setting == kNoCamera) return TestPicture(kChosenInSettings);
  std::string problem;
  const std::optional<TFoundCamera> camera = setting.empty() ? FirstCamera() : ProbeCamera(setting, problem);
  if (!camera) return TestPicture(setting.empty() ? kNoneFound : problem);
  std::string text = "the camera \"";
  text += camera->Name;
  text += "\" at ";
  text += camera->Path;
  return text;
}
