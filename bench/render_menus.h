// Scenes of the command line, list boxes and menus for render-bench.
#pragma once

// Measures and prints the bytes of the changes since the last measurement
// under the name (the harness's own step, for a scene that is measured in the
// middle: a pull-down menu is open only inside its own loop).
typedef void (*MenuBenchMeasure)(const char *name);

// Scenes (run on the bench's desktop, one after the other): a command line at
// the bottom of the desktop with the focus; one character typed into it; a
// list box of 1,000 items with the focus; the selection moved by one; a
// pull-down menu opened (measured while it is open, through measure) and
// closed again.
void MenuBenchCommandLine();
void MenuBenchType();
void MenuBenchList();
void MenuBenchListDown();
void MenuBenchPullDown(MenuBenchMeasure measure);
// Frees what the scenes made (after the desktop has ended).
void MenuBenchEnd();
