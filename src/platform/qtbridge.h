#pragma once
// Inside the platform layer only: the Qt widgets behind windows and dialogs.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLabel>
#include <QPointer>
#include <map>

#include "platform/application.h"

// The object a widget belongs to, for routing commands from the focus.
void SetOwnerObject(QWidget* widget, TWindowsObject* owner);
TWindowsObject* OwnerObject(const QWidget* widget);


class CanvasWidget;
class ChildFrame;
class FrameWidget;
class DialogWidget;

struct TWindowImpl {
  QPointer<CanvasWidget> canvas;
  QPointer<ChildFrame> frame;    // inside the MDI area
  QPointer<QWidget> top;         // the outermost widget: frame or popup window
  QImage overlay;                // what GetDC drew since the last erase
  bool mdiChild = false;         // the frame was told of this child (ChildAdded)
  int openContexts = 0;          // contexts from GetDC drawing on the overlay
  QString longName;              // the full name: tooltip over the title, status line
};

struct TMDIImpl {
  QPointer<FrameWidget> window;
  QPointer<QMdiArea> area;
  std::map<unsigned, QAction*> actions;     // menu items by command id
  std::map<unsigned, QString> paths;        // "Popup/Item" text of each item
  std::vector<unsigned> greyable;           // items not marked ALWAYS, in menu order
  std::vector<QAction*> windowList;         // the children listed in the Window menu
  bool fillsScreen = false;                 // the screen is too small for the usual frame
  QPointer<QLabel> activeName;              // the active window's full name, in the status line
};

struct TDialogImpl {
  QPointer<DialogWidget> widget;
  std::map<int, QWidget*> controls;
  bool modalRun = false;
};

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QPainter>
#include <QScrollBar>
#include <QHelpEvent>
#include <QToolTip>

// The client area of a window: paints through the owner, scrolls, and turns
// mouse and size events into messages for the owner's dispatch table.

class CanvasWidget : public QAbstractScrollArea {
 public:
  explicit CanvasWidget(TWindow* owner) : owner_(owner) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    SetOwnerObject(this, owner);
  }
  void Detach() { owner_ = nullptr; }
  TWindow* Owner() const { return owner_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!owner_) return;
    QPainter painter(viewport());
    if (owner_->Scroller && owner_->Scroller->AutoOrg)
      painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    {
      TDC dc(painter);
      owner_->Paint(dc);
    }
    painter.resetTransform();
    TWindowImpl* impl = owner_->Impl();
    if (!impl->overlay.isNull()) painter.drawImage(0, 0, impl->overlay);
  }
  void scrollContentsBy(int, int) override { viewport()->update(); }
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    Send(WM_SIZE, SIZE_RESTORED, viewport()->width(), viewport()->height());
  }
  void mousePressEvent(QMouseEvent* e) override {
    Send(e->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, 0, e->position().x(), e->position().y());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    Send(e->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP, 0, e->position().x(), e->position().y());
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Send(WM_LBUTTONDBLCLK, 0, e->position().x(), e->position().y());
  }
  void mouseMoveEvent(QMouseEvent* e) override { Send(WM_MOUSEMOVE, 0, e->position().x(), e->position().y()); }
  // The wheel scrolls the picture (Shift+wheel sideways), never the
  // workspace; with Ctrl held it goes to the owner, which zooms.
  void wheelEvent(QWheelEvent* e) override {
    if (e->modifiers() & Qt::ControlModifier) {
      const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
      Send(WM_MOUSEWHEEL, static_cast<unsigned>(delta), e->position().x(), e->position().y());
    } else if (e->modifiers() & Qt::ShiftModifier) {
      QScrollBar* bar = horizontalScrollBar();
      const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
      bar->setValue(bar->value() - delta * bar->singleStep() * QApplication::wheelScrollLines() / 120);
    } else {
      QAbstractScrollArea::wheelEvent(e);
    }
    e->accept();
  }
  // A free-standing window (a popup) closed from its title bar: asks the
  // owner, as an MDI child's frame does.
  void closeEvent(QCloseEvent* e) override {
    if (!owner_ || !isWindow()) { e->accept(); return; }
    if (owner_->IsBusy() || !owner_->CanClose()) { e->ignore(); return; }
    e->accept();
    TWindow* owner = owner_;
    owner_ = nullptr;
    delete owner;
  }

 public:
  void Send(unsigned message, unsigned wParam, double x, double y) {
    if (!owner_) return;
    TMessage msg{message, wParam, static_cast<int>(x), static_cast<int>(y)};
    owner_->Dispatch(msg);
  }

 private:
  TWindow* owner_;
};

// The MDI child frame around a canvas: asks the owner before closing.
class ChildFrame : public QMdiSubWindow {
 public:
  explicit ChildFrame(TWindow* owner) : owner_(owner) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    connect(this, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates, Qt::WindowStates now) {
      if (!owner_ || !owner_->Impl()->canvas) return;
      const bool minimized = now & Qt::WindowMinimized;
      QWidget* vp = owner_->Impl()->canvas->viewport();
      owner_->Impl()->canvas->Send(WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
                                   minimized ? 64 : vp->width(), minimized ? 64 : vp->height());
    });
  }
  void Detach() { owner_ = nullptr; }

 protected:
  // The full name shows over the title bar only, not over the picture.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip && owner_) {
      const auto* help = static_cast<QHelpEvent*>(e);
      const bool overTitle = widget() && help->pos().y() < widget()->geometry().top();
      if (overTitle && !owner_->Impl()->longName.isEmpty()) QToolTip::showText(help->globalPos(), owner_->Impl()->longName, this);
      else QToolTip::hideText();
      return true;
    }
    return QMdiSubWindow::event(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (!owner_) { e->accept(); return; }
    if (owner_->IsBusy() || !owner_->CanClose()) { e->ignore(); return; }
    e->accept();
    TWindow* owner = owner_;
    owner_ = nullptr;
    delete owner;
  }

 private:
  TWindow* owner_;
};


// The frame window. Files dropped on it from a file manager are opened.
class FrameWidget : public QMainWindow {
 public:
  explicit FrameWidget(TMDIWindow* owner) : owner_(owner) {
    SetOwnerObject(this, owner);
    setAcceptDrops(true);
  }
  void Detach() { owner_ = nullptr; }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (!LocalFiles(e->mimeData()).empty()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    const std::vector<std::string> paths = LocalFiles(e->mimeData());
    if (paths.empty() || !owner_) return;
    e->acceptProposedAction();
    owner_->FilesDropped(paths);
  }
  static std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data)
      for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
  }
  void closeEvent(QCloseEvent* e) override {
    if (owner_ && !owner_->CanClose()) { e->ignore(); return; }
    e->accept();
  }

 private:
  TMDIWindow* owner_;
};


// The dialog's window: Esc sends the cancel command, as a Cancel button would.
class DialogWidget : public QDialog {
 public:
  DialogWidget(TDialog* owner, QWidget* parent) : QDialog(parent), owner_(owner) { SetOwnerObject(this, owner); }
  void Detach() { owner_ = nullptr; }

 protected:
  void reject() override {
    if (owner_) owner_->PressButton(IDCANCEL);
    else QDialog::reject();
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (owner_) owner_->PressButton(IDCANCEL);
  }

 private:
  TDialog* owner_;
};


// Pixels of dialog units in the dialog's font.
QPoint DialogUnitsToPixels(const QFont& font, int x, int y);
// The width a top-level window needs to show `title` whole in its title bar.
int TitleWidth(const std::string& title);
