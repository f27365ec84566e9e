#include "platform/column_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>
#include <algorithm>

ColumnMenuWidget::ColumnMenuWidget(QMenu* menu, const std::vector<std::vector<QAction*>>& columns)
    : menu_(menu), holder_(new QWidgetAction(menu)) {
  for (const std::vector<QAction*>& column : columns) {
    if (column.empty()) continue;
    const int number = static_cast<int>(columnStarts_.size());
    columnStarts_.push_back(static_cast<int>(items_.size()));
    for (QAction* action : column) {
      items_.push_back({action, number, static_cast<int>(items_.size()) - columnStarts_.back(), {}});
      // Greying and new texts show at once.
      if (action) connect(action, &QAction::changed, this, [this] { laidOut_ = false; update(); });
    }
  }
  columnStarts_.push_back(static_cast<int>(items_.size()));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  holder_->setDefaultWidget(this);
  menu->addAction(holder_);
  // The popup gives the keys to its focus widget: these items.
  connect(menu, &QMenu::aboutToShow, this, [this] {
    current_ = -1;
    setFocus();
  });
  // The menu highlights its one action when the keyboard opens it (Alt+letter,
  // Down on the menu bar): then the first item is highlighted, as in any popup.
  connect(holder_, &QAction::hovered, this, [this] {
    if (current_ < 0) Select(Vertical(-1, 1));
  });
  connect(holder_, &QAction::triggered, this, [this] {
    if (QAction* action = CurrentAction()) action->trigger();
  });
}

QAction* ColumnMenuWidget::CurrentAction() const { return current_ >= 0 ? items_[current_].action : nullptr; }

QRect ColumnMenuWidget::ItemRect(const QAction* action) const {
  Layout();
  for (const Item& item : items_)
    if (item.action == action) return item.rect;
  return {};
}

QSize ColumnMenuWidget::sizeHint() const {
  Layout();
  return size_;
}

// Filled as QMenu fills it for its own items, so that the style draws ours
// alike; the menu is the widget the style is told of.
QStyleOptionMenuItem ColumnMenuWidget::Option(int index) const {
  const Item& item = items_[index];
  QStyleOptionMenuItem option;
  option.initFrom(menu_);
  option.state = QStyle::State_None;
  if (menu_->isActiveWindow()) option.state |= QStyle::State_Active;
  if (menu_->isEnabled() && item.action && item.action->isEnabled()) option.state |= QStyle::State_Enabled;
  else option.palette.setCurrentColorGroup(QPalette::Disabled);
  if (index == current_) option.state |= QStyle::State_Selected;
  option.font = menu_->font();
  option.fontMetrics = QFontMetrics(option.font);
  option.checkType = QStyleOptionMenuItem::NotCheckable;
  option.menuItemType = item.action ? QStyleOptionMenuItem::Normal : QStyleOptionMenuItem::Separator;
  if (item.action) option.text = item.action->text();
  option.reservedShortcutWidth = shortcutWidths_[item.column];
  option.maxIconWidth = 0;
  option.menuRect = rect();
  option.rect = item.rect;
  return option;
}

// Each column is as wide as its widest item plus its widest shortcut text,
// measured as QMenu measures its items.
void ColumnMenuWidget::Layout() const {
  if (laidOut_) return;
  const QFontMetrics metrics(menu_->font());
  const int columns = static_cast<int>(columnStarts_.size()) - 1;
  shortcutWidths_.assign(columns, 0);
  std::vector<QSize> sizes(items_.size());
  int x = 0, height = 0;
  for (int column = 0; column < columns; ++column) {
    const int begin = columnStarts_[column], end = columnStarts_[column + 1];
    int width = 0;
    for (int i = begin; i < end; ++i) {
      QSize content(2, 2);  // a separator
      if (const QAction* action = items_[i].action) {
        const QString text = action->text();
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0)
          shortcutWidths_[column] = std::max(shortcutWidths_[column], metrics.horizontalAdvance(text.mid(tab + 1)));
        const QRect textRect = metrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, text.left(tab));
        content = QSize(textRect.width(), metrics.height());
      }
      const QStyleOptionMenuItem option = Option(i);
      sizes[i] = menu_->style()->sizeFromContents(QStyle::CT_MenuItem, &option, content, menu_);
      width = std::max(width, sizes[i].width());
    }
    width += shortcutWidths_[column];
    int y = 0;
    for (int i = begin; i < end; ++i) {
      items_[i].rect = QRect(x, y, width, sizes[i].height());
      y += sizes[i].height();
    }
    x += width;
    height = std::max(height, y);
  }
  size_ = QSize(x, height);
  laidOut_ = true;
}

// Greyed items and separators are passed over, unless the style lets greyed
// items be highlighted (as QMenu does).
bool ColumnMenuWidget::Selectable(int index) const {
  const QAction* action = items_[index].action;
  return action && (action->isEnabled() || style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled, nullptr, menu_));
}

int ColumnMenuWidget::ItemAt(QPoint pos) const {
  Layout();
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].rect.contains(pos)) return static_cast<int>(i);
  return -1;
}

// The next selectable item up or down the column, round its ends; from
// nothing, the first or the last of the menu, as QMenu does.
int ColumnMenuWidget::Vertical(int from, int step) const {
  const int count = static_cast<int>(items_.size());
  if (from < 0) {
    for (int k = 0; k < count; ++k)
      if (const int i = step > 0 ? k : count - 1 - k; Selectable(i)) return i;
    return -1;
  }
  const int begin = columnStarts_[items_[from].column];
  const int size = columnStarts_[items_[from].column + 1] - begin;
  for (int k = 1; k <= size; ++k)
    if (const int i = begin + ((from - begin + k * step) % size + size) % size; Selectable(i)) return i;
  return from;
}

// The same row of the next column left or right, or the selectable item
// nearest to it (above first); columns with none are passed over. -1 past
// the outer columns.
int ColumnMenuWidget::Across(int from, int step) const {
  const int columns = static_cast<int>(columnStarts_.size()) - 1;
  for (int column = items_[from].column + step; column >= 0 && column < columns; column += step) {
    const int begin = columnStarts_[column], end = columnStarts_[column + 1];
    const int row = std::min(begin + items_[from].row, end - 1);
    for (int d = 0; d < end - begin; ++d) {
      if (row - d >= begin && Selectable(row - d)) return row - d;
      if (row + d < end && Selectable(row + d)) return row + d;
    }
  }
  return -1;
}

// A letter chooses the one item it marks; shared by several items, it
// highlights the next of them and chooses none, as QMenu does.
bool ColumnMenuWidget::Mnemonic(const QString& typed) {
  if (typed.size() != 1) return false;
  const Qt::Key key = static_cast<Qt::Key>(typed.at(0).toUpper().unicode());
  std::vector<int> matches;
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    const QAction* action = items_[i].action;
    if (action && Selectable(i) && QKeySequence::mnemonic(action->text())[0].key() == key) matches.push_back(i);
  }
  if (matches.size() == 1) {
    Choose(matches.front());
  } else if (!matches.empty()) {
    const auto here = std::find(matches.begin(), matches.end(), current_);
    Select(here == matches.end() || here + 1 == matches.end() ? matches.front() : *(here + 1));
  }
  return !matches.empty();
}

void ColumnMenuWidget::Select(int index) {
  if (index == current_) return;
  if (current_ >= 0) update(items_[current_].rect);
  current_ = index;
  if (current_ >= 0) update(items_[current_].rect);
}

void ColumnMenuWidget::Choose(int index) {
  if (index < 0 || !items_[index].action || !items_[index].action->isEnabled()) return;
  Select(index);
  // The menu closes itself, and the menu bar leaves its keyboard mode, only
  // when the menu triggers an action of its own: Return on its one action
  // does, and that action triggers the chosen item.
  menu_->setActiveAction(holder_);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(menu_, &enter);
}

void ColumnMenuWidget::paintEvent(QPaintEvent* event) {
  Layout();
  QPainter painter(this);
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!event->rect().intersects(items_[i].rect)) continue;
    const QStyleOptionMenuItem option = Option(static_cast<int>(i));
    menu_->style()->drawControl(QStyle::CE_MenuItem, &option, &painter, menu_);
  }
}

void ColumnMenuWidget::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      Select(Vertical(current_, event->key() == Qt::Key_Down ? 1 : -1));
      return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const int to = current_ < 0 ? -1 : Across(current_, event->key() == Qt::Key_Right ? 1 : -1);
      // Past the outer columns the menu takes the key, and the menu bar opens
      // the neighbouring menu.
      if (to < 0) event->ignore();
      else Select(to);
      return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (current_ < 0) Select(Vertical(-1, 1));
      else Choose(current_);
      return;
    default:
      break;
  }
  const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::AltModifier));
  // Escape and everything else is the menu's, as in any popup.
  if (!plain || !Mnemonic(event->text())) event->ignore();
}

bool ColumnMenuWidget::focusNextPrevChild(bool next) {
  Select(Vertical(current_, next ? 1 : -1));
  return true;
}

void ColumnMenuWidget::mouseMoveEvent(QMouseEvent* event) {
  const int index = ItemAt(event->position().toPoint());
  Select(index >= 0 && Selectable(index) ? index : -1);
}

// Taken here, so that the menu does not take a press on its one action as
// the start of a choice of its own.
void ColumnMenuWidget::mousePressEvent(QMouseEvent*) {}

void ColumnMenuWidget::mouseReleaseEvent(QMouseEvent* event) { Choose(ItemAt(event->position().toPoint())); }

void ColumnMenuWidget::leaveEvent(QEvent*) { Select(-1); }

void ColumnMenuWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    laidOut_ = false;
    updateGeometry();
  }
  QWidget::changeEvent(event);
}
