// "Grab Video": the frame grabber's live picture on the whole screen until
// the user clicks, then one frame captured into the image.
#include <algorithm>

#include "grabber/grabber.h"
#include "platform/fullscreen.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "process/bmprocess.h"

namespace {
const char* const kNoAnswer = "The frame grabber does not answer";

// Resets the board and loads its default registers, video off.
bool InitBoard() {
  SetReset(1);
  SetReset(0);
  if (!SetPal() || !Clr_VidEnable()) return false;
  Delay(1000);
  if (!Clr_Grab()) return false;
  SetAddress(0);
  return ClrGenlock();
}
}  // namespace

bool TBMProcess::HoldsFrame() const {
  // 256 columns, so that the lines of a frame are the rows of the image, and
  // 256 rows: a 64 KB block for the 255 lines and the row below them.
  const LargeByteMatrix& pixels = Picture().Pixels;
  return BitCount() == 8 && PixelWidth() == kFrameColumns && pixels.MaxCols == kFrameColumns &&
         pixels.MaxRows >= 256 && pixels.ByteSize() >= kFrameBlock;
}

void TBMProcess::CMGrabVideo() {
  if (Grabbing()) return;
  if (!HoldsFrame()) {
    ErrorMessage("A video frame is 256 X 255 pixels: grab it into an 8-bit image 256 pixels wide and at least "
                 "256 rows high (File New 256 X 256)");
    return;
  }
  if (!InitBoard() || !Clr_VidEnable()) {
    ErrorMessage(kNoAnswer);
    return;
  }
  SetMonitorOn(true);
  {
    const LargeByteMatrix& pixels = Picture().Pixels;
    MatrixLock lock(pixels);
    if (!lock) return;
    grabBlock_.assign(pixels.ArrayAddr, pixels.ArrayAddr + pixels.ByteSize());
  }
  ShowBits(grabBlock_.data());
  DisplayDib(&Picture().Info, grabBlock_.data(), DISPLAYDIB_BEGIN);
  // The live frames come from the event loop, so that the program goes on
  // answering, and a click into this window reaches it and ends them.
  if (!grabTimer_) grabTimer_ = std::make_unique<TTimer>();
  grabTimer_->Start(TTimer::RefreshInterval(), [this] { GrabStep(); });
}

bool TBMProcess::GrabStep() {
  if (!Grabbing()) return false;
  // A key or a click on the full-screen picture, like a click into the window.
  if (DisplayDibTakeClick()) SetMonitorOn(false);
  if (!HoldsFrame() || Picture().Pixels.ByteSize() != grabBlock_.size()) {
    EndLiveVideo();
    BmpCreate();
    ErrorMessage("The image changed while the video ran: nothing was grabbed");
    return false;
  }
  std::uint8_t* block = grabBlock_.data();
  if (MonitorOn()) {
    // One live frame: video byte k to block offset 0xFF00 - k, shown at once.
    if (!Set_Grab() || !WaitFrame()) {
      EndLiveVideo();
      BmpCreate();
      ErrorMessage(kNoAnswer);
      return false;
    }
    SetAddress(0);
    GetVRAMD(0xFF00, block + 0xFF00);
    DisplayDib(&Picture().Info, block, DISPLAYDIB_NOWAIT | DISPLAYDIB_NOPALETTE);
    return true;
  }

  // The click: leave the full screen and capture the frame into the image.
  DisplayDib(nullptr, nullptr, DISPLAYDIB_END);
  const bool captured = Capture(block, grabBlock_.size());
  if (captured) {
    RunAsOneStep(TChangeScope::Whole, [&] {
      LargeByteMatrix& pixels = Pixels();
      MatrixLock lock(pixels);
      if (lock) std::copy(grabBlock_.begin(), grabBlock_.end(), pixels.ArrayAddr);
    });
  }
  EndLiveVideo();
  BmpCreate();
  Invalidate(false);
  if (!captured) ErrorMessage(kNoAnswer);
  return false;
}

void TBMProcess::EndLiveVideo() {
  if (grabTimer_) grabTimer_->Stop();
  if (!Grabbing()) return;
  grabBlock_.clear();
  grabBlock_.shrink_to_fit();
  SetMonitorOn(false);
  if (DisplayDibActive()) DisplayDib(nullptr, nullptr, DISPLAYDIB_END);
}

bool TBMProcess::CanClose() {
  EndLiveVideo();
  return TBitScrollWindow::CanClose();
}
