#pragma once

#include "Types.h"

#include <QString>
#include <functional>

// An action of the scheduled lists: a parameterless call bound to its object.
using TObjProc = std::function<void()>;

// The framework's named colours (0x00BBGGRR).
constexpr TColor clFill = rgbColor(41, 44, 49);     // background of single-line edits
constexpr TColor clTag1 = rgbColor(185, 209, 234);  // every base window; controls with tag 1
constexpr TColor clTag2 = rgbColor(240, 240, 208);  // controls with tag 2
constexpr TColor clTag3 = rgbColor(215, 228, 242);  // controls with tag 3; every combo box
constexpr TColor clError = rgbColor(255, 100, 100); // error lines of the log pane
constexpr TColor clOK = rgbColor(40, 255, 40);      // success lines of the log pane

// Classic colour values used by callers of the log pane.
constexpr TColor clBlack = rgbColor(0, 0, 0);
constexpr TColor clRed = rgbColor(255, 0, 0);
constexpr TColor clGreen = rgbColor(0, 128, 0);
constexpr TColor clNavy = rgbColor(0, 0, 128);
constexpr TColor clBlue = rgbColor(0, 0, 255);
constexpr TColor clAqua = rgbColor(0, 255, 255);
constexpr TColor clTeal = rgbColor(0, 128, 128);
constexpr TColor clYellow = rgbColor(255, 255, 0);
