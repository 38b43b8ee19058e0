// CPU time of painting overlapping windows (bench/render_clip.cpp).
#pragma once

#include <cstdio>

// Prints the time of repainting 30 overlapping windows on a 200 x 60 screen,
// with and without the covering rule, and what span clipping and the owner
// map cost on their own.
void ClipBenchPrintTime(FILE *out);
