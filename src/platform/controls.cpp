/*
 * Wraps Qt widgets as controls of a window. A constructor only records the text and place and
 * enters the control in its parent's list; Create later lets the subclass's Build make the widget
 * on the parent's canvas, then places and shows it. Text, check marks and scroll positions are
 * kept in the control as well, so they can be set before the widget exists. What a person does
 * comes back as a widget signal and ends in Notify, which dispatches it to the parent.
 */
#include "platform/controls.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "platform/qtbridge.h"

struct TControlImpl {
  // Becomes null by itself if Qt deletes the widget first, for instance together with the canvas.
  QPointer<QWidget> widget;
  std::vector<QMetaObject::Connection> connections;
  bool quiet = false;  // the program, not a person, is changing the widget
};

namespace {
// A radio button that a click only ever checks, as a Windows radio button:
// its group (not Qt's exclusivity, which spans the whole parent widget)
// unchecks the others.
class RadioWidget : public QRadioButton {
 public:
  RadioWidget(const QString& text, QWidget* parent) : QRadioButton(text, parent) { setAutoExclusive(false); }

 protected:
  // Setting rather than toggling keeps a click on a checked button from clearing it, which a
  // button without exclusivity would otherwise allow.
  void nextCheckState() override { setChecked(true); }
};
}  // namespace

TControl::TControl(TWindow* parent, int id, std::string text, int x, int y, int w, int h)
    : parent_(parent), id_(id), text_(std::move(text)), place_{x, y, x + w, y + h},
      impl_(std::make_unique<TControlImpl>()) {
  // The parent's list owns the control from here on, so it must come from new and the caller must
  // not delete it.
  parent_->controls_.emplace_back(this);
}

TControl::~TControl() {
  // The handlers capture this, and the widget lives on until the event loop deletes it, so they
  // are cut off first.
  for (const QMetaObject::Connection& c : impl_->connections) QObject::disconnect(c);
  // The widget may be in the middle of telling of a click: it goes later.
  if (impl_->widget) {
    impl_->widget->hide();
    impl_->widget->deleteLater();
  }
}

void TControl::Create() {
  // A second call does nothing, and neither does one made before the parent has its canvas.
  if (impl_->widget || !parent_->Impl()->canvas) return;
  Build();
  if (!impl_->widget) return;
  // A scroll bar is at least as thick as the platform draws one, centred on
  // the place it was given.
  TRect place = place_;
  if (auto* bar = qobject_cast<QScrollBar*>(impl_->widget)) {
    const int thickness = impl_->widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    if (bar->orientation() == Qt::Horizontal && place.Height() < thickness) {
      // A place 10 high with its top at 100 and a thickness of 16 gives a top of 97 and a bottom
      // of 113.
      place.top -= (thickness - place.Height()) / 2;
      place.bottom = place.top + thickness;
    } else if (bar->orientation() == Qt::Vertical && place.Width() < thickness) {
      place.left -= (thickness - place.Width()) / 2;
      place.right = place.left + thickness;
    }
  }
  impl_->widget->setGeometry(place.left, place.top, place.Width(), place.Height());
  impl_->widget->show();
}

void TControl::SetText(const std::string& text) {
  text_ = text;
  const QString t = QString::fromStdString(text);
  QWidget* w = impl_->widget;
  // The casts give null while there is no widget; then only text_ changes, and Build reads it
  // later.
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
}

TRect TControl::Bounds() const {
  if (!impl_->widget) return place_;
  const QRect r = impl_->widget->geometry();
  // QRect::right() is one less than left plus width, while TRect's right edge lies just past the
  // area, so the edges are added up here.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool TControl::IsShown() const { return impl_->widget && impl_->widget->isVisible(); }

void TControl::Notify(int id, int value) {
  // The parent may close (and delete this control) in its handler: nothing
  // of the control is used after this.
  TMessage msg{WM_COMMAND, static_cast<unsigned>(id), value, 0};
  parent_->Dispatch(msg);
}

// ---------------------------------------------------------------------------

TStatic::TStatic(TWindow* parent, int id, std::string text, int x, int y, int w, int h)
    : TControl(parent, id, std::move(text), x, y, w, h) {}

void TStatic::Build() {
  auto* label = new QLabel(QString::fromStdString(GetText()), Parent()->Impl()->canvas->viewport());
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Impl()->widget = label;
}

// ---------------------------------------------------------------------------

TButton::TButton(TWindow* parent, int id, std::string text, int x, int y, int w, int h, bool isDefault)
    : TControl(parent, id, std::move(text), x, y, w, h), IsDefault(isDefault) {}

void TButton::Build() {
  auto* button = new QPushButton(QString::fromStdString(GetText()), Parent()->Impl()->canvas->viewport());
  button->setAutoDefault(false);
  button->setDefault(IsDefault);
  Impl()->widget = button;
  Impl()->connections.push_back(
      QObject::connect(button, &QPushButton::clicked, button, [this] { Notify(Id(), 0); }));
}

void TButton::Click() {
  if (auto* b = qobject_cast<QAbstractButton*>(Impl()->widget)) b->click();
}

// ---------------------------------------------------------------------------

TGroupBox::TGroupBox(TWindow* parent, int id, std::string text, int x, int y, int w, int h)
    : TControl(parent, id, std::move(text), x, y, w, h) {}

void TGroupBox::Build() {
  auto* box = new QGroupBox(QString::fromStdString(GetText()), Parent()->Impl()->canvas->viewport());
  // A frame drawn behind its buttons, which are its siblings, with the title
  // set into its top edge a little in from the left.
  box->setStyleSheet(
      "QGroupBox { border: 1px solid palette(mid); margin-top: 0.5em; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }");
  // Siblings stack in the order they are made: a box made after its buttons would otherwise cover
  // them and take their clicks.
  box->lower();
  Impl()->widget = box;
}

void TGroupBox::SelectionChanged(int controlId) {
  if (NotifyParent) Notify(Id(), controlId);
}

// ---------------------------------------------------------------------------

TRadioButton::TRadioButton(TWindow* parent, int id, std::string text, int x, int y, int w, int h, TGroupBox* group)
    : TControl(parent, id, std::move(text), x, y, w, h), group_(group) {}

void TRadioButton::Build() {
  auto* button = new RadioWidget(QString::fromStdString(GetText()), Parent()->Impl()->canvas->viewport());
  // Carries over a Check made before the widget existed.
  button->setChecked(checked_);
  Impl()->widget = button;
  Impl()->connections.push_back(QObject::connect(button, &QAbstractButton::clicked, button, [this] { Clicked(); }));
}

// Unchecking the others calls this again with false, which returns before the loop, so the
// recursion is one level deep. setChecked does not emit clicked, so a check made by the program
// notifies nobody.
void TRadioButton::Check(bool checked) {
  checked_ = checked;
  if (auto* b = qobject_cast<QAbstractButton*>(Impl()->widget)) b->setChecked(checked);
  if (!checked) return;
  for (const auto& control : Parent()->Controls())
    if (auto* other = dynamic_cast<TRadioButton*>(control.get()); other && other != this && other->group_ == group_)
      if (other->checked_) other->Check(false);
}

void TRadioButton::Click() {
  if (auto* b = qobject_cast<QAbstractButton*>(Impl()->widget)) b->click();
}

// Check brings checked_ into line with the widget and clears the rest of the group first, so the
// parent's handler sees the final state. The notification comes last because that handler may
// delete this control.
void TRadioButton::Clicked() {
  Check(true);
  if (group_) group_->SelectionChanged(Id());
  else Notify(Id(), 0);
}

// ---------------------------------------------------------------------------

TScrollBar::TScrollBar(TWindow* parent, int id, int x, int y, int w, int h, bool isHScrollBar)
    : TControl(parent, id, "", x, y, w, h), IsHorizontal(isHScrollBar) {}

void TScrollBar::Build() {
  auto* bar = new QScrollBar(IsHorizontal ? Qt::Horizontal : Qt::Vertical, Parent()->Impl()->canvas->viewport());
  bar->setSingleStep(1);
  bar->setPageStep(10);
  Impl()->widget = bar;
  SetRange(low_, high_);
  Impl()->connections.push_back(QObject::connect(bar, &QScrollBar::valueChanged, bar, [this](int value) {
    if (!Impl()->quiet) Moved(value);
  }));
}

// A high below low is raised to low, as std::clamp needs ordered limits. The position follows the
// range: at 80 in 0 to 100, a new range of 0 to 50 leaves it at 50.
void TScrollBar::SetRange(int low, int high) {
  low_ = low;
  high_ = std::max(low, high);
  SetPosition(position_);
}

void TScrollBar::SetPosition(int position) {
  position_ = std::clamp(position, low_, high_);
  if (auto* bar = qobject_cast<QScrollBar*>(Impl()->widget)) {
    // Both calls below can emit valueChanged; quiet keeps that from reaching the parent. The range
    // goes first, or the bar would limit the new value to its old range.
    Impl()->quiet = true;
    bar->setRange(low_, high_);
    bar->setValue(position_);
    Impl()->quiet = false;
  }
}

// Uses the bar's own actions with quiet unset, so the parent hears of the move, but only if the
// value changes: LineUp at the low end sends nothing.
void TScrollBar::Act(TScrollAction action) {
  auto* bar = qobject_cast<QScrollBar*>(Impl()->widget);
  if (!bar) return;
  switch (action) {
    case TScrollAction::LineUp: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case TScrollAction::LineDown: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case TScrollAction::PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case TScrollAction::PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
  }
}

void TScrollBar::DragThumb(int position) {
  auto* bar = qobject_cast<QScrollBar*>(Impl()->widget);
  if (!bar) return;
  // Pressed, moved and released like a real drag; the bar limits the position to its range.
  bar->setSliderDown(true);
  bar->setSliderPosition(position);
  bar->setSliderDown(false);
}

void TScrollBar::Moved(int position) {
  // Stored before notifying, so that GetPosition in the handler agrees with X.
  position_ = position;
  Notify(Id(), position);
}
