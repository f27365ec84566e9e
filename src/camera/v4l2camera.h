#pragma once
// Cameras through the kernel's video interface (V4L2): the device is asked
// what it is and what it gives, set to YUYV (or, failing that, Motion-JPEG)
// at about 640 x 480, and streamed through buffers mapped from the driver.
// Every wait is a poll with a time limit; nothing the driver says about
// sizes is used before it is checked.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/frame_reader.h"

// The size asked of a camera: as much as the 256 x 255 video frame can use
// and more, and what every camera gives at full speed.
inline constexpr int kCameraAskWidth = 640, kCameraAskHeight = 480;

// Opens the camera at `path` (the first one found when `path` is empty) and
// starts it streaming. Nullptr, with the reason in `problem`, for a missing
// path, a file or device that is no video capture device, a camera that
// gives neither YUYV nor Motion-JPEG, or one that does not agree to what it
// is asked; nullptr with `problem` empty when no camera was found.
std::unique_ptr<TFrameReader> OpenV4L2Camera(const std::string& path, std::string& problem);

// The calls a camera makes on its device file: the kernel's, or a test's
// stand-in for a driver.
class TVideoDevice {
 public:
  virtual ~TVideoDevice() = default;
  // An ioctl: 0, or -1 with errno set.
  virtual int Control(unsigned long request, void* arg) = 0;
  // Waits up to `timeoutMs` for a frame, as poll does for POLLIN: poll's
  // answer, with its events in `revents`.
  virtual int Poll(int timeoutMs, short& revents) = 0;
  // Maps `length` bytes of a buffer at the driver's `offset`; MAP_FAILED when it cannot.
  virtual void* Map(std::size_t length, std::uint32_t offset) = 0;
  virtual void Unmap(void* start, std::size_t length) = 0;
};

// What OpenV4L2Camera does once it has the device file open (`path` names
// it in the messages).
std::unique_ptr<TFrameReader> StartV4L2Camera(std::unique_ptr<TVideoDevice> device, const std::string& path,
                                              std::string& problem);

struct TFoundCamera {
  std::string Path, Name;
};
// The video capture device at `path`, asked only what it is; nothing, with
// the reason in `problem`, when it is none.
std::optional<TFoundCamera> ProbeCamera(const std::string& path, std::string& problem);
// The first video capture device among `folder`'s video0, video1, ... in the
// order of their numbers (a webcam often has a second node for metadata);
// nothing when there is none.
std::optional<TFoundCamera> FirstCamera(const std::string& folder = "/dev");

// The format taken from those a camera offers (V4L2 four-character codes):
// YUYV, else Motion-JPEG, else none.
std::optional<TCameraFormat> ChooseFormat(const std::vector<std::uint32_t>& offered);
// A four-character code as its characters ("YUYV").
std::string FourccName(std::uint32_t fourcc);

// What a driver agreed to, checked before any frame is read: a size from 1
// to kMostFrameSide each way, for YUYV a row length of at least two bytes a
// pixel (0: the driver leaves it to us, two bytes a pixel) and an image size
// that holds the rows. The row length to use, or nothing with the reason in
// `problem`.
std::optional<std::size_t> CheckFormat(TCameraFormat format, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t rowBytes, std::uint32_t imageBytes, std::string& problem);
