/*
 * Builds a dialog's Qt widgets from its template and lets the program reach them by control id.
 * Create loads the template, makes a widget for each control and files those with an id in
 * impl_->controls, where the item methods look them up; an id that is not found is ignored or
 * gives an empty result. Button presses become WM_COMMAND messages sent through the response
 * table, where IDOK and IDCANCEL lead to Ok and Cancel and from there to CloseDialog. Ok asks
 * CanClose first, which is where the input dialog stores its text.
 */
#include "platform/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "platform/qtbridge.h"

// Dialog units follow the dialog's own font: a horizontal unit is a quarter
// of the mean width of the 52 letters, a vertical one an eighth of the line
// height, so every text of a template fits whatever font the desktop gives.
QPoint DialogUnitsToPixels(const QFont& font, int x, int y) {
  const QFontMetrics fm(font);
  static const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Adding 26, half of 52, rounds the mean to the nearest pixel: 390 gives 416 / 52 = 8. The lower
  // limit of 1 keeps sizes from shrinking to nothing.
  const int baseX = std::max(1, (fm.horizontalAdvance(letters) + 26) / 52);
  const int baseY = std::max(1, fm.height());
  // Multiplied before dividing, so that quarters and eighths are not lost, and rounded to nearest.
  // With baseX 7 and baseY 16, 50 x 14 units give 352 / 4 = 88 by 228 / 8 = 28 pixels.
  return QPoint((x * baseX + 2) / 4, (y * baseY + 4) / 8);
}

int TitleWidth(const std::string& title) {
  // Title bars draw in a bold face of the desktop's font, with a close box
  // and up to two more buttons, and a button's width of margin at each end.
  QFont bold = QApplication::font();
  bold.setBold(true);
  const int button = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  // Each button and margin is reckoned as wide as the title bar is high, so a height of 24 adds
  // 120 pixels.
  constexpr int kButtonsAndMargins = 3 + 2;
  return QFontMetrics(bold).horizontalAdvance(QString::fromStdString(title)) + kButtonsAndMargins * button;
}

TDialog::TDialog(TWindowsObject* parent, std::string resourceName)
    : TWindowsObject(parent, ""), resourceName_(std::move(resourceName)), impl_(std::make_unique<TDialogImpl>()) {}

TDialog::~TDialog() {
  if (impl_->widget) {
    impl_->widget->Detach();
    impl_->widget->hide();
    // Left to the event loop, since the dialog may be destroyed in a handler that one of its own
    // widgets is still calling.
    impl_->widget->deleteLater();
  }
}

const TResponseTable& TDialog::Responses() {
  static const TResponseTable table{&TWindowsObject::Responses(), {
      Command(IDOK, &TDialog::Ok),
      Command(IDCANCEL, &TDialog::Cancel),
  }};
  return table;
}

bool TDialog::Create() {
  // A second call keeps the widget and what was typed into it.
  if (impl_->widget) return true;
  auto found = LoadDialogTemplate(resourceName_);
  if (!found) return false;
  // Kept as a member because FocusFirstEdit walks the controls in template order later.
  template_ = *found;

  QWidget* parentWidget = nullptr;
  // The nearest ancestor that has a widget becomes the Qt parent; one whose widget is still null
  // is passed over. With no such ancestor the dialog is a top-level window without a parent.
  for (TWindowsObject* p = Parent(); p && !parentWidget; p = p->Parent()) {
    if (auto* w = dynamic_cast<TWindow*>(p)) parentWidget = w->Impl()->top;
    else if (auto* m = dynamic_cast<TMDIWindow*>(p)) parentWidget = m->Impl()->window;
    else if (auto* d = dynamic_cast<TDialog*>(p)) parentWidget = d->Impl()->widget;
  }
  auto* widget = new DialogWidget(this, parentWidget);
  impl_->widget = widget;
  widget->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  widget->setModal(!template_.Modeless);
  // A caption set before Create wins over the template's. It must be settled before TitleWidth
  // measures it below.
  if (title_.empty()) title_ = template_.Caption;
  widget->setWindowTitle(QString::fromStdString(title_));
  const QFont font = widget->font();
  const QPoint size = DialogUnitsToPixels(font, template_.W, template_.H);
  // Never narrower than its title and the title bar's buttons, so the title
  // shows whole; the controls stay centred in any room this adds.
  const int width = std::max(size.x(), TitleWidth(title_));
  // If the template asks for 200 pixels and the title needs 260, every control moves 30 to the
  // right.
  const int shift = (width - size.x()) / 2;
  widget->setFixedSize(width, size.y());

  for (const TControlTemplate& c : template_.Controls) {
    const QString text = QString::fromStdString(c.Text);
    QWidget* control = nullptr;
    switch (c.Kind) {
      case ControlKind::Static:
      case ControlKind::CenteredStatic: {
        auto* label = new QLabel(text, widget);
        if (c.Kind == ControlKind::CenteredStatic) label->setAlignment(Qt::AlignCenter);
        control = label;
        break;
      }
      case ControlKind::Edit: control = new QLineEdit(text, widget); break;
      case ControlKind::MultiLineEdit: control = new QPlainTextEdit(text, widget); break;
      case ControlKind::Button:
      case ControlKind::DefButton: {
        auto* button = new QPushButton(text, widget);
        // Buttons in a QDialog are auto-default unless told otherwise, and the focused one would
        // then take Return from the button the template marks as default.
        button->setAutoDefault(false);
        button->setDefault(c.Kind == ControlKind::DefButton);
        const int id = c.Id;
        QObject::connect(button, &QPushButton::clicked, widget, [this, id] { PressButton(id); });
        control = button;
        break;
      }
      // Qt makes sibling radio buttons exclusive, and all of them are children of the dialog
      // widget, so they form one group whatever group boxes are drawn around them.
      case ControlKind::RadioButton: control = new QRadioButton(text, widget); break;
      case ControlKind::CheckBox: control = new QCheckBox(text, widget); break;
      case ControlKind::GroupBox: control = new QGroupBox(text, widget); break;
      case ControlKind::ListBox: {
        // Unsorted; a double click on an entry confirms it, as OK would.
        auto* list = new QListWidget(widget);
        QObject::connect(list, &QListWidget::itemDoubleClicked, widget, [this] { PressButton(IDOK); });
        control = list;
        break;
      }
    }
    const QPoint pos = DialogUnitsToPixels(font, c.X, c.Y);
    const QPoint extent = DialogUnitsToPixels(font, c.W, c.H);
    // One-line controls need at least their font's height; a list keeps its box.
    const int height = c.Kind == ControlKind::ListBox ? extent.y() : std::max(extent.y(), control->sizeHint().height());
    control->setGeometry(pos.x() + shift, pos.y(), extent.x(), height);
    // An id of -1 marks a control the program does not address, and many controls may share it. Of
    // two controls with another equal id, only the later one can be reached.
    if (c.Id != -1) impl_->controls[c.Id] = control;
  }
  // CloseDialog does nothing until this is set.
  open_ = true;
  return true;
}

void TDialog::AddListItem(int id, const std::string& text) {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return;
  if (auto* list = qobject_cast<QListWidget*>(it->second)) list->addItem(QString::fromStdString(text));
}

std::vector<std::string> TDialog::ListItems(int id) const {
  std::vector<std::string> items;
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return items;
  if (auto* list = qobject_cast<QListWidget*>(it->second))
    for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  return items;
}

int TDialog::ListSelection(int id) const {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return -1;
  auto* list = qobject_cast<QListWidget*>(it->second);
  // The selection is asked for, not the current row, because a list can have a current row with
  // nothing selected.
  if (!list || list->selectedItems().isEmpty()) return -1;
  return list->row(list->selectedItems().front());
}

void TDialog::SelectListItem(int id, int index) {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return;
  if (auto* list = qobject_cast<QListWidget*>(it->second)) {
    // Cleared first, so that an index out of range, such as -1, leaves no entry selected.
    list->clearSelection();
    if (index >= 0 && index < list->count()) list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  }
}

void TDialog::SetCaption(const std::string& caption) {
  TWindowsObject::SetCaption(caption);
  if (impl_->widget) impl_->widget->setWindowTitle(QString::fromStdString(caption));
}

std::string TDialog::Caption() const { return title_; }

void TDialog::Ok() {
  if (CanClose()) CloseDialog(IDOK);
}

// Does not ask CanClose, so cancelling cannot be refused and an input dialog leaves Buffer as it
// was.
void TDialog::Cancel() { CloseDialog(IDCANCEL); }

// Only the first call after Create counts: open_ is cleared before the widget is touched, so a
// further call made while it closes returns at once and cannot replace result_.
void TDialog::CloseDialog(int result) {
  if (!open_) return;
  open_ = false;
  result_ = result;
  if (!impl_->widget) return;
  // A modal run is ended with done, which hands the result to its loop; otherwise hiding is
  // enough. The widget stays until the destructor, so item texts can still be read after closing.
  if (impl_->modalRun) impl_->widget->done(result);
  else impl_->widget->hide();
}

bool TDialog::HasItem(int id) const { return impl_->controls.count(id) > 0; }

void TDialog::SetItemText(int id, const std::string& text) {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return;
  const QString t = QString::fromStdString(text);
  QWidget* w = it->second;
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
  else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->setPlainText(t);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
}

std::string TDialog::GetItemText(int id, int maxChars) const {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return {};
  QWidget* w = it->second;
  QString t;
  if (auto* e = qobject_cast<QLineEdit*>(w)) t = e->text();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) t = m->toPlainText();
  else if (auto* l = qobject_cast<QLabel*>(w)) t = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) t = b->text();
  else if (auto* g = qobject_cast<QGroupBox*>(w)) t = g->title();
  // The limit counts QString's UTF-16 units, not bytes: one euro sign counts as 1 but takes three
  // bytes in the returned UTF-8. A negative maxChars gives the whole text.
  return t.left(maxChars).toStdString();
}

void TDialog::CheckButton(int id, bool checked) {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return;
  if (auto* b = qobject_cast<QAbstractButton*>(it->second)) {
    // An exclusive radio button cannot be cleared directly.
    const bool exclusive = b->autoExclusive();
    // Exclusivity is lifted just for the change and then put back as it was, so later clicks
    // behave as before.
    b->setAutoExclusive(false);
    b->setChecked(checked);
    b->setAutoExclusive(exclusive);
    // With exclusivity off, Qt has not unchecked the siblings, so this is done by hand; otherwise
    // two radio buttons could stay checked.
    if (checked && exclusive)
      for (auto& [otherId, other] : impl_->controls)
        if (auto* r = qobject_cast<QRadioButton*>(other); r && r != b && r->parentWidget() == b->parentWidget()) {
          r->setAutoExclusive(false);
          r->setChecked(false);
          r->setAutoExclusive(true);
        }
  }
}

bool TDialog::IsChecked(int id) const {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return false;
  auto* b = qobject_cast<QAbstractButton*>(it->second);
  return b && b->isCheckable() && b->isChecked();
}

// Clicks and calls from the program share this path. No button with the id is needed: a double
// click in a list sends IDOK even if the template has no OK button.
void TDialog::PressButton(int id) {
  TMessage msg{WM_COMMAND, static_cast<unsigned>(id)};
  Dispatch(msg);
}

void TDialog::LimitText(int id, int maxChars) {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return;
  // Only one-line edit boxes are limited; for any other control the call has no effect.
  if (auto* e = qobject_cast<QLineEdit*>(it->second)) e->setMaxLength(maxChars);
}

void TDialog::MoveTo(int x, int y) {
  if (impl_->widget) impl_->widget->move(x, y);
}

TRect TDialog::WindowRect() const {
  if (!impl_->widget) return {};
  const QRect r = impl_->widget->frameGeometry();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void TDialog::FocusFirstEdit() {
  // The first edit box takes the focus with its text selected, so what the
  // user types replaces it; Tab into an edit box selects its text too.
  for (const TControlTemplate& c : template_.Controls) {
    if (c.Kind != ControlKind::Edit) continue;
    if (auto* edit = qobject_cast<QLineEdit*>(impl_->controls[c.Id])) {
      // The tab reason makes the box select its text on receiving the focus; selectAll also covers
      // a box that already has it and gets no focus event.
      edit->setFocus(Qt::TabFocusReason);
      edit->selectAll();
    }
    return;
  }
}

std::string TDialog::SelectedText(int id) const {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return {};
  if (auto* e = qobject_cast<QLineEdit*>(it->second)) return e->selectedText().toStdString();
  return {};
}

// Sends real key events, so a length limit or read-only state holds as it does for typing. A
// newline is sent as Return with the text "\r". For other characters the key code is just the
// character's value, and edit boxes insert the event's text.
void TDialog::KeyIn(int id, const std::string& keys) {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return;
  for (const QChar ch : QString::fromStdString(keys)) {
    const int key = ch == '\n' ? static_cast<int>(Qt::Key_Return) : static_cast<int>(ch.unicode());
    const QString text = ch == '\n' ? QString("\r") : QString(ch);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(it->second, &press);
    QApplication::sendEvent(it->second, &release);
  }
}

void TDialog::SetReadOnly(int id) {
  auto it = impl_->controls.find(id);
  if (it == impl_->controls.end()) return;
  if (auto* m = qobject_cast<QPlainTextEdit*>(it->second)) m->setReadOnly(true);
  else if (auto* e = qobject_cast<QLineEdit*>(it->second)) e->setReadOnly(true);
}

void TDialog::Show() {
  if (impl_->widget) {
    impl_->widget->show();
    // Brings forward a dialog that was already visible but covered, for which show alone does
    // nothing.
    impl_->widget->raise();
    impl_->widget->activateWindow();
  }
}

// ---------------------------------------------------------------------------

TInputDialog::TInputDialog(TWindowsObject* parent, std::string caption, std::string prompt, std::string& buffer,
                           int bufferSize)
    : TDialog(parent, "32514"), Prompt(std::move(prompt)), Buffer(buffer), BufferSize(bufferSize) {
  // Stored directly, as there is no widget yet to retitle; Create picks it up.
  title_ = std::move(caption);
}

void TInputDialog::SetupWindow() {
  TDialog::SetupWindow();
  // Needs the controls that Create makes: before that the ids are not found and these calls would
  // do nothing.
  SetItemText(ID_PROMPT, Prompt);
  SetItemText(ID_INPUT, Buffer);
  // A BufferSize of 80 lets 79 characters be typed, and a starting text that is longer is cut to
  // that.
  LimitText(ID_INPUT, BufferSize - 1);
}

// Reached through Ok, it stores the text and never refuses. The same limit of BufferSize - 1 is
// applied when reading, so Buffer keeps to it even if the edit box was not limited.
bool TInputDialog::CanClose() {
  Buffer = GetItemText(ID_INPUT, BufferSize - 1);
  return true;
}
