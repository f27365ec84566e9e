#pragma once
// A drop-down menu whose items stand side by side in columns that break where
// the menu resource says. Qt menus know no column breaks: a long popup would
// be one column that Qt wraps wherever the screen ends.
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

class QAction;
class QMenu;
class QStyleOptionMenuItem;
class QWidgetAction;

// The columns live in a widget that is the one item of the QMenu, so that the
// menu still opens from the menu bar, hands it Left and Right past the outer
// columns and closes like every other. The items are QActions that the menu
// does not show itself: they stay what greys and triggers the commands.
class ColumnMenuWidget : public QWidget {
 public:
  // Each column lists its actions top to bottom; nullptr is a separator.
  // Empty columns are dropped.
  ColumnMenuWidget(QMenu* menu, const std::vector<std::vector<QAction*>>& columns);

  // The highlighted item; nullptr when none.
  QAction* CurrentAction() const;
  // Where the item is drawn, in this widget; empty when not here.
  QRect ItemRect(const QAction* action) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Tab and Shift+Tab move down and up, as in a QMenu, instead of taking the
  // focus away from the items.
  bool focusNextPrevChild(bool next) override;

 private:
  struct Item {
    QAction* action;  // nullptr: a separator
    int column, row;
    QRect rect;
  };
  void Layout() const;
  QStyleOptionMenuItem Option(int index) const;
  bool Selectable(int index) const;
  int ItemAt(QPoint pos) const;
  int Vertical(int from, int step) const;
  int Across(int from, int step) const;
  bool Mnemonic(const QString& typed);
  void Select(int index);
  void Choose(int index);

  QMenu* menu_;
  QWidgetAction* holder_;  // the menu's one action, which shows this widget
  mutable std::vector<Item> items_;    // column by column, each top to bottom
  std::vector<int> columnStarts_;      // index in items_ of each column's first item
  mutable std::vector<int> shortcutWidths_;  // by column: the widest text after a tab
  mutable QSize size_;
  mutable bool laidOut_ = false;
  int current_ = -1;
};
