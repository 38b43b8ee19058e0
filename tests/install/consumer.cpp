// A program outside the project, built against an installed kelvra: its
// options, a size text, the screen columns of a UTF-8 text (libunistring
// comes with the library) and the print path.
//   consumer NAME -s:BYTES   prints "NAME: <size>" and the columns of NAME
#include "args/klo.h"
#include "console/kltext.h"
#include "fsutil/klformat.h"
#include "output/klprint.h"

int main(int argc, char **argv) {
    if (KloParseArgv(argc, argv, argv[0], 1, nullptr) != KLO_OK) return 1;
    const uint32_t bytes = KloOptionNumber(KLO_FIRST, 's', "Size", 0);
    char text[64] = "";
    KlFormatSize(text, sizeof text, ": ", bytes, 0, "");
    KlPrint("%s%s\n", KloArgument(KLO_FIRST, 1), text);
    KlPrint("%d columns\n", KlTextColumns(KloArgument(KLO_FIRST, 1)));
    KloPopLevels(1);
    return 0;
}
