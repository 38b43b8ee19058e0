// Screen size check: a terminal with very many lines is offered to shrink
// before a desktop is created on it.
#pragma once

#include "console/klanchor.h"

// Compares the screen's rows with the maximum of the anchor (maxScreenLines;
// option -W of the first option level sets it: its value + 2, or
// KlDefaultMaxLines() for -W alone or -W0). With more rows, and neither -b on
// nor a maximum of 0, the user is asked whether the terminal should be
// resized to the maximum - 2 rows; on yes, the terminal is asked to resize
// itself. When the rows are still too many afterwards, a line says so. The
// bottoms of the given rectangles (the desktop's outer and client rectangle,
// either may be null) move up by the rows that went away.
void KlLimitScreenLines(KLVRECT *outer, KLVRECT *client);
