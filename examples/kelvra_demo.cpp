// kelvra-demo: shows each capability of the library as a scene.
//
//   kelvra-demo [options] SCENE [ARGS]
//
// The command line is parsed by the option module, so the library's options
// work for every scene: -? lists the scenes, -a switches colour off, -7 keeps
// the output 7-bit, -l:logfile copies the output to a log file.
#include <cstring>

#include "args/klo.h"
#include "demo.h"
#include "output/kldump.h"
#include "output/kllog.h"
#include "output/klprint.h"
#include "output/kltrace.h"

namespace {

const DemoScene *const kGroups[] = {
    DemoFsScenes,
    DemoSystemScenes,
    DemoWidgetScenes,
    DemoWindowScenes,
    DemoScrollScenes,
    DemoMenuScenes,
    DemoDialogScenes,
    DemoBoxScenes,
};

// Scans the groups in table order and takes the first entry with that name, so a duplicate name in
// a later group is never reached; returns nullptr when no entry matches.
const DemoScene *findScene(const char *name) {
    for (const DemoScene *group : kGroups)
        for (const DemoScene *scene = group; scene->name; ++scene)
            if (strcmp(scene->name, name) == 0)
                return scene;
    return nullptr;
}

void usage(const char *program) {
    KlPrint("\nkelvra-demo: each capability of the kelvra library as a scene\n\n"
            "Usage: %s [options] SCENE [ARGS]\n\nScenes:\n",
            program);
    for (const DemoScene *group : kGroups)
        for (const DemoScene *scene = group; scene->name; ++scene) {
            char head[96];
            // Name and synopsis are joined so they fit the 30-wide column as one piece; snprintf
            // cuts anything past 95 characters.
            snprintf(head, sizeof head, "%s %s", scene->name, scene->synopsis);
            KlPrint("  %-30s %s\n", head, scene->description);
        }
    KlPrint("\nOptions:\n"
            " -?            = this text\n"
            " -7            = Use 7-bit ASCII only (no 'graphic' characters)\n"
            " -a            = switch off usage of ANSI escape characters for color\n"
            " -l:logfile    = start logging immediately to 'logfile.log'\n"
            " -b            = batch: ask no questions (scenes run, lines)\n"
            " -123[t][s][n] = set trace level to 123\n\n");
}

} // namespace

int main(int argc, char **argv) {
    const char *program = argc > 0 && argv[0] ? argv[0] : "kelvra-demo";
    KlTraceInit(&argc, &argv, "KELVRATRACE", "kelvra");
    // Argument 0 is the program and argument 1 the scene name, so a count below 2 means no scene
    // was given.
    int result = KloParseArgv(argc, argv, program, 1, nullptr);
    KlInitialize(0);
    if (result != KLO_OK) {
        KlPrint("Invalid command line (%d)!\n", result);
    } else {
        if (KloOptionOn(KLO_FIRST, 'l'))
            KlLogOpen(KloOptionText(KLO_FIRST, 'l', "kelvra-demo Logfile", "kelvra"), 1);
        int count = KloArgumentCount(KLO_FIRST);
        const DemoScene *scene = count >= 2 ? findScene(KloArgument(KLO_FIRST, 1)) : nullptr;
        // Help, either asked for or because no scene was named, leaves result at KLO_OK.
        if (KloOptionOn(KLO_FIRST, '?') || count < 2) {
            usage(program);
        } else if (!scene) {
            KlPrint("Unknown scene '%s'; '%s -?' lists them\n", KloArgument(KLO_FIRST, 1),
                    program);
            result = 207;
        } else {
            // The scene gets its own name as element 0, followed by its arguments. The array
            // starts zeroed, so the slot after the last copied argument ends the list. For
            // example, "kelvra-demo windows x" gives count 3 and run(2, {"windows", "x", null}).
            char *sceneArgs[KLO_MAX_ARGS + 1] = {};
            for (int i = 1; i < count; ++i)
                sceneArgs[i - 1] = const_cast<char *>(KloArgument(KLO_FIRST, i));
            result = scene->run(count - 1, sceneArgs);
        }
    }
    // Runs on every path, including a bad command line, so the parsed options and the library are
    // always released before main returns result.
    KloPopLevels(1);
    KlTerminate();
    return result;
}
