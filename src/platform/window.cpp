/*
 * Puts the program's windows on Qt widgets: a scrolling canvas, held by an MDI frame or standing
 * alone as a popup, and the main window with its menu, workspace and status line. Constructors
 * make no widgets; Create does, so many methods first check that the widget exists. Widgets lead
 * back to their objects through a stored owner pointer, while menu items and accelerators send
 * command numbers. Drawing between paints goes to an overlay image kept over the window's picture.
 * Widgets may outlive their object until the event loop deletes them, so the link is cut first.
 */
#include "platform/window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QVariant>
#include <algorithm>

#include "platform/column_menu.h"
#include "platform/controls.h"
#include "platform/qtbridge.h"
#include "resources/commands.h"

// The pointer is stored as an integer in a dynamic property. A null owner is stored as 0, which
// OwnerObject passes over.
void SetOwnerObject(QWidget* widget, TWindowsObject* owner) {
  widget->setProperty("graventaOwner", QVariant::fromValue(reinterpret_cast<quintptr>(owner)));
}

// The nearest widget up the parent chain with a nonzero owner decides, so a plain child widget
// answers with the object of the window around it.
TWindowsObject* OwnerObject(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant v = w->property("graventaOwner");
    if (v.isValid() && v.value<quintptr>()) return reinterpret_cast<TWindowsObject*>(v.value<quintptr>());
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// ---------------------------------------------------------------------------

TScroller::TScroller(TWindow& window, int xUnit, int yUnit, long xRange, long yRange)
    : XRange(xRange), YRange(yRange), XUnit(xUnit), YUnit(yUnit), window_(window) {}

// Ranges are in scroll units and the bars in pixels: a range of 100 with a unit of 8 gives a bar
// from 0 to 800. Without a canvas just the numbers are kept, and TWindow::Create calls this again
// once there is one. The page and line steps come from the view's size at the time of the call.
void TScroller::SetRange(long xRange, long yRange) {
  XRange = xRange;
  YRange = yRange;
  if (CanvasWidget* c = window_.Impl()->canvas) {
    c->horizontalScrollBar()->setRange(0, static_cast<int>(std::max(0L, xRange * XUnit)));
    c->verticalScrollBar()->setRange(0, static_cast<int>(std::max(0L, yRange * YUnit)));
    c->horizontalScrollBar()->setPageStep(std::max(1, c->viewport()->width()));
    c->verticalScrollBar()->setPageStep(std::max(1, c->viewport()->height()));
    // A line (what an arrow or a wheel line moves) is a tenth of the view.
    c->horizontalScrollBar()->setSingleStep(std::max(1, c->viewport()->width() / 10));
    c->verticalScrollBar()->setSingleStep(std::max(1, c->viewport()->height() / 10));
  }
}

void TScroller::ScrollTo(long x, long y) {
  if (CanvasWidget* c = window_.Impl()->canvas) {
    c->horizontalScrollBar()->setValue(static_cast<int>(x * XUnit));
    c->verticalScrollBar()->setValue(static_cast<int>(y * YUnit));
  }
}

// The division drops the part of a unit: with a unit of 8, a bar at 20 pixels gives position 2.
// XUnit must not be zero.
long TScroller::XPos() const {
  CanvasWidget* c = window_.Impl()->canvas;
  return c ? c->horizontalScrollBar()->value() / XUnit : 0;
}
long TScroller::YPos() const {
  CanvasWidget* c = window_.Impl()->canvas;
  return c ? c->verticalScrollBar()->value() / YUnit : 0;
}

// ---------------------------------------------------------------------------

TWindow::TWindow(TWindowsObject* parent, std::string title)
    : TWindowsObject(parent, std::move(title)), impl_(std::make_unique<TWindowImpl>()) {
  // Null when the parent is the MDI frame, which is no TWindow; such a window is found through the
  // workspace instead of a popup list.
  owner_ = dynamic_cast<TWindow*>(parent);
  if (owner_) owner_->popups_.push_back(this);
}

TWindow::~TWindow() {
  // Each popup takes itself off the list as it goes.
  while (!popups_.empty()) delete popups_.back();
  // The loop above ends because each deleted popup runs this line on its owner's list.
  if (owner_) std::erase(owner_->popups_, this);
  controls_.clear();
  if (impl_->canvas) {
    impl_->canvas->Detach();
    // Commands from a focus left in the dying widgets no longer find this window.
    SetOwnerObject(impl_->canvas, nullptr);
  }
  if (impl_->frame) {
    impl_->frame->Detach();
    impl_->frame->hide();
    // Taken out of the workspace now, because deleteLater leaves the frame alive until the event
    // loop runs and Children() would still go through it.
    if (QMdiArea* area = impl_->frame->mdiArea()) area->removeSubWindow(impl_->frame);
    impl_->frame->deleteLater();
  } else if (impl_->top) {
    impl_->top->hide();
    impl_->top->deleteLater();
  }
  // The cast holds because Create sets mdiChild only after finding a TMDIWindow as parent. The
  // frame is told last, when the workspace no longer lists this window.
  if (impl_->mdiChild) static_cast<TMDIWindow*>(Parent())->ChildRemoved(*this);
}

const TResponseTable& TWindow::Responses() {
  static const TResponseTable table{&TWindowsObject::Responses(), {}};
  return table;
}

// Builds the canvas, then either a frame in the parent's workspace or a window of its own. A popup
// takes the second way even when its parent is the MDI frame. Calling it again changes nothing and
// answers true.
bool TWindow::Create() {
  if (impl_->canvas) return true;
  auto* canvas = new CanvasWidget(this);
  impl_->canvas = canvas;
  canvas->setHorizontalScrollBarPolicy(Attr.HScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  canvas->setVerticalScrollBarPolicy(Attr.VScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  auto* mdi = dynamic_cast<TMDIWindow*>(Parent());
  if (mdi && !Attr.Popup && mdi->Impl()->area) {
    auto* frame = new ChildFrame(this);
    frame->setWidget(canvas);
    frame->setWindowTitle("[*]" + QString::fromStdString(Title()));
    QMdiArea* area = mdi->Impl()->area;
    // Counted before this frame is added, so that the first window gets step 0.
    const int before = static_cast<int>(area->subWindowList().size());
    area->addSubWindow(frame);
    impl_->frame = frame;
    impl_->top = frame;
    // Never larger than the workspace, never too narrow for the caption and
    // the buttons; a position of (0, 0) is the platform's: each new window a
    // step down and right of the one before, as cascading would place it.
    const QSize room = area->viewport()->size();
    // Needs the frame and its title in place, and must come before the resize, which uses the
    // minimum width it sets.
    KeepCaptionVisible();
    // The upper limit is raised to the minimum width because clamp needs its limits in order. With
    // 500 pixels of room and a minimum of 220, a width of 900 becomes 500; with 150 pixels of room
    // it becomes 220.
    if (Attr.W > 0 && Attr.H > 0)
      frame->resize(std::clamp(Attr.W, frame->minimumWidth(), std::max(room.width(), frame->minimumWidth())),
                    std::min(Attr.H, std::max(room.height(), 1)));
    QPoint at(Attr.X, Attr.Y);
    if (Attr.X == 0 && Attr.Y == 0) {
      const int step = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame);
      // With a title bar of 24 pixels the third window goes to (48, 48), and the ninth starts
      // again at (0, 0). A window that would cross the right or bottom edge goes back to 0 in that
      // direction alone.
      at = QPoint(step * (before % 8), step * (before % 8));
      if (at.x() + frame->width() > room.width()) at.setX(0);
      if (at.y() + frame->height() > room.height()) at.setY(0);
    }
    frame->move(at);
    impl_->mdiChild = true;
    mdi->ChildAdded(*this);
  } else {
    QWidget* parentWidget = nullptr;
    if (auto* w = dynamic_cast<TWindow*>(Parent())) parentWidget = w->Impl()->top;
    Qt::WindowFlags flags = Qt::Window | Qt::Tool;
    // A popup has a caption and a close box, nothing to minimize or maximize.
    if (Attr.Popup)
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // Setting the parent together with window flags makes the canvas a top-level window that still
    // belongs to its parent widget.
    canvas->setParent(parentWidget, flags);
    canvas->setWindowTitle("[*]" + QString::fromStdString(Title()));
    if (Attr.W > 0 && Attr.H > 0) canvas->resize(Attr.W, Attr.H);
    // A popup's position counts from the frame's workspace, so that it opens
    // inside it rather than over the menu bar.
    QPoint origin(0, 0);
    if (Application && Application->MainWindow && Application->MainWindow->Impl()->area)
      origin = Application->MainWindow->Impl()->area->viewport()->mapToGlobal(QPoint(0, 0));
    canvas->move(origin + QPoint(Attr.X, Attr.Y));
    impl_->top = canvas;
  }
  // Modified state, scroll range and controls may have been set before the widgets existed, so
  // they are applied here, after the canvas and its outer window are made.
  impl_->top->setWindowModified(modified_);
  if (Scroller) Scroller->SetRange(Scroller->XRange, Scroller->YRange);
  for (const auto& control : controls_) control->Create();
  return true;
}

// A busy popup cannot be deleted while its work is still running, so it is hidden now and deleted
// later. If CanClose refuses, it stays open as it was.
void TWindow::CloseWindow() {
  if (Attr.Popup && IsBusy()) {
    if (CanClose()) {
      Show(false);
      DeleteWhenIdle();
    }
    return;
  }
  TWindowsObject::CloseWindow();
}

TControl* TWindow::ChildWithId(int id) const {
  for (const auto& control : controls_)
    if (control->Id() == id) return control.get();
  return nullptr;
}

// The title is set before KeepCaptionVisible, which measures the title the frame has at that
// moment.
void TWindow::SetCaption(const std::string& caption) {
  TWindowsObject::SetCaption(caption);
  // The placeholder shows the asterisk of unsaved changes, first, where a
  // long caption cut short still shows it.
  if (impl_->top) impl_->top->setWindowTitle("[*]" + QString::fromStdString(caption));
  KeepCaptionVisible();
}

void TWindow::SetModified(bool modified) {
  modified_ = modified;
  if (impl_->top) impl_->top->setWindowModified(modified);
}

bool TWindow::IsModified() const { return modified_; }

// The name is kept for the time the window becomes active; the status line changes at once only if
// it is active already.
void TWindow::SetLongName(const std::string& name) {
  const QString longName = QString::fromStdString(name);
  if (impl_->longName == longName) return;
  impl_->longName = longName;
  auto* mdi = dynamic_cast<TMDIWindow*>(Parent());
  if (mdi && mdi->ActiveChild() == this) mdi->ShowActiveName(name);
}

// Sets the frame's minimum width from its title. A title 100 pixels wide, a title bar of 24 and a
// border of 4 need 100 + 96 + 8 + 16 = 220; a title of 300 stops at 240. A workspace narrower than
// that lowers the minimum to its own width.
void TWindow::KeepCaptionVisible() {
  if (!impl_->frame) return;
  QMdiArea* area = impl_->frame->mdiArea();
  const QFontMetrics fm(impl_->frame->font());
  // The caption, the system menu and the three title buttons.
  const int buttons = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, impl_->frame) * 4;
  // A long path is elided; a short caption is shown whole.
  constexpr int kWidest = 240;
  const int wanted = std::min(fm.horizontalAdvance(impl_->frame->windowTitle()) + buttons + 2 * FrameThickness() + 16,
                              kWidest);
  impl_->frame->setMinimumWidth(area ? std::min(wanted, area->viewport()->width()) : wanted);
}

// Takes out the placeholder that Create and SetCaption put in front, so callers get back the plain
// caption.
std::string TWindow::Caption() const {
  return impl_->top ? impl_->top->windowTitle().remove("[*]").toStdString() : Title();
}

TRect TWindow::GetClientRect() const {
  if (!impl_->canvas) return {};
  QWidget* vp = impl_->canvas->viewport();
  return {0, 0, vp->width(), vp->height()};
}

// Without `erase` the overlay stays and the window is merely repainted. With it and no context
// open, the image is dropped and the next GetDC makes a new one.
void TWindow::Invalidate(bool erase) {
  // A context still drawing keeps its surface; it is only cleared.
  if (erase && impl_->openContexts > 0) impl_->overlay.fill(Qt::transparent);
  else if (erase) impl_->overlay = QImage();
  if (impl_->canvas) impl_->canvas->viewport()->update();
}

// Answers a context that draws on the overlay, not on the widget. The overlay is made on first use
// and remade when the client size changes, with the old drawing kept from the top left corner. The
// context refers to this window and must end before the window does.
std::unique_ptr<TDC> TWindow::GetDC() {
  const TRect client = GetClientRect();
  const QSize size(std::max(client.right, 1), std::max(client.bottom, 1));
  if (impl_->overlay.size() != size) {
    QImage grown(size, QImage::Format_ARGB32_Premultiplied);
    grown.fill(Qt::transparent);
    if (!impl_->overlay.isNull()) QPainter(&grown).drawImage(0, 0, impl_->overlay);
    impl_->overlay = grown;
  }
  // The painter lives as long as the context; the window repaints when it ends.
  struct OverlayDC : TDC {
    // The base class is initialised before the members, so *p is still valid there although p is
    // moved from right after. The QPointer turns null if the canvas is destroyed first.
    OverlayDC(std::unique_ptr<QPainter> p, TWindow& w) : TDC(*p), painter(std::move(p)), window(w), canvas(w.Impl()->canvas) {
      ++window.Impl()->openContexts;
    }
    ~OverlayDC() override {
      // The painter lets go of the overlay before the count drops, because at zero
      // Invalidate(true) may replace the image.
      painter->end();
      --window.Impl()->openContexts;
      if (canvas) canvas->viewport()->update();
    }
    void Changed() override {
      if (canvas) canvas->viewport()->update();
    }
    // An inversion needs the pixels that are on view, but the overlay is transparent wherever
    // nothing was drawn. So the visible picture is put together and copied into the overlay first,
    // once for each context; a second time would gain nothing, since the overlay then holds it.
    void BeforeInversion() override {
      if (made || !canvas) return;
      made = true;
      // What the window shows: its background, the picture at the scroll
      // position and what was drawn over it so far.
      TWindowImpl& impl = *window.Impl();
      QImage shown(impl.overlay.size(), QImage::Format_ARGB32_Premultiplied);
      shown.fill(canvas->viewport()->palette().color(QPalette::Base));
      {
        // The inner block ends this painter before the finished image is drawn from.
        QPainter p(&shown);
        if (window.Scroller && window.Scroller->AutoOrg)
          p.translate(-canvas->horizontalScrollBar()->value(), -canvas->verticalScrollBar()->value());
        TDC dc(p);
        window.Paint(dc);
        // The overlay is in view coordinates and does not scroll, so the shift used for the
        // picture is taken off first.
        p.resetTransform();
        p.drawImage(0, 0, impl.overlay);
      }
      QPainter& own = Painter();
      own.save();
      // Source mode replaces the overlay's pixels instead of blending with them; the saved state
      // gives the caller its own mode back.
      own.setCompositionMode(QPainter::CompositionMode_Source);
      own.drawImage(0, 0, shown);
      own.restore();
    }
    std::unique_ptr<QPainter> painter;
    TWindow& window;
    QPointer<CanvasWidget> canvas;
    bool made = false;
  };
  return std::make_unique<OverlayDC>(std::make_unique<QPainter>(&impl_->overlay), *this);
}

bool TWindow::IsIconic() const { return impl_->frame && impl_->frame->isMinimized(); }

void TWindow::Show(bool visible) {
  if (impl_->top) impl_->top->setVisible(visible);
}

// With 800 pixels of room and the frame at x = 300, the width stops at 500, or at the minimum
// width if that is larger. A window outside the workspace takes the size as given.
void TWindow::SetOuterSize(int width, int height) {
  if (!impl_->top) return;
  // A child never reaches past the workspace's right or bottom edge.
  if (impl_->frame && impl_->frame->mdiArea()) {
    const QSize room = impl_->frame->mdiArea()->viewport()->size();
    width = std::min(width, std::max(room.width() - impl_->frame->x(), impl_->frame->minimumWidth()));
    height = std::min(height, std::max(room.height() - impl_->frame->y(), 1));
  }
  impl_->top->resize(width, height);
}

void TWindow::SetIcon(const TBitmap& picture) {
  if (impl_->top) impl_->top->setWindowIcon(QIcon(QPixmap::fromImage(picture.Image())));
}

int TWindow::ScrollBarExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }
int TWindow::FrameThickness() { return QApplication::style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth); }
int TWindow::CaptionHeight() { return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight); }

void TWindow::SetCursor(TCursor cursor) {
  if (!impl_->canvas) return;
  impl_->canvas->viewport()->setCursor(cursor == TCursor::Cross ? Qt::CrossCursor
                                       : cursor == TCursor::HourGlass ? Qt::WaitCursor
                                                                      : Qt::ArrowCursor);
}

// In pixels, not in scroll units as XPos and YPos are. Without AutoOrg the painting is not
// shifted, and the answer is (0, 0).
TPoint TWindow::ScrollPosition() const {
  if (!impl_->canvas || !Scroller || !Scroller->AutoOrg) return {};
  return {static_cast<std::int16_t>(impl_->canvas->horizontalScrollBar()->value()),
          static_cast<std::int16_t>(impl_->canvas->verticalScrollBar()->value())};
}

// While captured, mouse events reach the canvas even from outside it, so a capture has to be
// followed by a release.
void TWindow::CaptureMouse(bool capture) {
  if (!impl_->canvas) return;
  if (capture) impl_->canvas->viewport()->grabMouse();
  else impl_->canvas->viewport()->releaseMouse();
}

TMDIWindow::TMDIWindow(std::string title, std::string menuResource)
    : TWindowsObject(nullptr, std::move(title)),
      menuResource_(std::move(menuResource)),
      impl_(std::make_unique<TMDIImpl>()) {}

TMDIWindow::~TMDIWindow() {
  // Children go first: their destructors still use the workspace and call back into this object.
  DestroyChildren();
  if (impl_->window) {
    impl_->window->Detach();
    delete impl_->window;
  }
}

const TResponseTable& TMDIWindow::Responses() {
  static const TResponseTable table{&TWindowsObject::Responses(), {
      Command(CM_TILECHILDREN, &TMDIWindow::TileChildren),
      Command(CM_CASCADECHILDREN, &TMDIWindow::CascadeChildren),
      Command(CM_ARRANGEICONS, &TMDIWindow::ArrangeIcons),
      Command(CM_CLOSECHILDREN, &TMDIWindow::CloseAllChildren),
  }};
  return table;
}

namespace {
// A single ampersand marks the access key and goes; a doubled one stands for itself. "&File" gives
// "File", and "Cut && Paste" gives "Cut & Paste".
QString StripAmpersands(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') { out += '&'; ++i; }
      continue;
    }
    out += text[i];
  }
  return out;
}

// A popup broken into columns shows them side by side, unless it holds
// popups of its own, which the columns do not open: then a break is a separator.
bool ShowsColumns(const std::vector<TMenuTemplate>& items) {
  return std::any_of(items.begin(), items.end(), [](const TMenuTemplate& i) { return i.ColumnBreak; }) &&
         std::none_of(items.begin(), items.end(), [](const TMenuTemplate& i) { return i.IsPopup(); });
}

// Calls itself for each nested popup. At the top level `menu` is null and items go on the bar;
// below it `bar` is null. `path` collects the titles passed on the way, as in "File/". Commands
// are entered in `impl` by id, where the lookup and enabling methods find them.
void AddMenuItems(QMenu* menu, QMenuBar* bar, const std::vector<TMenuTemplate>& items, const QString& path,
                  TMDIImpl& impl, TMDIWindow* frame) {
  const bool inColumns = menu && ShowsColumns(items);
  // Starts with one column, so back() is valid before the first break.
  std::vector<std::vector<QAction*>> columns(1);  // nullptr: a separator
  for (const TMenuTemplate& item : items) {
    if (item.ColumnBreak && inColumns) columns.emplace_back();
    else if (item.ColumnBreak && menu) menu->addSeparator();
    const QString text = QString::fromStdString(item.Text);
    if (item.Separator) {
      if (inColumns) columns.back().push_back(nullptr);
      else if (menu) menu->addSeparator();
    } else if (item.IsPopup()) {
      QMenu* sub = menu ? menu->addMenu(text) : bar->addMenu(text);
      // Menus directly on the bar announce that they open; nested ones do not.
      if (!menu) QObject::connect(sub, &QMenu::aboutToShow, sub, [frame] { frame->MenuOpening(); });
      AddMenuItems(sub, nullptr, item.Items, path + StripAmpersands(text) + "/", impl, frame);
    } else {
      // In columns the action is the menu's child but not one of its items:
      // the columns show it.
      QAction* action = inColumns ? new QAction(text, menu) : menu ? menu->addAction(text) : bar->addAction(text);
      if (inColumns) columns.back().push_back(action);
      // The handler copies the number, so it does not depend on the menu template after Create is
      // done.
      const unsigned id = item.Id;
      QObject::connect(action, &QAction::triggered, [id] { Application->SendCommand(id); });
      impl.actions[id] = action;
      // What follows the tab is the shortcut shown beside the text: "&Open\tCtrl+O" under "File/"
      // is kept as "File/Open".
      impl.paths[id] = path + StripAmpersands(text.section(QLatin1Char('\t'), 0, 0));
      if (!item.Always) impl.greyable.push_back(id);
    }
  }
  if (inColumns) new ColumnMenuWidget(menu, columns);  // the menu owns it
}
}  // namespace

// Builds the window, the workspace, the menu and the status line in that order, and answers false
// when the menu cannot be loaded. The window is not shown here; Show does that.
bool TMDIWindow::Create() {
  if (impl_->window) return true;
  auto* window = new FrameWidget(this);
  impl_->window = window;
  auto* area = new QMdiArea(window);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  window->setCentralWidget(area);
  impl_->area = area;
  // The window that becomes active shows its full name in the status line.
  QObject::connect(area, &QMdiArea::subWindowActivated, window, [this](QMdiSubWindow* sub) {
    // `sub` is null when no child is active, which clears the name.
    auto* canvas = sub ? dynamic_cast<CanvasWidget*>(sub->widget()) : nullptr;
    ShowActiveName(canvas && canvas->Owner() ? canvas->Owner()->Impl()->longName.toStdString() : std::string());
  });
  window->setWindowTitle(QString::fromStdString(Title()));
  // A 1024 x 768 frame where the screen has room for it with its title bar
  // and borders; else it fills the screen, maximized, at every scale.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  constexpr int kWidth = 1024, kHeight = 768, kDecorations = 64;
  // A screen 1024 wide is less than 1024 + 64 = 1088, so Show maximizes the window; 1920 x 1080
  // has room both ways.
  impl_->fillsScreen = available.width() < kWidth + kDecorations || available.height() < kHeight + kDecorations;
  window->resize(std::min(kWidth, available.width()), std::min(kHeight, available.height()));
  window->move(available.topLeft());
  if (auto menu = LoadMenu(menuResource_)) AddMenuItems(nullptr, window->menuBar(), *menu, "", *impl_, this);
  else return false;
  // A permanent widget stays in view while ShowStatus puts up a passing message.
  impl_->activeName = new QLabel(window);
  window->statusBar()->addPermanentWidget(impl_->activeName);

  const std::pair<const char*, void (TMDIWindow::*)()> keys[] = {
      {"Ctrl+F6", &TMDIWindow::NextChild}, {"Ctrl+Shift+F6", &TMDIWindow::PreviousChild},
      {"Ctrl+F4", &TMDIWindow::CloseActiveChild}};
  for (const auto& [key, action] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(key), window);
    // Works from popups too, which are windows of their own and would not pass the keys to this
    // one.
    shortcut->setContext(Qt::ApplicationShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [this, action = action] { (this->*action)(); });
  }
  // Must follow the building of the menu, since it looks up the "Tile" action there.
  ListChildrenInWindowMenu();
  return true;
}

void TMDIWindow::ListChildrenInWindowMenu() {
  // The menu that holds "Tile" lists the open image windows at its end.
  auto tile = impl_->actions.find(CM_TILECHILDREN);
  if (tile == impl_->actions.end()) return;
  // An item directly on the bar has no QMenu as parent, and then no list is made.
  auto* menu = qobject_cast<QMenu*>(tile->second->parent());
  if (!menu) return;
  // The list is rebuilt whenever the menu is about to open, so it needs no upkeep as children
  // come, go or change their captions.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
    for (QAction* old : impl_->windowList) {
      menu->removeAction(old);
      delete old;
    }
    impl_->windowList.clear();
    const std::vector<TWindow*> children = Children();
    if (!children.empty()) impl_->windowList.push_back(menu->addSeparator());
    for (size_t i = 0; i < children.size(); ++i) {
      TWindow* child = children[i];
      // The caption is filled in last, so a "%1" inside it is not taken for a place to fill.
      QAction* item = menu->addAction(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(child->Caption())));
      item->setCheckable(true);
      item->setChecked(child == ActiveChild());
      QObject::connect(item, &QAction::triggered, menu, [this, child] {
        // The child may be gone by the time the item is chosen. Its pointer is looked for among
        // the present children before it is used.
        const std::vector<TWindow*> now = Children();
        if (std::find(now.begin(), now.end(), child) != now.end()) Activate(child);
      });
      impl_->windowList.push_back(item);
    }
  });
}

void TMDIWindow::NextChild() {
  if (impl_->area) impl_->area->activateNextSubWindow();
}

void TMDIWindow::PreviousChild() {
  if (impl_->area) impl_->area->activatePreviousSubWindow();
}

void TMDIWindow::CloseActiveChild() {
  if (TWindow* child = ActiveChild()) child->CloseWindow();
}

std::string TMDIWindow::MenuText(unsigned id) const {
  auto it = impl_->paths.find(id);
  if (it == impl_->paths.end()) return {};
  const QString path = it->second;
  // For a path without a slash lastIndexOf gives -1, so the text is taken from 0, whole.
  return path.mid(path.lastIndexOf('/') + 1).toStdString();
}

void TMDIWindow::ShowStatus(const std::string& text, int seconds) {
  // Zero seconds leaves the message up until another one replaces it.
  if (impl_->window) impl_->window->statusBar()->showMessage(QString::fromStdString(text), seconds * 1000);
}

void TMDIWindow::ShowActiveName(const std::string& name) {
  if (impl_->activeName) impl_->activeName->setText(QString::fromStdString(name));
}

std::string TMDIWindow::ActiveNameShown() const {
  return impl_->activeName ? impl_->activeName->text().toStdString() : std::string();
}

std::string TMDIWindow::StatusText() const {
  return impl_->window ? impl_->window->statusBar()->currentMessage().toStdString() : std::string();
}

void TMDIWindow::SetCaption(const std::string& caption) {
  TWindowsObject::SetCaption(caption);
  if (impl_->window) impl_->window->setWindowTitle(QString::fromStdString(caption));
}

std::string TMDIWindow::Caption() const {
  return impl_->window ? impl_->window->windowTitle().toStdString() : Title();
}

// Asking already closes: children that agree are gone even when another refuses and the frame
// stays open.
bool TMDIWindow::CanClose() { return CloseChildren(); }

void TMDIWindow::EnableMenuItem(unsigned id, bool enabled) {
  auto it = impl_->actions.find(id);
  if (it != impl_->actions.end()) it->second->setEnabled(enabled);
}

bool TMDIWindow::IsMenuItemEnabled(unsigned id) const {
  auto it = impl_->actions.find(id);
  return it != impl_->actions.end() && it->second->isEnabled();
}

bool TMDIWindow::HasMenuItem(unsigned id) const { return impl_->actions.count(id) > 0; }

const std::vector<unsigned>& TMDIWindow::GreyableMenuItems() const { return impl_->greyable; }

// Takes a full path or its last parts: "Open" finds "File/Open" but not "File/Reopen", as the
// match must begin after a slash. The first match wins, and 0 means none.
unsigned TMDIWindow::FindMenuCommand(const std::string& text) const {
  const QString wanted = StripAmpersands(QString::fromStdString(text));
  for (const auto& [id, path] : impl_->paths) {
    if (path == wanted || path.endsWith("/" + wanted)) return id;
  }
  return 0;
}

std::vector<std::string> TMDIWindow::MenuBarTexts() const {
  std::vector<std::string> texts;
  if (impl_->window)
    for (QAction* a : impl_->window->menuBar()->actions()) texts.push_back(a->text().toStdString());
  return texts;
}

// Answers a list of its own in creation order, so callers may delete children while going through
// it.
std::vector<TWindow*> TMDIWindow::Children() const {
  std::vector<TWindow*> children;
  if (!impl_->area) return children;
  for (QMdiSubWindow* sub : impl_->area->subWindowList(QMdiArea::CreationOrder)) {
    auto* canvas = dynamic_cast<CanvasWidget*>(sub->widget());
    if (canvas && canvas->Owner()) children.push_back(canvas->Owner());
  }
  return children;
}

TWindow* TMDIWindow::ActiveChild() const {
  if (!impl_->area) return nullptr;
  QMdiSubWindow* sub = impl_->area->activeSubWindow();
  // No sub-window counts as active while the main window lacks the focus; the current one is then
  // still the child that commands are meant for.
  if (!sub) sub = impl_->area->currentSubWindow();
  auto* canvas = sub ? dynamic_cast<CanvasWidget*>(sub->widget()) : nullptr;
  return canvas ? canvas->Owner() : nullptr;
}

void TMDIWindow::Activate(TWindow* child) {
  if (impl_->area && child && child->Impl()->frame) impl_->area->setActiveSubWindow(child->Impl()->frame);
}

void TMDIWindow::TileChildren() { if (impl_->area) impl_->area->tileSubWindows(); }
void TMDIWindow::CascadeChildren() { if (impl_->area) impl_->area->cascadeSubWindows(); }

void TMDIWindow::ArrangeIcons() {
  // Minimized children line up along the bottom edge of the area.
  if (!impl_->area) return;
  int x = 0;
  const int bottom = impl_->area->viewport()->height();
  for (QMdiSubWindow* sub : impl_->area->subWindowList(QMdiArea::CreationOrder)) {
    if (!sub->isMinimized()) continue;
    sub->move(x, bottom - sub->height());
    // Three minimized frames 160 pixels wide land at x = 0, 160 and 320; the row does not wrap.
    x += sub->width();
  }
}

// Goes on past a child that is busy or refuses, so the others still close. True means that no
// child was left open by a refusal.
bool TMDIWindow::CloseChildren() {
  bool all = true;
  for (TWindow* child : Children()) {
    if (child->IsBusy() || !child->CanClose()) { all = false; continue; }
    delete child;
  }
  return all;
}

void TMDIWindow::CloseAllChildren() { CloseChildren(); }

// Deletes without asking CanClose, unlike CloseChildren; the destructor uses it when there is no
// turning back.
void TMDIWindow::DestroyChildren() {
  for (TWindow* child : Children()) delete child;
}

void TMDIWindow::CloseWindow() {
  // Closing goes through the platform, which asks CanClose and ends the run.
  if (impl_->window) QMetaObject::invokeMethod(impl_->window, "close", Qt::QueuedConnection);
}

void TMDIWindow::Show(bool visible) {
  if (!impl_->window) return;
  if (visible && impl_->fillsScreen) impl_->window->showMaximized();
  else impl_->window->setVisible(visible);
}

// Call it once, after Create: without a window the table is dropped, and a second call would add
// the same keys again, which Qt treats as ambiguous and does not activate.
void TMDIWindow::InstallAccelerators(const std::vector<TAccelerator>& table) {
  if (!impl_->window) return;
  for (const TAccelerator& a : table) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromStdString(a.Key)), impl_->window);
    shortcut->setContext(Qt::ApplicationShortcut);
    const unsigned id = a.Id;
    QObject::connect(shortcut, &QShortcut::activated, [id] { Application->SendCommand(id); });
  }
}
