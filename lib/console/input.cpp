// Input layer without a terminal reader: no input ever pending.
#include "console/klinput.h"

#include <pthread.h>

namespace {
int abortFlag = 0;
pthread_t abortThread{};
bool abortThreadSet = false;
} // namespace

int KlInputStart(void) { return 0; }
int KlKeyboardReaderStart(void) { return 0; }
int KlInputEnd(void) { return 0; }
int KlInputPending(void) { return 0; }
void KlInputPut(const KlInputEvent *) {}
void KlInputWait(KlInputEvent *event) { *event = KlInputEvent{0, 0, 0, 0, KL_KEY_WAKEUP}; }
uint32_t KlGetInputEvent(KlInputEvent *event) {
    KlInputEvent e;
    KlInputWait(&e);
    if (event) *event = e;
    return e.key;
}
void KlInputWakeup(void) {}
int KlReadKey(void) { return -1; }
int KlAbortCheck(void) {
    (void)abortThreadSet;
    return abortFlag != 0;
}
void KlAbortSet(void) { abortFlag = 1; }
void KlAbortReset(void) { abortFlag = 0; }
uintptr_t KlSetAbortThread(void) {
    uintptr_t previous = abortThreadSet ? (uintptr_t)abortThread : 0;
    abortThread = pthread_self();
    abortThreadSet = true;
    return previous;
}
