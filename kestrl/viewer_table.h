// Drawing of the viewer's table: header, help text, register rows, status words, error rows.
#pragma once

namespace kestrl {

void DrawHeader();
void DrawHelp();
// One register row from the read values (and, with min/max, the tables).
void DrawRow(int row);
// Every row's register number and "ERROR" after a failed read.
void DrawErrorRows();
void DrawStatusWords();
void DrawFailedStatus();
// True when a key is waiting; the key stays queued.
bool KeyWaiting();

}  // namespace kestrl
