/*
 * Keeps a count that IncImages raises and DecImages lowers, and switches the ImageCommands ids in
 * the main window's menu only when it leaves or returns to zero. Each IncImages needs one
 * DecImages, or the commands stay enabled.
 */
#include "app/bmputils.h"

#include "platform/application.h"

std::int16_t ImageCount = 0;

// 24334 and 24320..24328 are the library's save-as and edit commands: they
// are not in the menu, so setting them changes nothing visible.
const std::array<unsigned, 99> ImageCommands{
    24339, 24333, 24334, 24335, 24336, 24337, 24338,
    24320, 24321, 24322, 24323, 24324, 24325, 24326, 24327, 24328,
    504, 505, 300, 325, 301, 302, 303, 304, 305, 307, 306, 308, 326, 309, 310, 336, 337, 338, 311, 344, 345,
    339, 312, 313, 314, 329, 330, 340, 341, 342, 331, 328, 315, 316, 317, 343, 318, 334, 319, 327, 320, 321,
    323, 322, 324, 628, 629, 630, 649, 650, 502, 503, 626, 627, 632, 633, 631, 651, 652, 653, 654, 655, 656,
    901, 701, 802, 803, 804, 805, 806, 807, 808, 809, 810, 811, 812, 813, 814, 815, 332, 333, 816, 817};

void MenuItems(TMenuState state) {
  // Without a main window the menu is left alone, though the callers still move the count.
  if (!Application || !Application->MainWindow) return;
  for (unsigned id : ImageCommands) Application->MainWindow->EnableMenuItem(id, state == ENABLE);
}

void IncImages() {
  if (ImageCount == 0) MenuItems(ENABLE);
  ++ImageCount;
}

void DecImages() {
  --ImageCount;
  if (ImageCount == 0) MenuItems(DISABLE);
}
