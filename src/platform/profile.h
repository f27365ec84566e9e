#pragma once
// The program's own settings file: a plain INI file of "[section]" lines
// followed by "key=value" lines (lines beginning with ';' or '#' are
// comments), in the user's configuration folder:
//
//   $XDG_CONFIG_HOME/graventa/graventa.ini   (usually ~/.config/graventa/graventa.ini)
//
// The environment variable GRAVENTA_SETTINGS names another file, and
// SetProfilePath does the same from inside the program (tests do). When the
// file does not exist, its first reading makes it with the printer entry
//
//   [windows]
//   device=QUEUE,cups,QUEUE
//
// naming the system's default printer (an empty entry when there is none).
#include <optional>
#include <string>

// The value of `key` in `section` (both without regard to letter case), or
// `fallback` when the file has none.
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& fallback);
// Sets the value in the file, keeping its other lines; false when the file
// cannot be written. The file is replaced whole or not at all, keeping its
// mode and its link when it is one (platform/safe_file.h).
bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value);

// The settings file in use.
std::string ProfilePath();
// Uses this file from now on; an empty path goes back to GRAVENTA_SETTINGS
// or the configuration folder.
void SetProfilePath(const std::string& path);
// A value that stands in for the file's until cleared (nullopt), without
// writing the file: how graventa-batch prints to a PDF of its choosing.
void OverrideProfileString(const std::string& section, const std::string& key, std::optional<std::string> value);
