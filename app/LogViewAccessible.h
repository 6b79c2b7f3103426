#pragma once

// The log view for assistive technology. The view paints its rows itself, so
// a screen reader learns nothing from its pixels: this interface presents it
// as a list named "Log", one list item per line of the log, each item's text
// the line as the view shows it (passwords masked), with the selected rows
// marked and told apart as a table of one column. The view tells it when rows
// are added, removed or all cleared.

// Registers the interface with the toolkit; the first LogView calls it.
void InstallLogViewAccessibility();
