// The board driver against the simulated board: the exact port accesses of
// the register handshake, the address and the default register set; where a
// captured frame lands; and a board that does not answer.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "grabber/grabber.h"
#include "platform/simgrabber.h"

namespace {

// A fresh board behind a recorder, installed as the program's ports.
struct RecordedBoard {
  // The order of the members matters: each is built on the one before it, and they are destroyed
  // in reverse, so the installation ends while the recorder and the board still exist.
  TSimulatedGrabber board;
  TPortRecorder recorder{board};
  TPortsInstalled installed{recorder};
};

TEST(GrabberDriver, RegisterWriteAndReadFollowTheHandshake) {
  RecordedBoard b;
  // Asked of the board directly, past the recorder, so this access is not in the list compared
  // below.
  const std::uint8_t status = b.board.In(CTL_STAT);
  ASSERT_TRUE(WriteReg(5, 0x2F));
  // The value goes out first, then the register number with 0x80 added to mark a write: 5 becomes
  // 0x85. The board answers by flipping bit 0x40 of the status, which is what the driver waits
  // for.
  EXPECT_EQ(b.recorder.Accesses, (std::vector<TPortAccess>{PortOut(0x241, 0x2F), PortIn(0x246, status),
                                                           PortOut(0x240, 0x85), PortIn(0x246, status ^ 0x40)}));
  EXPECT_EQ(b.board.Registers()[5], 0x2F);

  // Register 1 reads back what was written, with the frame-grabbed bit of the board.
  ASSERT_TRUE(WriteReg(1, 0x13));
  b.recorder.Accesses.clear();
  std::uint8_t value = 0;
  ASSERT_TRUE(ReadReg(1, value));
  EXPECT_EQ(value, 0x13);
  // Two writes have flipped bit 0x40 twice, so the read begins with the first status again. The
  // register number goes out without 0x80, and the data port is read only after the flip.
  EXPECT_EQ(b.recorder.Accesses, (std::vector<TPortAccess>{PortIn(0x246, status), PortOut(0x240, 0x01),
                                                           PortIn(0x246, status ^ 0x40), PortIn(0x241, 0x13)}));
}

TEST(GrabberDriver, SetAddressWritesLowHighLow) {
  RecordedBoard b;
  SetAddress(0x1234);
  EXPECT_EQ(b.recorder.Accesses,
            (std::vector<TPortAccess>{PortOut(0x242, 0x34), PortOut(0x243, 0x12), PortOut(0x242, 0x34)}));
}

TEST(GrabberDriver, SetPalWritesTheFortyEightDefaultRegistersInOrder) {
  RecordedBoard b;
  DEFAULTREGS.Reg[4] = 0x99;  // registers 3 - 7 keep what the table holds
  ASSERT_TRUE(SetPal());
  std::vector<std::pair<int, int>> writes;  // register, value
  // The value is written before the register number, so it is kept until the number arrives and
  // shows where it belongs; -1 would mean that no value had been sent.
  int pendingValue = -1;
  for (const TPortAccess& a : b.recorder.Accesses) {
    if (a.Out && a.Port == DATAREG) pendingValue = a.Value;
    if (a.Out && a.Port == IOBASE) {
      ASSERT_TRUE(a.Value & 0x80) << "a register read inside SetPal";
      writes.emplace_back(a.Value - 0x80, pendingValue);
    }
  }
  // Has to stop the test on a mismatch, because the checks below index up to writes[47].
  ASSERT_EQ(writes.size(), 48u);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(writes[i].first, i);
  const std::vector<std::pair<int, int>> samples{{0, 0x81}, {1, 0x41}, {2, 0x02}, {3, 0x00}, {4, 0x99},
                                                 {8, 0xDC}, {17, 0x02}, {18, 0x2F}, {29, 0x1E}, {32, 0x01},
                                                 {34, 0x2F}, {45, 0x1E}, {46, 0x6E}, {47, 0x00}};
  for (const auto& [reg, value] : samples) EXPECT_EQ(writes[reg].second, value) << "register " << reg;
  DEFAULTREGS.Reg[4] = 0;
}

TEST(GrabberDriver, ResetPulsesTheControlPort) {
  RecordedBoard b;
  SetReset(1);
  SetReset(0);
  std::vector<int> control;
  // Takes the value of every access in order, so an added, missing or swapped step breaks the
  // comparison.
  for (const TPortAccess& a : b.recorder.Accesses) control.push_back(a.Value);
  EXPECT_EQ(control, (std::vector<int>{0x00, 0x80, 0x00, 0x40, 0xC0, 0x40, 0x00}));
}

TEST(GrabberDriver, CaptureStoresTheLinesTopDownAndLeavesTheFirst256BytesAlone) {
  TSimulatedGrabber board;
  TPortsInstalled installed(board);
  std::vector<std::uint8_t> block(kFrameBlock, 0xA5);
  ASSERT_TRUE(Capture(block.data(), block.size()));
  ASSERT_EQ(board.Frames(), 1u);
  const std::uint8_t* video = board.VideoMemory();
  auto line = [&](int k) { return std::vector<std::uint8_t>(video + 256 * k, video + 256 * k + 256); };
  auto at = [&](std::size_t offset) {
    return std::vector<std::uint8_t>(block.begin() + offset, block.begin() + offset + 256);
  };
  EXPECT_EQ(at(0xFF00), line(0));
  EXPECT_EQ(at(0x0100), line(254));
  EXPECT_EQ(at(0x8000), line(127));
  // If the two lines were equal, the checks above could not tell a swapped order from the right
  // one.
  EXPECT_NE(line(0), line(254));
  EXPECT_EQ(at(0x0000), std::vector<std::uint8_t>(256, 0xA5));
}

TEST(GrabberDriver, LiveReadStoresDescending) {
  TSimulatedGrabber board;
  TPortsInstalled installed(board);
  ASSERT_TRUE(Set_Grab() && WaitFrame());
  SetAddress(0);
  std::vector<std::uint8_t> block(kFrameBlock, 0xA5);
  // Byte n of the video memory lands n bytes below the start pointer. The last of the 0xFF00
  // bytes, n = 0xFEFF, reaches offset 1, so offset 0 keeps its filling. Unlike in Capture, the
  // bytes within a line run backwards too.
  GetVRAMD(0xFF00, block.data() + 0xFF00);
  const std::uint8_t* video = board.VideoMemory();
  EXPECT_EQ(block[0xFF00], video[0]);
  EXPECT_EQ(block[0xFEFF], video[1]);
  EXPECT_EQ(block[0x0001], video[0xFEFF]);
  EXPECT_EQ(block[0x0000], 0xA5);
}

TEST(GrabberDriver, ABoardThatDoesNotAnswerEndsTheWaitInTime) {
  TSimulatedGrabber board;
  board.SetAnswering(false);
  TPortsInstalled installed(board);
  std::vector<std::uint8_t> block(kFrameBlock, 0xA5);
  const auto start = std::chrono::steady_clock::now();
  std::uint8_t value;
  EXPECT_FALSE(ReadReg(0, value));
  EXPECT_FALSE(WriteReg(0, 1));
  EXPECT_FALSE(Capture(block.data(), block.size()));
  // Three calls have to give up within ten handshake limits altogether, so a driver that ran into
  // the limit again for each register or byte would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10 * kHandshakeLimit);
  EXPECT_EQ(block, std::vector<std::uint8_t>(kFrameBlock, 0xA5));
  // A block smaller than 64 KB is refused before the board is asked.
  board.SetAnswering(true);
  std::vector<std::uint8_t> small(kFrameBlock - 1);
  EXPECT_FALSE(Capture(small.data(), small.size()));
  EXPECT_EQ(board.Frames(), 0u);
}

TEST(SimulatedGrabber, ThePictureMovesFromFrameToFrame) {
  int differing = 0;
  // 16 lines by 16 columns give 256 samples, of which more than 100 have to differ between frames
  // 1 and 2.
  for (int line = 0; line < 255; line += 16)
    for (int column = 0; column < 256; column += 16)
      differing += TSimulatedGrabber::TestPicture(1, column, line) != TSimulatedGrabber::TestPicture(2, column, line);
  EXPECT_GT(differing, 100);
}

}  // namespace
