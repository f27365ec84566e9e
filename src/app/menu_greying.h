#pragma once
// The image count that enables the image commands of the menu while at least
// one image window exists and greys them while none does.
#include <cstdint>

enum TMenuState { ENABLE = 0, DISABLE = 1 };

extern std::int16_t ImageCount;

// Enables or greys every menu item that is not marked ALWAYS in the menu
// resource (the image commands) in the main window's menu bar.
void MenuItems(TMenuState state);
// The frame calls these as image windows are made and destroyed.
void IncImages();
void DecImages();
