// A small program that asks six confirmations and one notification, printing
// each result; prompt_terminal.sh runs it in a terminal and from a pipe.
#include "output/klprint.h"
#include "output/klprompt.h"

#include "console/klinput.h"

int main() {
    KlInitialize(0);
    for (int i = 1; i <= 6; i++) {
        int result = KlConfirmF(0, "Question %d? [Y/N]", i);
        KlPrint("result %d\n", result);
    }
    KlAbortReset();
    int result = KlNotify(1, 0, 0, "Read this.");
    KlPrint("notify %d\n", result);
    KlTerminate();
    return 0;
}
