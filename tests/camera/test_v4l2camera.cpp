// The V4L2 camera against a stand-in for a driver: what it refuses before
// streaming, the newest frame taken and the older ones given back, a driver
// that lies about its buffers, and a camera unplugged while it streams.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "camera/camera_source.h"
#include "camera/frame_convert.h"
#include "camera/v4l2camera.h"
#include "camera_support.h"
#include "grabber/grabber.h"

namespace {

using namespace std::chrono_literals;

// What the stand-in driver offers and does; it outlives the device the
// camera owns, so that a test can look at it afterwards.
struct Driver {
  // The default passes the capability check: it has both the capture and the streaming bit. The
  // refusal cases replace one of the two, and either loss is enough to be turned away.
  std::uint32_t Capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<std::uint32_t> Formats{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
  // What S_FMT agrees to; unset: what it was asked, rows two bytes a pixel.
  std::optional<v4l2_pix_format> Agreed;
  // 640 * 480 * 2 = 614400 bytes, exactly one YUYV frame of 640 x 480. Map accepts a mapping of
  // this length and no other.
  std::uint32_t Buffers = 4, BufferLength = 640 * 480 * 2;

  // A frame the driver has ready: its bytes go into the oldest queued
  // buffer; the fields below let it lie or fail.
  struct Frame {
    std::vector<std::uint8_t> Bytes;
    // Unset, these report the truth: the size of Bytes and the index of the buffer that was
    // filled. Set, they change what DQBUF reports, not where the bytes go.
    std::optional<std::uint32_t> BytesUsed, Index;
    std::uint32_t Flags = 0;
    int Error = 0;  // DQBUF fails with this errno
  };
  std::deque<Frame> Ready;
  bool Unplugged = false;

  // One block of bytes per buffer. Map hands out raw pointers into them, so nothing may resize a
  // block while it is mapped.
  std::vector<std::vector<std::uint8_t>> Memory;
  // The indexes of the buffers in the driver's hands, oldest first. QBUF adds at the back and
  // DQBUF takes from the front, so the size tells how many the camera has given back.
  std::deque<std::uint32_t> Queued;
  // Maps less unmaps. Zero after a refusal or after the camera is destroyed means that each
  // mapping was released.
  int Mapped = 0;
  bool Streaming = false;
};

// Answers the camera's calls from a Driver it refers to but does not own. The camera may destroy
// this device at any time, while the queue, the mappings and the streaming flag stay readable in
// the Driver.
class StandInDevice : public TVideoDevice {
 public:
  explicit StandInDevice(Driver& d) : d_(d) {}

  int Control(unsigned long request, void* arg) override {
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* caps = static_cast<v4l2_capability*>(arg);
        std::strcpy(reinterpret_cast<char*>(caps->card), "Stand-in");
        // Both fields carry the same bits, and V4L2_CAP_DEVICE_CAPS marks device_caps as valid, so
        // a reader of either one gets the same answer.
        caps->capabilities = d_.Capabilities | V4L2_CAP_DEVICE_CAPS;
        caps->device_caps = d_.Capabilities;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* description = static_cast<v4l2_fmtdesc*>(arg);
        // EINVAL is how V4L2 ends an enumeration. With two formats, indexes 0 and 1 succeed and 2
        // fails; with an empty list, index 0 already fails.
        if (description->index >= d_.Formats.size()) return Fail(EINVAL);
        description->pixelformat = d_.Formats[description->index];
        return 0;
      }
      case VIDIOC_S_FMT: {
        v4l2_pix_format& pix = static_cast<v4l2_format*>(arg)->fmt.pix;
        if (d_.Agreed) {
          pix = *d_.Agreed;
        } else {
          // A YUYV row of 640 pixels takes 1280 bytes. Motion-JPEG is compressed and has no fixed
          // row length, hence 0.
          pix.bytesperline = pix.pixelformat == V4L2_PIX_FMT_YUYV ? 2 * pix.width : 0;
          pix.sizeimage = 2 * pix.width * pix.height;
        }
        return 0;
      }
      case VIDIOC_REQBUFS:
        // The count asked for is overwritten, as a real driver may grant another number. The
        // camera has to go by the answer.
        static_cast<v4l2_requestbuffers*>(arg)->count = d_.Buffers;
        d_.Memory.assign(d_.Buffers, std::vector<std::uint8_t>(d_.BufferLength));
        return 0;
      case VIDIOC_QUERYBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        buffer->length = d_.BufferLength;
        // The offset is a token that Map divides back into an index, so buffer 3 gets 0x3000. It
        // is no position in memory: the steps are far smaller than a buffer.
        buffer->m.offset = buffer->index * 0x1000;
        return 0;
      }
      case VIDIOC_QBUF:
        if (d_.Unplugged) return Fail(ENODEV);
        d_.Queued.push_back(static_cast<v4l2_buffer*>(arg)->index);
        return 0;
      case VIDIOC_DQBUF: {
        if (d_.Unplugged) return Fail(ENODEV);
        // A frame needs a queued buffer to land in. Without one it stays in Ready, and EAGAIN says
        // only that there is nothing to take yet.
        if (d_.Ready.empty() || d_.Queued.empty()) return Fail(EAGAIN);
        Driver::Frame frame = std::move(d_.Ready.front());
        d_.Ready.pop_front();
        // The failure comes after the frame is removed but before a buffer is taken, so the frame
        // is lost while the queue keeps its length.
        if (frame.Error) return Fail(frame.Error);
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        const std::uint32_t index = d_.Queued.front();
        d_.Queued.pop_front();
        std::vector<std::uint8_t>& memory = d_.Memory[index];
        // The copy is bounded by both sizes and goes to the buffer really taken from the queue,
        // whatever index and length are reported below.
        std::copy_n(frame.Bytes.begin(), std::min(frame.Bytes.size(), memory.size()), memory.begin());
        buffer->index = frame.Index.value_or(index);
        buffer->bytesused = frame.BytesUsed.value_or(static_cast<std::uint32_t>(frame.Bytes.size()));
        buffer->flags = frame.Flags;
        return 0;
      }
      case VIDIOC_STREAMON: d_.Streaming = true; return 0;
      case VIDIOC_STREAMOFF: d_.Streaming = false; return 0;
      default: return Fail(ENOTTY);  // G_PARM: a camera whose rate cannot be set
    }
  }
  int Poll(int, short& revents) override {
    // Being unplugged outranks a ready frame. The timeout is ignored and the answer comes at once,
    // so no test waits here.
    revents = d_.Unplugged ? POLLERR | POLLHUP : d_.Ready.empty() ? 0 : POLLIN;
    return revents ? 1 : 0;
  }
  void* Map(std::size_t length, std::uint32_t offset) override {
    const std::size_t index = offset / 0x1000;
    if (index >= d_.Memory.size() || length != d_.Memory[index].size()) return MAP_FAILED;
    ++d_.Mapped;
    return d_.Memory[index].data();
  }
  void Unmap(void*, std::size_t) override { --d_.Mapped; }

 private:
  // Follows the ioctl convention: -1 as the result, with the cause in errno.
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  Driver& d_;
};

std::unique_ptr<TFrameReader> Start(Driver& d, std::string& problem) {
  return StartV4L2Camera(std::make_unique<StandInDevice>(d), "/dev/video9", problem);
}

v4l2_pix_format Pix(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t rowBytes,
                    std::uint32_t imageBytes) {
  v4l2_pix_format pix{};
  pix.pixelformat = format;
  pix.width = width;
  pix.height = height;
  pix.bytesperline = rowBytes;
  pix.sizeimage = imageBytes;
  return pix;
}

// Each case spoils one thing in an otherwise working Driver, made afresh so that no case inherits
// the state of another.
TEST(V4L2Camera, WhatCannotBeStreamedIsRefusedBeforeTheFirstFrame) {
  struct Case {
    std::function<void(Driver&)> setUp;
    std::string reason;
  };
  // The numbers in the reasons follow from the set-up: 640 YUYV pixels need rows of 1280 bytes, so
  // 640 is too short, and VIDEO_MAX_FRAME is 32, so one more gives 33. RGB3 is the four-character
  // code of RGB24.
  const std::vector<Case> cases{
      {[](Driver& d) { d.Capabilities = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING; },
       "is a video device that streams no captured frames (\"Stand-in\")"},
      {[](Driver& d) { d.Capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE; },
       "is a video device that streams no captured frames (\"Stand-in\")"},
      {[](Driver& d) { d.Formats = {V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_RGB24}; },
       "gives neither YUYV nor Motion-JPEG frames (it gives NV12, RGB3)"},
      {[](Driver& d) { d.Formats = {}; }, "gives neither YUYV nor Motion-JPEG frames (it gives none)"},
      {[](Driver& d) { d.Agreed = Pix(V4L2_PIX_FMT_NV12, 640, 480, 640, 460800); },
       "was asked for YUYV and gives NV12"},
      {[](Driver& d) { d.Agreed = Pix(V4L2_PIX_FMT_YUYV, 0, 0, 0, 0); }, "gives frames of 0 x 0 pixels"},
      {[](Driver& d) { d.Agreed = Pix(V4L2_PIX_FMT_YUYV, 640, 480, 640, 614400); },
       "gives YUYV rows of 640 bytes for 640 pixels"},
      {[](Driver& d) { d.Buffers = 1; }, "gives 1 buffers to stream through"},
      {[](Driver& d) { d.Buffers = VIDEO_MAX_FRAME + 1; }, "gives 33 buffers to stream through"},
      {[](Driver& d) { d.BufferLength = 0; }, "gives an empty buffer"},
  };
  for (const Case& c : cases) {
    Driver d;
    c.setUp(d);
    std::string problem;
    EXPECT_EQ(Start(d, problem), nullptr) << c.reason;
    EXPECT_EQ(problem, "/dev/video9 " + c.reason);
    EXPECT_EQ(d.Mapped, 0) << c.reason << ": buffers left mapped";
  }
}

TEST(V4L2Camera, TakesTheNewestFrameAndGivesTheOlderOnesBack) {
  Driver d;
  d.Formats = {V4L2_PIX_FMT_MJPEG};
  std::string problem;
  std::unique_ptr<TFrameReader> camera = Start(d, problem);
  ASSERT_NE(camera, nullptr) << problem;
  EXPECT_EQ(camera->Name(), "\"Stand-in\" at /dev/video9, 640 x 480 MJPG");
  EXPECT_TRUE(d.Streaming);
  EXPECT_EQ(d.Queued.size(), 4u);

  TCameraFrame frame;
  EXPECT_EQ(camera->Next(0ms, frame, problem), TFrameWait::None);
  // Three frames fill three of the four queued buffers and leave one. Next drains all three, keeps
  // the last and queues the other two again: 1 + 2 = 3.
  for (std::uint8_t level : {50, 120, 200})
    d.Ready.push_back({CameraJpeg(640, 480, [level](int, int) { return level; }), {}, {}, 0, 0});
  ASSERT_EQ(camera->Next(0ms, frame, problem), TFrameWait::Frame);
  EXPECT_EQ(frame.Format, TCameraFormat::MJPEG);
  EXPECT_EQ(d.Queued.size(), 3u) << "all but the frame handed out are queued again";
  // The converted picture has 255 lines of 256 bytes. Index 128 * 256 + 128 below lies near its
  // middle, and the tolerance of 2 allows for JPEG being lossy.
  std::vector<std::uint8_t> picture(256 * 255);
  TGreyImage scratch;
  ASSERT_TRUE(ConvertFrame(frame, scratch, TVideoSource::Picture(picture.data(), picture.size()), problem));
  EXPECT_NEAR(picture[128 * 256 + 128], 200, 2) << "not the newest frame";

  // Its buffer goes back at the next call.
  EXPECT_EQ(camera->Next(0ms, frame, problem), TFrameWait::None);
  EXPECT_EQ(d.Queued.size(), 4u);
  // Destroying the camera has to stop the stream and unmap the buffers. Both can be checked since
  // d outlives the device.
  camera.reset();
  EXPECT_FALSE(d.Streaming);
  EXPECT_EQ(d.Mapped, 0);
}

// The faults run in sequence on one camera, so each step also shows that it survived the one
// before. The fault that ends it must therefore come last.
TEST(V4L2Camera, ADriverThatLiesAboutItsBuffersIsNeverReadPastThem) {
  Driver d;
  std::string problem;
  std::unique_ptr<TFrameReader> camera = Start(d, problem);
  ASSERT_NE(camera, nullptr) << problem;
  TCameraFrame frame;

  // More bytes used than the buffer holds: only the buffer is read.
  d.Ready.push_back({std::vector<std::uint8_t>(100, 7), 0xFFFFFFFF, {}, 0, 0});
  ASSERT_EQ(camera->Next(0ms, frame, problem), TFrameWait::Frame);
  EXPECT_EQ(frame.Bytes.size(), d.BufferLength);
  // A buffer flagged as damaged gives no bytes, which no conversion takes.
  d.Ready.push_back({std::vector<std::uint8_t>(100, 7), {}, {}, V4L2_BUF_FLAG_ERROR, 0});
  ASSERT_EQ(camera->Next(0ms, frame, problem), TFrameWait::Frame);
  EXPECT_TRUE(frame.Bytes.empty());
  // A passing fault loses a frame, not the camera.
  d.Ready.push_back({{}, {}, {}, 0, EIO});
  EXPECT_EQ(camera->Next(0ms, frame, problem), TFrameWait::None);
  // A buffer it never had ends the camera.
  d.Ready.push_back({std::vector<std::uint8_t>(100, 7), {}, 4u, 0, 0});
  // Four buffers have the indexes 0 to 3, so 4 is the first one outside. Using it unchecked would
  // reach past the mapped buffers.
  EXPECT_EQ(camera->Next(0ms, frame, problem), TFrameWait::Failed);
  EXPECT_EQ(problem, "the camera hands back a buffer it never had (\"Stand-in\" at /dev/video9, 640 x 480 YUYV)");
}

TEST(V4L2Camera, ACameraUnpluggedWhileGrabbingGivesWayToTheTestPicture) {
  // The driver and the notices are declared before the board, which owns a source whose callbacks
  // refer to both. Locals are destroyed in reverse order, so the callbacks never outlive what they
  // use.
  Driver d;
  std::vector<std::string> notices;
  TSimulatedGrabber board;
  TPortsInstalled installed(board);
  board.SetSource(std::make_unique<TCameraSource>(
      [] { return std::string("/dev/video9"); }, [&](const std::string& text, bool) { notices.push_back(text); },
      [&d](const std::string& path, std::string& problem) {
        // Each opening gets a new device over the same Driver, so a camera opened again would
        // still find it unplugged.
        return StartV4L2Camera(std::make_unique<StandInDevice>(d), path, problem);
      },
      TCameraSource::Limits{}));

  std::vector<std::uint8_t> bytes;
  // The brightest value is 639 / 5 + 479 / 5 = 127 + 95 = 222, which fits a byte without wrapping.
  const TCameraFrame recorded =
      YuyvFrame(640, 480, 1280, [](int x, int y) { return static_cast<std::uint8_t>(x / 5 + y / 5); }, bytes);
  std::vector<std::uint8_t> expected(256 * 255);
  TGreyImage scratch;
  std::string problem;
  ASSERT_TRUE(ConvertFrame(recorded, scratch, TVideoSource::Picture(expected.data(), expected.size()), problem));
  d.Ready.push_back({bytes, {}, {}, 0, 0});
  std::vector<std::uint8_t> block(kFrameBlock);
  ASSERT_TRUE(Capture(block.data(), block.size()));
  for (int line : {0, 31, 100, 222, 254})
    EXPECT_TRUE(std::equal(expected.begin() + 256 * line, expected.begin() + 256 * (line + 1),
                           block.begin() + 0xFF00 - 256 * line))
        << "line " << line;

  d.Unplugged = true;
  ASSERT_TRUE(Capture(block.data(), block.size()));
  EXPECT_EQ(block[0xFF00 + 77], TSimulatedGrabber::TestPicture(board.Frames(), 77, 0));
  // The whole list is compared, so a repeated notice would fail too: one when the camera takes
  // over, one when it is lost. The last words are the system's text for ENODEV.
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "the camera \"Stand-in\" at /dev/video9, 640 x 480 YUYV",
                         "the test picture (the camera stopped answering (\"Stand-in\" at /dev/video9, 640 x 480 YUYV): "
                         "No such device)"}));
}

}  // namespace
