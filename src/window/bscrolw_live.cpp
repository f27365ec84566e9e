// The live displays of the image window: the full-screen view and the
// animation that blinks it between two pictures.
#include <algorithm>

#include "platform/fullscreen.h"
#include "platform/timer.h"
#include "window/bscrolw.h"

void TBitScrollWindow::FullScreen() {
  MatrixLock lock(picture_.Pixels);
  // What cannot be shown is not shown; there is nothing to say.
  if (lock) DisplayDib(&picture_.Info, picture_.Pixels.ArrayAddr, 0);
}

namespace {
// Whether `destination`'s pixels can be shown with `source`'s header.
bool HoldsFrameOf(const TPicture& source, const TPicture& destination) {
  return source.HasPixels() && destination.Pixels.ByteSize() >= source.Info.bmiHeader.biSizeImage;
}
}  // namespace

bool TBitScrollWindow::StartAnimation(TBitScrollWindow& destination) {
  if (!HoldsFrameOf(picture_, destination.picture_)) {
    Application->MessageBox(this,
                            "The destination holds fewer pixels than the source's picture: animate two images of "
                            "one size",
                            "Graventa", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (!animationTimer_) animationTimer_ = std::make_unique<TTimer>();
  animationPartner_ = &destination;
  monitorOn_ = true;
  ShowFrameOf(picture_);
  animationShowsPartner_ = false;
  animationTimer_->Start(TTimer::RefreshInterval(), [this] { AnimationStep(); });
  return true;
}

bool TBitScrollWindow::Animating() const { return animationTimer_ && animationTimer_->Active(); }

void TBitScrollWindow::AnimationStep() {
  TBitScrollWindow* partner = animationPartner_;
  // The other window may have gone or changed its size meanwhile.
  bool fits = false;
  if (auto* frame = dynamic_cast<TMDIWindow*>(Parent())) {
    const std::vector<TWindow*> children = frame->Children();
    fits = std::find(children.begin(), children.end(), partner) != children.end() &&
           HoldsFrameOf(picture_, partner->picture_);
  }
  if (!monitorOn_ || !fits) {
    // A click ends the blinking on the destination's picture.
    if (fits) ShowFrameOf(partner->picture_);
    animationTimer_->Stop();
    animationPartner_ = nullptr;
    monitorOn_ = false;
    return;
  }
  animationShowsPartner_ = !animationShowsPartner_;
  ShowFrameOf(animationShowsPartner_ ? partner->picture_ : picture_);
}

void TBitScrollWindow::ShowFrameOf(const TPicture& source) {
  MatrixLock lock(source.Pixels);
  if (lock) ShowBits(source.Pixels.ArrayAddr);
}
