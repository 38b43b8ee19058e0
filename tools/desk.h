// patchdesk: the full-screen workbench for boot images. The whole program
// lives here, so that tests and the fuzz target run it in one process on a
// headless desktop (windows/klvtest.h).
#pragma once

// The program: returns the process exit status.
int PatchDeskMain(int argc, char **argv);
