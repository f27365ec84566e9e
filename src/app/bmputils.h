#pragma once
// The image count that enables the image commands of the menu while at least
// one image window exists and greys them while none does.
#include <array>
#include <cstdint>

enum TMenuState { ENABLE = 0, DISABLE = 1 };

// The 99 commands that follow the image count, in the order they are set.
extern const std::array<unsigned, 99> ImageCommands;

extern std::int16_t ImageCount;

// Enables or greys every image command in the main window's menu bar.
void MenuItems(TMenuState state);
// Called by every image window's set-up and destruction.
void IncImages();
void DecImages();
