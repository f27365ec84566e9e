// The camera behind the frame grabber's board: recorded frames grabbed into
// an image through the board's ports, the choice of camera, and every way a
// camera fails over to the test picture with a notice, nothing waiting
// longer than its limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "camera/camera_source.h"
#include "camera/frame_convert.h"
#include "camera/v4l2camera.h"
#include "camera_support.h"
#include "grabber/grabber.h"
#include "temp_path.h"

namespace {

using namespace std::chrono_literals;
using Picture = std::vector<std::uint8_t>;  // 255 lines of 256, top first

// Smooth, as a camera sees things, in 5 x 5 blocks (which shrink by 2.5 into 2 x 2).
std::uint8_t Scene(int x, int y) { return static_cast<std::uint8_t>(20 + ((x / 5) * 3 + (y / 5) * 5) / 4); }

Picture TestPicture(std::uint32_t frame) {
  Picture picture(256 * 255);
  TSimulatedGrabber::FillTestPicture(frame, TVideoSource::Picture(picture.data(), picture.size()));
  return picture;
}

Picture Converted(const TCameraFrame& frame) {
  Picture picture(256 * 255);
  TGreyImage scratch;
  std::string problem;
  EXPECT_TRUE(ConvertFrame(frame, scratch, TVideoSource::Picture(picture.data(), picture.size()), problem))
      << problem;
  return picture;
}

// A board whose video input is a camera source, as the program's ports.
struct CameraBoard {
  struct Notice {
    std::string text;
    bool fellBack;
  };
  std::vector<Notice> notices;
  std::string setting = "/dev/fake";
  std::vector<std::string> opened;  // the paths the source opened
  FakeCamera* camera = nullptr;     // the one opened last
  // What the next opening gives: a camera (made by `make`) or the problem.
  std::function<void(FakeCamera&)> make = [](FakeCamera&) {};
  std::string openProblem;

  TSimulatedGrabber board;
  TPortsInstalled installed{board};

  explicit CameraBoard(TCameraSource::Limits limits = {200ms, 100ms}) {
    auto opener = [this](const std::string& path, std::string& problem) -> std::unique_ptr<TFrameReader> {
      opened.push_back(path);
      problem = openProblem;
      if (!problem.empty() || path == "nothing found") return nullptr;
      auto fake = std::make_unique<FakeCamera>();
      make(*fake);
      camera = fake.get();
      return fake;
    };
    board.SetSource(std::make_unique<TCameraSource>(
        [this] { return setting; }, [this](const std::string& text, bool fellBack) { notices.push_back({text, fellBack}); },
        opener, limits));
  }

  // Grab Video's start (a board reset), then one grab into an image block.
  Picture Capture() {
    std::vector<std::uint8_t> block(kFrameBlock);
    EXPECT_TRUE(::Capture(block.data(), block.size()));
    Picture picture;
    for (int line = 0; line < 255; ++line)
      picture.insert(picture.end(), block.begin() + 0xFF00 - 256 * line, block.begin() + 0x10000 - 256 * line);
    return picture;
  }
  void Reset() {
    SetReset(1);
    SetReset(0);
  }
};

TEST(CameraSource, RecordedYuyvAndMotionJpegFramesAreGrabbedIntoTheImage) {
  std::vector<std::uint8_t> yuyvBytes;
  const TCameraFrame yuyv = YuyvFrame(640, 480, 1280, Scene, yuyvBytes);
  const std::vector<std::uint8_t> jpeg = CameraJpeg(640, 480, Scene);
  const TCameraFrame mjpeg{TCameraFormat::MJPEG, 640, 480, 0, jpeg};

  CameraBoard b;
  b.make = [&](FakeCamera& c) {
    c.AddFrame(yuyv);
    c.AddFrame(mjpeg);
  };
  b.Reset();
  const Picture first = b.Capture();
  ASSERT_EQ(b.notices.size(), 1u);
  EXPECT_EQ(b.notices[0].text, "the camera \"Fake\" at /dev/fake");
  EXPECT_FALSE(b.notices[0].fellBack);
  // The grabbed image is the YUYV frame's grey picture exactly.
  EXPECT_EQ(first, Converted(yuyv));
  EXPECT_EQ(first[31 * 256 + 10], Scene(25, 0));
  EXPECT_EQ(first[30 * 256 + 10], 0);

  const Picture second = b.Capture();
  int worst = 0;
  for (std::size_t i = 0; i < first.size(); ++i) worst = std::max(worst, std::abs(first[i] - second[i]));
  EXPECT_LE(worst, 4) << "the Motion-JPEG frame";
  EXPECT_EQ(b.opened, std::vector<std::string>{"/dev/fake"});
}

TEST(CameraSource, TheSettingChoosesTheCameraAtEachResetOfTheBoard) {
  struct Case {
    std::string setting, problem;
    std::vector<std::string> opened;
    std::string notice;
    bool fellBack;
  };
  for (const Case& c : std::vector<Case>{
           {"none", "", {}, "the test picture (the settings choose it)", false},
           {"nothing found", "", {"nothing found"}, "the test picture (no camera found)", false},
           {"/dev/video7", "/dev/video7 does not exist", {"/dev/video7"}, "the test picture (/dev/video7 does not exist)",
            true},
       }) {
    CameraBoard b;
    b.setting = c.setting;
    b.openProblem = c.problem;
    b.Reset();
    const Picture grabbed = b.Capture();
    EXPECT_EQ(grabbed, TestPicture(b.board.Frames())) << c.setting;
    b.Capture();
    EXPECT_EQ(b.opened, c.opened) << c.setting;
    ASSERT_EQ(b.notices.size(), 1u) << c.setting;
    EXPECT_EQ(b.notices[0].text, c.notice);
    EXPECT_EQ(b.notices[0].fellBack, c.fellBack);
  }

  // A new run of grabs asks the setting again.
  CameraBoard b;
  b.setting = "none";
  b.Reset();
  b.Capture();
  b.setting = "/dev/fake";
  b.make = [](FakeCamera& c) {
    std::vector<std::uint8_t> bytes;
    c.AddFrame(YuyvFrame(64, 48, 128, Scene, bytes));
  };
  b.Reset();
  b.Capture();
  EXPECT_EQ(b.opened, std::vector<std::string>{"/dev/fake"});
}

TEST(CameraSource, ACameraThatFailsMidGrabGivesWayToTheTestPictureUntilTheNextRun) {
  std::vector<std::uint8_t> bytes;
  const TCameraFrame frame = YuyvFrame(640, 480, 1280, Scene, bytes);
  struct Case {
    const char* what;
    std::function<void(FakeCamera&)> make;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"gone", [&](FakeCamera& c) { c.AddFrame(frame); c.AddFailure(); }, "stopped answering (fake)"},
      {"silent", [&](FakeCamera& c) { c.AddFrame(frame); }, "gave no frame in 100 ms"},
      {"garbled", [&](FakeCamera& c) {
         c.AddFrame(frame);
         for (int i = 0; i < 5000; ++i) c.AddFrame({TCameraFormat::YUYV, 640, 480, 1280, std::span(bytes).first(99)});
       }, "gives frames that cannot be read: a frame holds 99 bytes"},
  };
  for (const Case& c : cases) {
    CameraBoard b;
    b.make = c.make;
    b.Reset();
    const Picture first = b.Capture();
    EXPECT_EQ(first, Converted(frame)) << c.what;
    // Until the camera is given up, each grab shows its last frame.
    const auto start = std::chrono::steady_clock::now();
    Picture later;
    while ((later = b.Capture()) == first && std::chrono::steady_clock::now() - start < 10s) {
    }
    EXPECT_EQ(later, TestPicture(b.board.Frames())) << c.what;
    ASSERT_EQ(b.notices.size(), 2u) << c.what;
    EXPECT_TRUE(b.notices[1].fellBack);
    EXPECT_EQ(b.notices[1].text.rfind("the test picture (", 0), 0u) << b.notices[1].text;
    EXPECT_NE(b.notices[1].text.find(c.reason), std::string::npos) << b.notices[1].text;

    // The rest of the run keeps the test picture without asking the camera again.
    b.Capture();
    EXPECT_EQ(b.opened.size(), 1u);
    EXPECT_EQ(b.notices.size(), 2u);
    // The next run tries the camera again.
    b.Reset();
    b.Capture();
    EXPECT_EQ(b.opened.size(), 2u) << c.what;
  }
}

TEST(CameraSource, ACameraThatNeverSendsAFrameIsGivenUpAfterTheFirstFrameLimit) {
  CameraBoard b;
  b.Reset();
  const auto start = std::chrono::steady_clock::now();
  const Picture grabbed = b.Capture();
  EXPECT_EQ(grabbed, TestPicture(b.board.Frames()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "gave up before its limit";
  ASSERT_EQ(b.notices.size(), 2u);
  EXPECT_NE(b.notices[1].text.find("gave no frame in 200 ms"), std::string::npos) << b.notices[1].text;
}

// The real opener on what is no camera: each falls back with its reason.
TEST(V4L2Camera, PathsThatAreNoCameraAreRefusedWithTheirReason) {
  const std::string file = TempPath("video0"), fifo = TempPath("video1"), folder = TempPath("video2");
  std::ofstream(file) << "not a camera";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path, reason;
  };
  for (const Case& c : std::vector<Case>{{TempPath("no-such-camera"), "does not exist"},
                                         {file, "is no device, so no camera"},
                                         {fifo, "is no device, so no camera"},
                                         {folder, "cannot be opened: Is a directory"},
                                         {"/dev/null", "is no video device"}}) {
    std::string problem;
    EXPECT_EQ(OpenV4L2Camera(c.path, problem), nullptr) << c.path;
    EXPECT_EQ(problem, c.path + " " + c.reason);
    EXPECT_FALSE(ProbeCamera(c.path, problem)) << c.path;
    EXPECT_EQ(DescribeVideoSource(c.path), "the test picture (" + c.path + " " + c.reason + ")");

    // Through the board: the test picture, and the notice says why.
    TSimulatedGrabber board;
    TPortsInstalled installed(board);
    std::vector<std::string> notices;
    board.SetSource(std::make_unique<TCameraSource>(
        [&] { return c.path; }, [&](const std::string& text, bool) { notices.push_back(text); }));
    std::vector<std::uint8_t> block(kFrameBlock);
    ASSERT_TRUE(Capture(block.data(), block.size()));
    EXPECT_EQ(block[0xFF00 + 77], TSimulatedGrabber::TestPicture(1, 77, 0));
    EXPECT_EQ(notices, std::vector<std::string>{"the test picture (" + c.path + " " + c.reason + ")"});
  }
  // None of them is found as the first camera.
  EXPECT_FALSE(FirstCamera(TestTempFolder::Path().string()));
  EXPECT_EQ(DescribeVideoSource("none"), "the test picture (the settings choose it)");
}

TEST(V4L2Camera, FormatsAreChosenAndCheckedBeforeUse) {
  constexpr std::uint32_t kYuyv = 0x56595559, kMjpeg = 0x47504A4D, kNv12 = 0x3231564E;
  EXPECT_EQ(FourccName(kYuyv), "YUYV");
  EXPECT_EQ(ChooseFormat({kMjpeg, kYuyv}), TCameraFormat::YUYV);
  EXPECT_EQ(ChooseFormat({kNv12, kMjpeg}), TCameraFormat::MJPEG);
  EXPECT_EQ(ChooseFormat({kNv12}), std::nullopt);
  EXPECT_EQ(ChooseFormat({}), std::nullopt);

  struct Case {
    TCameraFormat format;
    std::uint32_t width, height, rowBytes, imageBytes;
    std::optional<std::size_t> row;
  };
  const auto yuyv = TCameraFormat::YUYV, mjpeg = TCameraFormat::MJPEG;
  for (const Case& c : std::vector<Case>{{yuyv, 640, 480, 1280, 614400, 1280},
                                         {yuyv, 640, 480, 0, 0, 1280},  // left to us
                                         {yuyv, 640, 480, 1536, 1536 * 479 + 1280, 1536},
                                         {yuyv, 640, 480, 1279, 614400, std::nullopt},
                                         {yuyv, 640, 480, 1280, 614399, std::nullopt},
                                         {yuyv, 0, 480, 1280, 614400, std::nullopt},
                                         {yuyv, 640, 9000, 1280, 0xFFFFFFFF, std::nullopt},
                                         {mjpeg, 1920, 1080, 0, 0, 0},
                                         {mjpeg, 1920, 0, 0, 0, std::nullopt}}) {
    std::string problem;
    EXPECT_EQ(CheckFormat(c.format, c.width, c.height, c.rowBytes, c.imageBytes, problem), c.row)
        << c.width << " x " << c.height << " rows " << c.rowBytes << " image " << c.imageBytes;
    EXPECT_EQ(problem.empty(), c.row.has_value()) << problem;
  }
}

}  // namespace
