/*
 * Finds, opens and streams a V4L2 camera. A path is opened as a character device, identified by
 * its capabilities, and handed to a TV4L2Camera, whose Start settles the format, maps the driver's
 * buffers, queues them all and turns streaming on. After that each Next gives back the buffer it
 * lent out before, waits in poll, drains what is ready and lends out the newest. Start must have
 * succeeded before Next is called, and the destructor undoes whatever part of Start was reached.
 */
#include "camera/v4l2camera.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jpeg/jpegfile.h"

namespace {

// The buffers asked of the driver: one being read, the others filling.
constexpr unsigned kBuffers = 4;

std::string Reason(const std::string& path, const std::string& what) { return path + " " + what; }
// Reads errno, so it must be called before anything else can change it.
std::string Failure(const std::string& path, const std::string& what) {
  return Reason(path, what + ": " + std::strerror(errno));
}

// A device file of the kernel's, closed when it goes.
class TKernelDevice final : public TVideoDevice {
 public:
  // Takes over the descriptor; copying is deleted because two owners would close it twice.
  explicit TKernelDevice(int fd) : fd_(fd) {}
  ~TKernelDevice() override { close(fd_); }
  TKernelDevice(const TKernelDevice&) = delete;
  TKernelDevice& operator=(const TKernelDevice&) = delete;

  // A signal can interrupt an ioctl with EINTR; that is no answer from the driver, so the call is
  // made again.
  int Control(unsigned long request, void* arg) override {
    int result;
    do result = ioctl(fd_, request, arg);
    while (result == -1 && errno == EINTR);
    return result;
  }
  int Poll(int timeoutMs, short& revents) override {
    pollfd watch{fd_, POLLIN, 0};
    int ready;
    do ready = poll(&watch, 1, timeoutMs);
    while (ready == -1 && errno == EINTR);
    // POLLERR, POLLHUP and POLLNVAL can turn up here although only POLLIN was asked for; poll
    // reports them regardless.
    revents = watch.revents;
    return ready;
  }
  void* Map(std::size_t length, std::uint32_t offset) override {
    // MAP_SHARED makes this the driver's own memory, so the frames it writes show up without a
    // copy.
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, offset);
  }
  void Unmap(void* start, std::size_t length) override { munmap(start, length); }

 private:
  int fd_;
};

// The device's capabilities, those of this node when the driver tells them apart.
std::uint32_t NodeCapabilities(const v4l2_capability& caps) {
  // The capabilities field describes the whole device, so a webcam's metadata node may claim
  // capture there; device_caps speaks for the opened node alone.
  return (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
}

std::string CardName(const v4l2_capability& caps) {
  const auto* card = reinterpret_cast<const char*>(caps.card);
  // The length is bounded by the array, so a name that fills it without a closing zero is not read
  // past its end.
  return std::string(card, strnlen(card, sizeof caps.card));
}

// Opens `path` without waiting on it (a FIFO would); nullptr with the reason
// for what is no device file.
std::unique_ptr<TVideoDevice> OpenDeviceFile(const std::string& path, std::string& problem) {
  // O_NONBLOCK stays in force after the opening: it makes VIDIOC_DQBUF answer EAGAIN when no frame
  // is left, and that ends the draining loop in Next.
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem = errno == ENOENT ? Reason(path, "does not exist") : Failure(path, "cannot be opened");
    return nullptr;
  }
  // Owned from here on, so the early return below closes the descriptor too.
  auto device = std::make_unique<TKernelDevice>(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
    problem = Reason(path, "is no device, so no camera");
    return nullptr;
  }
  return device;
}

// The name of the video capture device `device` is, or nothing with the reason.
std::optional<std::string> Identify(TVideoDevice& device, const std::string& path, std::string& problem) {
  // Only asks; nothing about the device is changed, which lets ProbeCamera use it on a camera
  // without setting it up.
  v4l2_capability caps{};
  if (device.Control(VIDIOC_QUERYCAP, &caps) != 0) {
    problem = errno == ENOTTY ? Reason(path, "is no video device") : Failure(path, "does not say what it is");
    return std::nullopt;
  }
  const std::uint32_t node = NodeCapabilities(caps);
  // Both are needed: capture for frames at all, streaming because Start passes them through mapped
  // buffers.
  if (!(node & V4L2_CAP_VIDEO_CAPTURE) || !(node & V4L2_CAP_STREAMING)) {
    problem = Reason(path, "is a video device that streams no captured frames (\"" + CardName(caps) + "\")");
    return std::nullopt;
  }
  return CardName(caps);
}

// One camera, from its opening to its closing. It owns the device and the mappings, and lends out
// at most one buffer at a time; the bytes given by Next point straight into that buffer.
class TV4L2Camera final : public TFrameReader {
 public:
  TV4L2Camera(std::unique_ptr<TVideoDevice> device, std::string name)
      : device_(std::move(device)), name_(std::move(name)) {}
  ~TV4L2Camera() override {
    // Streaming stops before the mappings go, so the driver is no longer filling them. The device_
    // member is destroyed after this body has run, so the file closes last.
    if (streaming_) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      device_->Control(VIDIOC_STREAMOFF, &type);
    }
    for (const Mapping& m : mappings_) device_->Unmap(m.Start, m.Length);
    // Closing the device gives its buffers back.
  }

  // Agrees on a format with the driver, maps its buffers and starts it.
  bool Start(const std::string& path, std::string& problem) {
    // Each step may simply return false: the caller drops the object, and the destructor unmaps
    // what was mapped and stops only what was started.
    TVideoDevice& device = *device_;
    std::vector<std::uint32_t> offered;
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver ends the list by refusing an index; the limit of 64 ends it for a driver that
    // never refuses.
    for (description.index = 0; description.index < 64 && device.Control(VIDIOC_ENUM_FMT, &description) == 0;
         ++description.index)
      offered.push_back(description.pixelformat);
    const std::optional<TCameraFormat> format = ChooseFormat(offered);
    if (!format) {
      std::string names;
      for (std::uint32_t f : offered) {
        if (!names.empty()) names += ", ";
        names += FourccName(f);
      }
      if (names.empty()) names = "none";
      problem = Reason(path, "gives neither YUYV nor Motion-JPEG frames (it gives " + names + ")");
      return false;
    }
    const std::uint32_t fourcc = *format == TCameraFormat::YUYV ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
    v4l2_format asked{};
    asked.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    asked.fmt.pix.width = kCameraAskWidth;
    asked.fmt.pix.height = kCameraAskHeight;
    asked.fmt.pix.pixelformat = fourcc;
    asked.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver writes what it settled on back into the same structure, so from here `asked`
    // holds its answer. It may have changed the size and even the pixel format without reporting
    // an error.
    if (device.Control(VIDIOC_S_FMT, &asked) != 0) {
      problem = Failure(path, "refuses the format " + FourccName(fourcc));
      return false;
    }
    const v4l2_pix_format& got = asked.fmt.pix;
    if (got.pixelformat != fourcc) {
      problem = Reason(path, "was asked for " + FourccName(fourcc) + " and gives " + FourccName(got.pixelformat));
      return false;
    }
    std::string why;
    const std::optional<std::size_t> rowBytes =
        CheckFormat(*format, got.width, got.height, got.bytesperline, got.sizeimage, why);
    if (!rowBytes) {
      problem = Reason(path, why);
      return false;
    }
    // The template each frame is copied from; Next fills in only Bytes.
    frame_ = {*format, static_cast<int>(got.width), static_cast<int>(got.height), *rowBytes, {}};
    name_ += ", " + std::to_string(got.width) + " x " + std::to_string(got.height) + " " + FourccName(fourcc);

    // 30 frames a second where the camera lets its rate be set; where it
    // does not, its own rate.
    v4l2_streamparm rate{};
    rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Neither call's failure stops the start, as the frame rate is a wish and not a condition. The
    // interval of 1/30 is in seconds a frame.
    if (device.Control(VIDIOC_G_PARM, &rate) == 0 && (rate.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
      rate.parm.capture.timeperframe = {1, 30};
      device.Control(VIDIOC_S_PARM, &rate);
    }

    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (device.Control(VIDIOC_REQBUFS, &request) != 0) {
      problem = Failure(path, "gives no buffers to stream through");
      return false;
    }
    // The driver may change the count. With fewer than two buffers, none would be left to fill
    // while the caller reads the one lent out.
    if (request.count < 2 || request.count > VIDEO_MAX_FRAME) {
      problem = Reason(path, "gives " + std::to_string(request.count) + " buffers to stream through");
      return false;
    }
    for (std::uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer = Buffer(i);
      if (device.Control(VIDIOC_QUERYBUF, &buffer) != 0) {
        problem = Failure(path, "does not describe its buffer " + std::to_string(i));
        return false;
      }
      if (buffer.length == 0) {
        problem = Reason(path, "gives an empty buffer");
        return false;
      }
      void* start = device.Map(buffer.length, buffer.m.offset);
      if (start == MAP_FAILED) {
        problem = Failure(path, "does not let its buffers be mapped");
        return false;
      }
      // Stored as soon as it is mapped, so a failure at a later buffer still unmaps this one. The
      // position in the list equals the driver's buffer index, which Next relies on.
      mappings_.push_back({static_cast<std::uint8_t*>(start), buffer.length});
    }
    // Every buffer goes to the driver before streaming starts, so it has somewhere to put the
    // first frames.
    for (std::uint32_t i = 0; i < request.count; ++i)
      if (!Queue(i)) {
        problem = Failure(path, "does not take its buffers back");
        return false;
      }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device.Control(VIDIOC_STREAMON, &type) != 0) {
      problem = Failure(path, "does not start streaming");
      return false;
    }
    streaming_ = true;
    return true;
  }

  std::string Name() const override { return name_; }

  TFrameWait Next(std::chrono::milliseconds wait, TCameraFrame& frame, std::string& problem) override {
    TVideoDevice& device = *device_;
    // The frame handed out last is read: its buffer may fill again.
    if (held_ >= 0 && !Queue(static_cast<std::uint32_t>(std::exchange(held_, -1)))) return Gone(problem);
    short revents = 0;
    // The clamp keeps the wait between 0 and 60000 ms: poll would take a negative timeout as
    // waiting for ever, and a huge count would not fit an int.
    const int ready = device.Poll(static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60000)), revents);
    if (ready < 0) return Gone(problem);
    if (ready == 0) return TFrameWait::None;
    // Poll itself succeeded here, so errno says nothing; that is why this has its own message and
    // does not go through Gone.
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
      problem = "the camera is gone (" + name_ + ")";
      return TFrameWait::Failed;
    }
    // Every frame that is ready, all but the newest given back at once.
    // (A bounded number: a driver quicker than this loop must not keep it.)
    int newest = -1;
    std::uint32_t used = 0;
    // With four buffers this makes at most eight attempts, and a lost frame (EIO) uses up one of
    // them as well.
    for (std::size_t taken = 0; taken < 2 * mappings_.size(); ++taken) {
      v4l2_buffer buffer = Buffer(0);
      if (device.Control(VIDIOC_DQBUF, &buffer) != 0) {
        if (errno == EAGAIN) break;
        // EIO: a frame lost to a passing fault (the driver may still have
        // given its buffer back); anything else: the camera is gone.
        if (errno == EIO) continue;
        return Gone(problem);
      }
      // The index comes from the driver and is used to look up a mapping, so one out of range ends
      // the run before it is used.
      if (buffer.index >= mappings_.size()) {
        problem = "the camera hands back a buffer it never had (" + name_ + ")";
        return TFrameWait::Failed;
      }
      // If buffers 2, 3 and 0 are ready, 2 goes back when 3 arrives and 3 when 0 arrives; 0 is
      // kept.
      if (newest >= 0 && !Queue(static_cast<std::uint32_t>(newest))) return Gone(problem);
      newest = static_cast<int>(buffer.index);
      // A frame marked as damaged is handed on with no bytes, so a YUYV one fails the size check
      // in ConvertFrame and is not shown half filled.
      used = (buffer.flags & V4L2_BUF_FLAG_ERROR) ? 0 : buffer.bytesused;
    }
    if (newest < 0) return TFrameWait::None;
    // The buffer stays out of the driver's queue until the next call, so it is not overwritten
    // while the caller reads it.
    held_ = newest;
    const Mapping& m = mappings_[static_cast<std::size_t>(newest)];
    frame = frame_;
    // The driver's byte count is cut to the mapped length, so the span cannot reach past the
    // mapping.
    frame.Bytes = {m.Start, std::min<std::size_t>(used, m.Length)};
    return TFrameWait::Frame;
  }

 private:
  struct Mapping {
    std::uint8_t* Start;
    std::size_t Length;
  };

  static v4l2_buffer Buffer(std::uint32_t index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
  }
  // Hands a buffer to the driver to fill; its contents must not be read from then on.
  bool Queue(std::uint32_t index) {
    v4l2_buffer buffer = Buffer(index);
    return device_->Control(VIDIOC_QBUF, &buffer) == 0;
  }
  // For a call that has just failed, as the message is made from errno.
  TFrameWait Gone(std::string& problem) {
    problem = "the camera stopped answering (" + name_ + "): " + std::strerror(errno);
    return TFrameWait::Failed;
  }

  std::unique_ptr<TVideoDevice> device_;
  std::string name_;
  TCameraFrame frame_;
  std::vector<Mapping> mappings_;
  bool streaming_ = false;
  // The index of the buffer lent to the caller, or -1. Next resets it before queueing, so a failed
  // return is not tried a second time.
  int held_ = -1;
};

}  // namespace

std::unique_ptr<TFrameReader> OpenV4L2Camera(const std::string& path, std::string& problem) {
  problem.clear();
  if (path.empty()) {
    // The search keeps its own messages, so `problem` stays empty when nothing is found. The path
    // found is not empty, so the call below goes no deeper than once.
    const std::optional<TFoundCamera> found = FirstCamera();
    return found ? OpenV4L2Camera(found->Path, problem) : nullptr;
  }
  std::unique_ptr<TVideoDevice> device = OpenDeviceFile(path, problem);
  return device ? StartV4L2Camera(std::move(device), path, problem) : nullptr;
}

std::unique_ptr<TFrameReader> StartV4L2Camera(std::unique_ptr<TVideoDevice> device, const std::string& path,
                                              std::string& problem) {
  // Identified while the device is still owned here; only then does it move into the camera
  // object.
  const std::optional<std::string> card = Identify(*device, path, problem);
  if (!card) return nullptr;
  std::string name = "\"";
  name += *card;
  name += "\" at ";
  name += path;
  auto camera = std::make_unique<TV4L2Camera>(std::move(device), std::move(name));
  if (!camera->Start(path, problem)) return nullptr;
  return camera;
}

std::optional<TFoundCamera> FirstCamera(const std::string& folder) {
  std::vector<std::pair<unsigned long, std::string>> nodes;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives no entries and so no camera, not an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Lengths 6 to 11 allow "video" and one to six digits, so std::stoul has a number to read and
    // it cannot overflow.
    if (name.size() > 5 && name.size() < 12 && name.starts_with("video") &&
        name.find_first_not_of("0123456789", 5) == std::string::npos)
      nodes.emplace_back(std::stoul(name.substr(5)), entry.path().string());
  }
  // Sorted by number, so video2 comes before video10, which an order by name would reverse.
  std::sort(nodes.begin(), nodes.end());
  for (const auto& [number, path] : nodes) {
    std::string problem;
    if (auto camera = ProbeCamera(path, problem)) return camera;
  }
  return std::nullopt;
}

std::optional<TFoundCamera> ProbeCamera(const std::string& path, std::string& problem) {
  std::unique_ptr<TVideoDevice> device = OpenDeviceFile(path, problem);
  if (!device) return std::nullopt;
  std::optional<std::string> card = Identify(*device, path, problem);
  if (!card) return std::nullopt;
  // The device closes on return; the answer keeps only its path and name, so a later opening
  // starts afresh and may still fail.
  return TFoundCamera{path, std::move(*card)};
}

std::optional<TCameraFormat> ChooseFormat(const std::vector<std::uint32_t>& offered) {
  auto has = [&](std::uint32_t f) { return std::find(offered.begin(), offered.end(), f) != offered.end(); };
  // YUYV comes first because its luma can be read directly, while a JPEG must be decoded for each
  // frame.
  if (has(V4L2_PIX_FMT_YUYV)) return TCameraFormat::YUYV;
  if (has(V4L2_PIX_FMT_MJPEG)) return TCameraFormat::MJPEG;
  return std::nullopt;
}

// The first character is in the lowest byte: 0x56595559 reads as "YUYV". Unprintable bytes become
// "?" and padding spaces at the end are dropped.
std::string FourccName(std::uint32_t fourcc) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    name += c >= ' ' && c < 127 ? c : '?';
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::optional<std::size_t> CheckFormat(TCameraFormat format, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t rowBytes, std::uint32_t imageBytes, std::string& problem) {
  if (width == 0 || height == 0 || width > kMostFrameSide || height > kMostFrameSide) {
    problem = "gives frames of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return std::nullopt;
  }
  // A JPEG has no fixed rows, so the row length is 0 and the driver's two byte counts are not
  // looked at.
  if (format == TCameraFormat::MJPEG) return std::size_t{0};
  const std::size_t row = rowBytes == 0 ? std::size_t{2} * width : rowBytes;
  if (row < std::size_t{2} * width) {
    problem = "gives YUYV rows of " + std::to_string(rowBytes) + " bytes for " + std::to_string(width) + " pixels";
    return std::nullopt;
  }
  // For 640 x 480 with rows of 1280 bytes, at least 479 * 1280 + 1280 = 614400 are needed. An
  // image size of 0 is let through here; ConvertFrame still measures each frame.
  if (imageBytes != 0 && imageBytes < row * (height - 1) + std::size_t{2} * width) {
    problem = "gives " + std::to_string(imageBytes) + " bytes for a " + std::to_string(width) + " x " +
              std::to_string(height) + " YUYV frame";
    return std::nullopt;
  }
  return row;
}
