/*
 * Stands between the program and Qt for starting up, windows, commands, cursors and modal
 * questions. A dialog, file dialog or message box takes one of two paths: an installed scripted
 * user answers it, or a Qt box blocks until a person does. SendCommand opens a command record
 * around the routed work, and dialog and file answers given meanwhile are added to it. The
 * application object must exist before any window is made, because its constructor provides the
 * QApplication.
 */
#include "platform/application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/qtbridge.h"

TApplication* Application = nullptr;

// Stays outside any namespace, because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace {
// The headless platform warns of things that do not matter without a screen.
void QuietHeadlessWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains("propagateSizeHints") || text.contains("does not support raise") ||
      text.contains("does not support grabbing the keyboard") || text.startsWith("QStandardPaths: XDG_RUNTIME_DIR"))
    return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}
}  // namespace

struct TApplicationImpl {
  std::unique_ptr<QApplication> qt;
  QElapsedTimer sincePump;
  int cursorDepth = 0;
};

TApplication::TApplication(std::string name) : name_(std::move(name)), impl_(std::make_unique<TApplicationImpl>()) {
  // Qt wants the rounding policy set before QApplication is built, and the message filter must be
  // in place for warnings given during its start.
  if (!QApplication::instance()) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == "offscreen") qInstallMessageHandler(QuietHeadlessWarnings);
    // On a scaled screen each picture pixel covers whole device pixels, never
    // blurred: the scale the user chose, as it is.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // QApplication keeps referring to argc and argv for its whole life, so they are static rather
    // than locals of the constructor.
    static int argc = 1;
    static char arg0[] = "graventa";
    static char* argv[] = {arg0, nullptr};
    impl_->qt = std::make_unique<QApplication>(argc, argv);
  }
  InitResources();
  QApplication::setApplicationName(QString::fromStdString(name_));
  QApplication::setWindowIcon(QIcon(":/graventa.png"));
  QGuiApplication::setDesktopFileName("graventa");
  impl_->sincePump.start();
  Application = this;
}

// Cursors and windows go in the body, before the member impl_ is destroyed and takes an owned
// QApplication with it. Application is cleared only if it still names this object.
TApplication::~TApplication() {
  while (impl_->cursorDepth > 0) RestoreCursor();
  if (MainWindow) MainWindow->DestroyChildren();
  delete MainWindow;
  MainWindow = nullptr;
  if (Application == this) Application = nullptr;
}

void TApplication::Start() {
  InitMainWindow();
  InitInstance();
}

// A main window that cannot be created leaves Status at -1 and MainWindow null, either of which
// makes Run return without entering the event loop.
void TApplication::InitInstance() {
  if (MainWindow && !MakeWindow(MainWindow)) {
    MainWindow = nullptr;
    Status = -1;
  }
}

int TApplication::Run() {
  if (Status != 0 || !MainWindow) return Status;
  return QApplication::exec();
}

TWindowsObject* TApplication::MakeWindow(TWindowsObject* window) {
  if (!window) return nullptr;
  if (!window->Create()) {
    if (window != MainWindow) delete window;
    return nullptr;
  }
  // Setup comes after Create, when the controls exist, and before Show, so that a dialog centred
  // by its SetupWindow does not appear elsewhere first.
  window->SetupWindow();
  if (auto* w = dynamic_cast<TWindow*>(window)) w->Show();
  else if (auto* m = dynamic_cast<TMDIWindow*>(window)) m->Show();
  else if (auto* d = dynamic_cast<TDialog*>(window)) d->Show();
  return window;
}

namespace {
// A record keeps the start of a control's text: enough to tell what was
// shown, without a copy of a long history in every record.
constexpr int kRecordedChars = 4096;

TDialogRecord Snapshot(const TDialog& dialog) {
  TDialogRecord record;
  record.Resource = dialog.ResourceName();
  record.Caption = dialog.Caption();
  for (const TControlTemplate& c : dialog.Template().Controls) {
    if (c.Id == -1) continue;
    record.Texts.emplace_back(c.Id, dialog.GetItemText(c.Id, kRecordedChars));
    if (dialog.IsChecked(c.Id)) record.Checked.push_back(c.Id);
  }
  return record;
}

// The answers a dialog holds as it closes, as graventa-batch gives them: the
// selected entry of each list box, the text of each edit box (by id), the
// text of each checked button, "-TEXT" for a check box that was checked when
// the dialog opened and is no more; "cancel" for a dialog that was cancelled.
std::vector<std::string> DialogAnswers(const TDialog& dialog, const std::vector<int>& checkedAtOpen) {
  if (dialog.Result() != IDOK) return {"cancel"};
  std::vector<std::string> lists, buttons;
  std::vector<std::pair<int, std::string>> editsById;
  // One pass gathers three groups, joined below as lists, edits, buttons. A list on "Red", edit
  // 103 with "7", edit 101 with "5" and a check box "Clip" cleared since opening give "Red", "5",
  // "7", "-Clip".
  for (const TControlTemplate& c : dialog.Template().Controls) {
    if (c.Kind == ControlKind::ListBox) {
      const std::vector<std::string> items = dialog.ListItems(c.Id);
      const int chosen = dialog.ListSelection(c.Id);
      lists.push_back(chosen >= 0 && chosen < static_cast<int>(items.size()) ? items[chosen] : std::string());
    }
    if (c.Kind == ControlKind::Edit || c.Kind == ControlKind::MultiLineEdit)
      editsById.emplace_back(c.Id, dialog.GetItemText(c.Id));
    if ((c.Kind == ControlKind::RadioButton || c.Kind == ControlKind::CheckBox) && dialog.IsChecked(c.Id))
      buttons.push_back(c.Text);
    else if (c.Kind == ControlKind::CheckBox &&
             std::find(checkedAtOpen.begin(), checkedAtOpen.end(), c.Id) != checkedAtOpen.end())
      buttons.push_back("-" + c.Text);
  }
  std::sort(editsById.begin(), editsById.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<std::string> answers = std::move(lists);
  for (auto& [id, text] : editsById) answers.push_back(std::move(text));
  answers.insert(answers.end(), buttons.begin(), buttons.end());
  return answers;
}
}  // namespace

namespace {
// The records of what was shown keep the latest entries only, so that a long
// session does not grow with every dialog.
constexpr std::size_t kRecordsKept = 256;

template <typename T>
void Remember(std::vector<T>& records, T record) {
  // Makes room for one more: at 256 entries it drops 1, at 300 it drops 45, and the push ends at
  // 256 either way.
  if (records.size() >= kRecordsKept) records.erase(records.begin(), records.begin() + (records.size() - kRecordsKept + 1));
  records.push_back(std::move(record));
}
}  // namespace

// Owns the dialog from the first line, so it is deleted on every way out, also when Create fails;
// the caller must not use the pointer afterwards.
int TApplication::ExecDialog(TDialog* dialog) {
  std::unique_ptr<TDialog> owned(dialog);
  if (!dialog || !dialog->Create()) return -1;
  dialog->SetupWindow();
  dialog->FocusFirstEdit();
  // Taken after setup but before anyone answers, so it holds the texts and checks as the dialog
  // opened; DialogAnswers needs those checks to see which boxes were cleared.
  TDialogRecord record = Snapshot(*dialog);
  if (scriptedUser_) {
    scriptedUser_->AnswerDialog(*dialog);
    if (dialog->IsOpen()) {
      record.StayedOpen = true;
      dialog->CloseDialog(IDCANCEL);
    }
  } else {
    dialog->Impl()->modalRun = true;
    dialog->Impl()->widget->exec();
    dialog->CloseDialog(IDCANCEL);  // closed by the platform: counts as cancelled
  }
  record.Result = dialog->Result();
  // Comes before Remember, which moves `record` away together with the checks used here.
  if (recording_)
    for (std::string& answer : DialogAnswers(*dialog, record.Checked))
      recording_->Answers.push_back({std::move(answer)});
  Remember(Dialogs, std::move(record));
  return dialog->Result();
}

std::optional<std::string> TApplication::ExecFileDialog(TWindowsObject* owner, const TFileDialogRequest& request) {
  std::optional<std::string> path = AskFilePath(owner, request);
  if (recording_) recording_->Answers.push_back({path.value_or("cancel")});
  return path;
}

std::optional<std::string> TApplication::AskFilePath(TWindowsObject* owner, const TFileDialogRequest& request) {
  if (scriptedUser_) return scriptedUser_->AnswerFileDialog(request);
  QWidget* parent = MainWindow ? MainWindow->Impl()->window.data() : nullptr;
  (void)owner;
  QString filters = QString::fromStdString(request.Filter);
  for (const std::string& more : request.MoreFilters) filters += ";;" + QString::fromStdString(more);
  filters += ";;All files (*)";
  // Each file dialog starts in the folder the last one chose from.
  static QString lastFolder;
  const QString path = request.Save ? QFileDialog::getSaveFileName(parent, "File Save As", lastFolder, filters)
                                    : QFileDialog::getOpenFileName(parent, "File Open", lastFolder, filters);
  if (path.isEmpty()) return std::nullopt;
  // Reached only with a chosen path, so cancelling leaves the folder as it was; opening and saving
  // share it.
  lastFolder = QFileInfo(path).absolutePath();
  return path.toStdString();
}

int TApplication::MessageBox(TWindowsObject* owner, const std::string& text, const std::string& caption,
                             unsigned style) {
  (void)owner;
  // The record is kept and reported before an answer is sought, so OnMessageBox hears of a box
  // while it is still open.
  TMessageBoxRecord record{text, caption, style};
  Remember(MessageBoxes, record);
  if (OnMessageBox) OnMessageBox(record);
  if (scriptedUser_) return scriptedUser_->AnswerMessageBox(record);
  QWidget* parent = MainWindow ? MainWindow->Impl()->window.data() : nullptr;
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  // The style's low byte holds the icon in its upper four bits and the buttons in its lower four:
  // 0x24 splits into 0x20 and 0x04.
  const unsigned icon = style & 0xF0;
  box.setIcon(icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
              : icon == MB_ICONHAND      ? QMessageBox::Critical
              : icon == MB_ICONQUESTION  ? QMessageBox::Question
              : icon == MB_ICONASTERISK  ? QMessageBox::Information
                                         : QMessageBox::NoIcon);
  if ((style & 0x0F) == MB_YESNO) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
  }
  if ((style & 0x0F) == MB_SAVEDISCARDCANCEL) {
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    const int pressed = box.exec();
    if (pressed == QMessageBox::Save) return IDYES;
    return pressed == QMessageBox::Discard ? int{IDNO} : int{IDCANCEL};
  }
  if ((style & 0x0F) == MB_OKCANCEL) {
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return IDOK;
}

void TApplication::WriteLine(const std::string& line) {
  Remember(OutputLines, line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void TApplication::SetCursor(TCursor cursor) {
  // Qt stacks override cursors, so calls may nest: each SetCursor pushes one and needs its own
  // RestoreCursor, and cursorDepth counts those still to be popped.
  QApplication::setOverrideCursor(cursor == TCursor::HourGlass ? Qt::WaitCursor
                                  : cursor == TCursor::Cross   ? Qt::CrossCursor
                                                               : Qt::ArrowCursor);
  ++impl_->cursorDepth;
}

void TApplication::RestoreCursor() {
  if (impl_->cursorDepth == 0) return;
  QApplication::restoreOverrideCursor();
  --impl_->cursorDepth;
}

void TApplication::DeleteClosedWindows() {
  // Ordinary events go first, as handling them may close more windows. The second call names
  // DeferredDelete because Qt otherwise holds such events back for the event loop.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TApplication::PumpMessages() {
  // Makes frequent calls cheap. The timer restarts after the handling, so slow events do not use
  // up the next interval. Handlers run inside this call, so callers must expect the program's
  // state to change across it.
  if (impl_->sincePump.elapsed() < 20) return;
  QApplication::processEvents();
  impl_->sincePump.restart();
}

bool TApplication::SendCommand(unsigned id) {
  // The focused window first: a modeless dialog or popup that belongs to an
  // image window, else the active image window; the frame last.
  TWindowsObject* target = nullptr;
  // Focus in the frame itself counts as no focus, so the command goes to the active child, and to
  // the frame when there is none.
  if (QWidget* focus = QApplication::focusWidget()) target = OwnerObject(focus);
  if (!target || target == MainWindow) target = MainWindow ? MainWindow->ActiveChild() : nullptr;
  if (!target) target = MainWindow;
  if (!target) return false;
  return RunRecorded(MainWindow ? MainWindow->MenuText(id) : std::string(), {},
                     [&] { return target->RouteCommand(id); });
}

void TApplication::NotePicked(const TWindowsObject& window) {
  // Marks the newest answer, so call it after ExecDialog has returned, which is when a dialog's
  // answers are in. Picked does not keep the window alive.
  if (recording_ && !recording_->Answers.empty()) recording_->Answers.back().Picked = &window;
}


void TApplication::CommandRefused(const TWindowsObject& window, unsigned running, unsigned refused) {
  if (!MainWindow) return;
  const std::string doing = MainWindow->MenuText(running);
  const std::string asked = MainWindow->MenuText(refused);
  // Window "A" running Blur and refusing Sharpen gives: "A" is busy with Blur: Sharpen must wait
  // until it ends. A command without menu text drops its part.
  MainWindow->ShowStatus("\"" + window.Title() + "\" is busy" + (doing.empty() ? "" : " with " + doing) +
                         (asked.empty() ? "" : ": " + asked + " must wait until it ends"));
}

// ---------------------------------------------------------------------------

TScriptedSteps& TScriptedSteps::Dialog(DialogStep step) {
  dialogs_.push_back(std::move(step));
  return *this;
}

TScriptedSteps& TScriptedSteps::Type(std::vector<std::pair<int, std::string>> texts) {
  return Dialog([texts](TDialog& d) {
    for (const auto& [id, text] : texts) d.SetItemText(id, text);
    d.PressButton(IDOK);
  });
}

TScriptedSteps& TScriptedSteps::Answer(const std::string& text) { return Type({{ID_INPUT, text}}); }

TScriptedSteps& TScriptedSteps::Press(int buttonId) {
  return Dialog([buttonId](TDialog& d) { d.PressButton(buttonId); });
}

TScriptedSteps& TScriptedSteps::File(std::optional<std::string> path) {
  files_.push_back(std::move(path));
  return *this;
}

void TScriptedSteps::AnswerDialog(TDialog& dialog) {
  // The index moves on before the step runs, so a dialog opened from inside a step takes the
  // following one.
  if (nextDialog_ < dialogs_.size()) dialogs_[nextDialog_++](dialog);
  else dialog.PressButton(IDOK);
}

std::optional<std::string> TScriptedSteps::AnswerFileDialog(const TFileDialogRequest&) {
  if (nextFile_ < files_.size()) return files_[nextFile_++];
  return std::nullopt;
}

TScriptedSteps& TScriptedSteps::Reply(int answer) {
  replies_.push_back(answer);
  return *this;
}

int TScriptedSteps::AnswerMessageBox(const TMessageBoxRecord&) {
  if (nextReply_ < replies_.size()) return replies_[nextReply_++];
  return IDOK;
}

// ---------------------------------------------------------------------------

TRect ScreenRect() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect r = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  // Right and bottom are computed from the size, since QRect::right() and bottom() lie one pixel
  // further in.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CenterPopup(TDialog& popup, const TRect& parentRect) {
  const TRect screen = ScreenRect();
  const int sw = screen.Width(), sh = screen.Height();
  const TRect own = popup.WindowRect();
  // Capping at the screen's size keeps the screen-centred position from falling below 0. On a 1000
  // by 800 screen, a 200 by 100 popup over a 600 by 400 parent at (100, 100) goes to x = 100 + 300
  // - 100 = 300, y = 100 + 200 - 50 = 250; if 700 wide, to x = 500 - 350 = 150, y = 400 - 50 =
  // 350.
  const int w = std::min(own.Width(), sw), h = std::min(own.Height(), sh);
  const int pw = std::min(parentRect.Width(), sw), ph = std::min(parentRect.Height(), sh);
  int x, y;
  if (w > pw || h > ph) {
    x = sw / 2 - w / 2;
    y = sh / 2 - h / 2;
  } else {
    x = parentRect.left + pw / 2 - w / 2;
    y = parentRect.top + ph / 2 - h / 2;
  }
  popup.MoveTo(x, y);
}

namespace {
// frameGeometry is relative to the parent for an embedded widget and already in screen pixels for
// a top-level one, so only the first is mapped. No widget gives an empty rectangle.
TRect ScreenFrameRect(const QWidget* w) {
  if (!w) return {};
  const QRect r = w->frameGeometry();
  const QPoint topLeft = w->parentWidget() && !w->isWindow() ? w->parentWidget()->mapToGlobal(r.topLeft()) : r.topLeft();
  return {topLeft.x(), topLeft.y(), topLeft.x() + r.width(), topLeft.y() + r.height()};
}
}  // namespace

TRect WindowFrameRect(const TWindow& window) { return ScreenFrameRect(window.Impl()->top); }
TRect WindowFrameRect(const TMDIWindow& window) { return ScreenFrameRect(window.Impl()->window); }
