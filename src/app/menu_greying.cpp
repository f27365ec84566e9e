/*
 * Counts image windows and switches the frame's greyable menu items when the count leaves or
 * returns to zero.
 */
#include "app/menu_greying.h"

#include "platform/application.h"

std::int16_t ImageCount = 0;

void MenuItems(TMenuState state) {
  if (!Application || !Application->MainWindow) return;
  TMDIWindow& frame = *Application->MainWindow;
  for (unsigned id : frame.GreyableMenuItems()) frame.EnableMenuItem(id, state == ENABLE);
}

void IncImages() {
  if (ImageCount == 0) MenuItems(ENABLE);
  ++ImageCount;
}

void DecImages() {
  --ImageCount;
  // Tested after the decrement: 2 to 1 changes nothing, 1 to 0 greys.
  if (ImageCount == 0) MenuItems(DISABLE);
}
