/*
 * Wraps a repeating Qt timer whose timeout calls the stored function, so ticks arrive only while
 * the event loop runs.
 */
#include "platform/timer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cmath>

TTimer::TTimer() : timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    if (tick_) tick_();
  });
}

TTimer::~TTimer() = default;

void TTimer::Start(int intervalMs, std::function<void()> tick) {
  tick_ = std::move(tick);
  timer_->start(std::max(intervalMs, 0));
}

void TTimer::Stop() { timer_->stop(); }

bool TTimer::Active() const { return timer_->isActive(); }

int TTimer::RefreshInterval() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const double rate = screen ? screen->refreshRate() : 60.0;
  // A 60 Hz screen gives 1000 / 60 = 16.67, rounded to 17; a rate of 1 or less counts as 60.
  return std::max(1, static_cast<int>(std::lround(1000.0 / (rate > 1 ? rate : 60.0))));
}
