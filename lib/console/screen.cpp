// Screen access without a terminal: an 80x25 screen that shows nothing.
#include "console/klscreen.h"

int16_t KlScreenColumns(void) { return 80; }
int16_t KlScreenRows(void) { return 25; }
int16_t KlCursorRow(void) { return 1; }
int16_t KlCursorColumn(void) { return 1; }
void KlSetCursorPos(int16_t, int16_t) {}
void KlSetCursorStyle(int, int) {}
void KlSetBrightBackground(int) {}
void KlWriteString(int16_t, int16_t, const KLVRECT *, const char *) {}
void KlWriteStringAttr(int16_t, int16_t, const KLVRECT *, const char *, uint8_t) {}
void KlWriteCells(int16_t, int16_t, const KLVRECT *, const uint8_t *, int16_t, int) {}
void KlReadCells(int16_t, int16_t, uint8_t *destination, int16_t count) {
    for (int i = 0; i < count; i++) {
        destination[2 * i] = ' ';
        destination[2 * i + 1] = 0x07;
    }
}
void KlShadowRect(const KLVRECT *) {}
void KlFillRect(const KLVRECT *, uint16_t) {}
void KlScrollRect(const KLVRECT *, int16_t, uint16_t) {}
int KlDefaultMaxLines(void) { return 50; }
