// patchdesk: a full-screen workbench for boot images.
#include "desk.h"

int main(int argc, char **argv) {
    return PatchDeskMain(argc, argv);
}
