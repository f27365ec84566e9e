/*
 * Puts one picture, or a run of frames, on the whole screen in a frameless black window.
 * DisplayDib makes the window on first need, hands it the frame and then either returns at once or
 * runs an event loop until a key or click. State held between calls links the frames: the window,
 * the last colour table and the last bitmap. A live display is begun, fed frames with
 * DISPLAYDIB_NOWAIT while DisplayDibTakeClick is polled, and ended with DISPLAYDIB_END.
 */
#include "platform/fullscreen.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/application.h"

namespace {

// The whole-screen window: black, the picture scaled by a whole factor.
class FullScreenWidget : public QWidget {
 public:
  FullScreenWidget() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::BlankCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  void Show(const QImage& picture, bool centre) {
    picture_ = picture;
    centre_ = centre;
    update();
  }
  bool clicked = false;
  QEventLoop* waiting = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (picture_.isNull()) return;
    // A 320x200 picture on 1920x1080 gets min(6, 5) = 5, so 1600x1000 at (160, 40). A picture
    // larger than the screen keeps factor 1.
    const int factor = std::max(1, std::min(width() / picture_.width(), height() / picture_.height()));
    const QSize size = picture_.size() * factor;
    const QPoint at = centre_ ? QPoint((width() - size.width()) / 2, (height() - size.height()) / 2) : QPoint(0, 0);
    p.drawImage(QRect(at, size), picture_);
  }
  void keyPressEvent(QKeyEvent*) override { End(); }
  void mousePressEvent(QMouseEvent*) override { End(); }

 private:
  // Only records the click and stops the loop; the window is deleted later in Leave, not inside
  // its own event handler.
  void End() {
    clicked = true;
    if (waiting) waiting->quit();
  }
  QImage picture_;
  bool centre_ = true;
};

struct State {
  // Becomes null when the widget is deleted, so null means the display is down.
  QPointer<FullScreenWidget> widget;
  std::vector<RGBQUAD> colours;  // of the frame before, for DISPLAYDIB_NOPALETTE
  HBITMAP last;
};
State& Screen() {
  static State state;
  return state;
}

void Leave() {
  State& s = Screen();
  if (s.widget) {
    s.widget->hide();
    delete s.widget;
  }
}

}  // namespace

int DisplayDib(const TBitmapInfo* info, const std::uint8_t* bits, unsigned flags) {
  State& s = Screen();
  if (flags & DISPLAYDIB_END) {
    Leave();
    return DISPLAYDIB_NOERROR;
  }
  HBITMAP frame;
  if (info && bits) {
    TBitmapInfo shown = *info;
    // With no colours kept yet, the frame falls back on its own table.
    if ((flags & DISPLAYDIB_NOPALETTE) && shown.bmiHeader.biBitCount <= 8 && !s.colours.empty())
      shown.bmiColors = s.colours;
    frame = CreateDIBitmap(shown, bits);
    if (!frame) return DISPLAYDIB_INVALIDDIB;
    s.colours = shown.bmiColors;
    s.last = frame;
  } else if (!(flags & DISPLAYDIB_BEGIN)) {
    return DISPLAYDIB_INVALIDDIB;
  }
  if (!s.widget) {
    s.widget = new FullScreenWidget;
    s.widget->setGeometry(ScreenRect().left, ScreenRect().top, ScreenRect().Width(), ScreenRect().Height());
    s.widget->showFullScreen();
  }
  if (frame) s.widget->Show(frame->Image(), !(flags & DISPLAYDIB_NOCENTER));
  if (flags & (DISPLAYDIB_BEGIN | DISPLAYDIB_NOWAIT)) return DISPLAYDIB_NOERROR;

  // Shown for the person until a key or a click; a scripted run goes on.
  if (!Application || !Application->ScriptedUser()) {
    QEventLoop loop;
    s.widget->clicked = false;
    s.widget->waiting = &loop;
    s.widget->activateWindow();
    s.widget->setFocus();
    loop.exec();
    // The loop is a local, so the pointer to it must not outlive this block; the widget itself may
    // have gone while the loop ran.
    if (s.widget) s.widget->waiting = nullptr;
  }
  Leave();
  return DISPLAYDIB_NOERROR;
}

bool DisplayDibTakeClick() {
  State& s = Screen();
  if (!s.widget || !s.widget->clicked) return false;
  s.widget->clicked = false;
  return true;
}

void DisplayDibClick() {
  if (Screen().widget) Screen().widget->clicked = true;
}

bool DisplayDibActive() { return Screen().widget != nullptr; }

HBITMAP DisplayDibLastFrame() { return Screen().last; }
