// The question a left click in the middle of the main window asks during a run, and where that
// click counts.
#pragma once

#include <optional>
#include <string>

namespace ui {

// The side of the square at the window's centre in which a click asks to cancel.
inline constexpr int kCancelSquareSide = 78;

// True when (x, y), in window coordinates, lies in the cancel square of a window of that size.
bool InCancelSquare(int x, int y, int width, int height);

// The question for the run state (core run states: 1..3 reading a kind, 10..12 writing it to
// Outlook); nothing in any other state, where there is nothing to cancel.
std::optional<std::string> CancelQuestion(int run_state);

}  // namespace ui
