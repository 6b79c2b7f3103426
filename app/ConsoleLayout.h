#pragma once

// Sizes of the main window that both its construction and its later rules use.

// Width of the parameter pages beside the message area and the log, when the
// working area first replaces the start screen.
inline constexpr int kPageControlWidth = 329;
// Least width of the one-line start message under the start picture; a longer
// message widens it.
inline constexpr int kStartMessageWidth = 200;
