// Scenes of the scroll buffer for render-bench, and the time that printing
// into the scroll buffer takes against printing to a plain file.
#pragma once

#include <cstdio>

// Scenes (run on the bench's desktop, one after the other): a scroll buffer
// over the whole desktop with the focus; 1,000 lines printed into it; the
// view scrolled back by one line; by one page.
void ScrollBenchOpen();
void ScrollBenchPrint1000();
void ScrollBenchOneLine();
void ScrollBenchOnePage();

// Prints 100,000 lines through KlPrint into a scroll buffer (headless) and
// the same lines into a plain file, best of three runs each, and writes the
// times and their factor to out.
void ScrollBenchPrintTime(FILE *out);
