// Menus: a bar of titles across one row with a pull-down menu under each, and a yes/no prompt.
#pragma once

namespace console {

// A menu tree: for each title in bar order, the title, its items and a null pointer; a second
// null pointer after the last group. A title with no items is a command by itself. The hot
// letter of a title or item is its first upper-case letter.
//
// Result codes are title number * 100 + item number, both from 1 (a title without items gives
// title * 100); 0 means nothing was chosen. The same code passed in selects the initial title
// and item.
int MenuBar(const char* const* tree, int row, int initial);
// The bar alone (titles ending with null): the chosen title's number, its negative for
// Ctrl-Enter, or 0 for Escape.
int BarMenu(const char* const* titles, int row, int initial);
// A framed pull-down with its top left corner at (row, column); the chosen item's number or 0.
// When linked, Left and Right close it and open the neighbouring title's pull-down.
int PullDownMenu(const char* const* items, int row, int column, int initial, int linked);
// A "CONFIRM" box on rows 22..24: 1 for yes (Enter, Y, S), 0 for no (Escape, N).
int Confirm(const char* message);

}  // namespace console
