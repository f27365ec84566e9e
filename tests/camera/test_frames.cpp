// Camera frames turned into the frame grabber's 256 x 255 grey picture: where
// the picture lands, how its pixels are averaged, Motion-JPEG within a
// tolerance, and frames that do not hold what they claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "camera/frame_convert.h"
#include "camera_support.h"

namespace {

using Picture = std::vector<std::uint8_t>;  // 255 lines of 256, top first
constexpr int kColumns = 256, kLines = 255;

TEST(FitIntoVideo, KeepsTheAspectCentredInTheFrame) {
  struct Case {
    int width, height;
    TFittedRect fit;
  };
  for (const Case& c : std::vector<Case>{{640, 480, {0, 31, 256, 192}},
                                         {1280, 720, {0, 55, 256, 144}},
                                         {256, 255, {0, 0, 256, 255}},
                                         {480, 640, {32, 0, 191, 255}},  // upright
                                         {128, 96, {0, 31, 256, 192}},   // enlarged
                                         {8192, 1, {0, 127, 256, 1}},    // never thinner than a line
                                         {0, 480, {0, 0, 0, 0}}})
    EXPECT_EQ(FitIntoVideo(c.width, c.height), c.fit) << c.width << " x " << c.height;
}

// The picture a frame gives, black where nothing was drawn.
Picture Convert(const TCameraFrame& frame, bool& converted, std::string& problem) {
  Picture picture(kColumns * kLines, 0x5A);
  TGreyImage scratch;
  converted = ConvertFrame(frame, scratch, TVideoSource::Picture(picture.data(), picture.size()), problem);
  return picture;
}

TEST(ConvertFrame, YuyvGivesTheLumaShrunkOrEnlargedIntoTheFittedRectangle) {
  struct Case {
    const char* what;
    int width, height;
    std::size_t rowBytes;
    std::function<std::uint8_t(int, int)> luma;
    // The expected pixel at (u, v) of the fitted rectangle.
    std::function<std::uint8_t(int, int)> expected;
  };
  // 5 x 5 blocks of one level shrink by 2.5 into 2 x 2 blocks, whatever the
  // boxes' borders; 2 x 2 boxes give their rounded mean; a pixel enlarged
  // twice fills 2 x 2.
  auto block = [](int x, int y) { return static_cast<std::uint8_t>(3 * (x / 5) + 5 * (y / 5)); };
  const std::vector<Case> cases{
      {"640 x 480, rows padded", 640, 480, 1288, block,
       [](int u, int v) { return static_cast<std::uint8_t>(3 * (u / 2) + 5 * (v / 2)); }},
      {"512 x 510", 512, 510, 1024, [](int x, int y) { return static_cast<std::uint8_t>(100 * (x % 2) + 41 * (y % 2)); },
       [](int, int) { return std::uint8_t{71}; }},  // (0 + 100 + 41 + 141) / 4 = 70.5
      {"128 x 96", 128, 96, 256, [](int x, int y) { return static_cast<std::uint8_t>(x + y); },
       [](int u, int v) { return static_cast<std::uint8_t>(u / 2 + v / 2); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    bool converted = false;
    std::string problem;
    const Picture picture = Convert(YuyvFrame(c.width, c.height, c.rowBytes, c.luma, bytes), converted, problem);
    ASSERT_TRUE(converted) << c.what << ": " << problem;
    const TFittedRect fit = FitIntoVideo(c.width, c.height);
    int wrong = 0;
    for (int line = 0; line < kLines; ++line)
      for (int column = 0; column < kColumns; ++column) {
        const int u = column - fit.Left, v = line - fit.Top;
        const bool inside = u >= 0 && u < fit.Width && v >= 0 && v < fit.Height;
        const std::uint8_t want = inside ? c.expected(u, v) : 0;
        if (picture[line * kColumns + column] != want && ++wrong <= 3)
          ADD_FAILURE() << c.what << ": (" << column << ", " << line << ") is "
                        << int{picture[line * kColumns + column]} << ", not " << int{want};
      }
    EXPECT_EQ(wrong, 0) << c.what;
  }
}

// A smooth picture with an edge in it, as a camera sees things.
std::uint8_t Scene(int x, int y) {
  const int level = 40 + (x * 150) / 640 + (y * 50) / 480;
  return static_cast<std::uint8_t>(x > 300 && x < 420 && y > 200 && y < 330 ? 235 : level);
}

TEST(ConvertFrame, MotionJpegWithoutHuffmanTablesGivesTheLumaWithinFourLevels) {
  std::vector<std::uint8_t> yuyv;
  bool converted = false;
  std::string problem;
  const Picture exact = Convert(YuyvFrame(640, 480, 1280, Scene, yuyv), converted, problem);
  ASSERT_TRUE(converted) << problem;

  const std::vector<std::uint8_t> jpeg = CameraJpeg(640, 480, Scene);
  ASSERT_GT(jpeg.size(), 1000u);
  ASSERT_EQ(std::search(jpeg.begin(), jpeg.end(), std::begin({0xFF, 0xC4}), std::end({0xFF, 0xC4})), jpeg.end())
      << "the frame still has Huffman tables";
  const Picture decoded = Convert({TCameraFormat::MJPEG, 640, 480, 0, jpeg}, converted, problem);
  ASSERT_TRUE(converted) << problem;
  int worst = 0;
  for (std::size_t i = 0; i < exact.size(); ++i) worst = std::max(worst, std::abs(exact[i] - decoded[i]));
  EXPECT_LE(worst, 4);
  // The black bands stay black.
  EXPECT_TRUE(std::all_of(decoded.begin(), decoded.begin() + 31 * kColumns, [](auto p) { return p == 0; }));
}

TEST(ConvertFrame, FramesThatDoNotHoldWhatTheyClaimAreRefusedUntouched) {
  std::vector<std::uint8_t> bytes;
  YuyvFrame(64, 48, 128, Scene, bytes);
  std::vector<std::uint8_t> jpeg = CameraJpeg(64, 48, Scene);
  std::vector<std::uint8_t> huge = jpeg;  // its frame header claims 60000 x 60000
  for (std::size_t i = 0; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xEA;
      huge[i + 6] = huge[i + 8] = 0x60;
      break;
    }
  const std::vector<std::uint8_t> noise(5000, 0x3C);
  struct Case {
    const char* what;
    TCameraFrame frame;
  };
  const std::vector<Case> cases{
      {"a byte short", {TCameraFormat::YUYV, 64, 48, 128, std::span(bytes).first(bytes.size() - 1)}},
      {"rows shorter than two bytes a pixel", {TCameraFormat::YUYV, 64, 48, 127, bytes}},
      {"higher than the bytes", {TCameraFormat::YUYV, 64, 49, 128, bytes}},
      {"no width", {TCameraFormat::YUYV, 0, 48, 128, bytes}},
      {"empty", {TCameraFormat::YUYV, 64, 48, 128, {}}},
      {"wider than any camera", {TCameraFormat::YUYV, 100000, 1, 200000, bytes}},
      {"no JPEG", {TCameraFormat::MJPEG, 64, 48, 0, noise}},
      {"an empty JPEG", {TCameraFormat::MJPEG, 64, 48, 0, {}}},
      {"a JPEG cut in its header", {TCameraFormat::MJPEG, 64, 48, 0, std::span(jpeg).first(100)}},
      {"a JPEG of 60000 x 60000", {TCameraFormat::MJPEG, 64, 48, 0, huge}},
  };
  for (const Case& c : cases) {
    bool converted = true;
    std::string problem;
    const Picture picture = Convert(c.frame, converted, problem);
    EXPECT_FALSE(converted) << c.what;
    EXPECT_FALSE(problem.empty()) << c.what;
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](auto p) { return p == 0x5A; })) << c.what;
  }
}

TEST(ConvertFrame, AMotionJpegFrameCutShortGivesItsTopAndGreyBelow) {
  const std::vector<std::uint8_t> jpeg = CameraJpeg(640, 480, Scene);
  std::vector<std::uint8_t> yuyv;
  bool converted = false;
  std::string problem;
  const Picture exact = Convert(YuyvFrame(640, 480, 1280, Scene, yuyv), converted, problem);
  const Picture cut = Convert({TCameraFormat::MJPEG, 640, 480, 0, std::span(jpeg).first(jpeg.size() / 3)},
                              converted, problem);
  ASSERT_TRUE(converted) << problem;
  // The top lines of the picture came; the bottom ones did not.
  for (int column = 0; column < kColumns; ++column) {
    EXPECT_LE(std::abs(cut[40 * kColumns + column] - exact[40 * kColumns + column]), 4) << column;
    EXPECT_NEAR(cut[210 * kColumns + column], 128, 2) << column;
  }
}

}  // namespace
