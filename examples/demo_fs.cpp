// kelvra-demo scenes: volumes, tree walk, file lists and wildcards.
#include <cstring>
#include <string>
#include <vector>

#include "args/klo.h"
#include "demo.h"
#include "fsutil/klpath.h"
#include "fsutil/klvolume.h"
#include "fsutil/klwalk.h"
#include "output/kldump.h"
#include "output/klprint.h"
#include "windows/klvlist.h"

namespace {

// Reports a failed walk or list in words; returns the code.
int32_t Report(const char *scene, const char *path, int32_t code) {
    if (code == 225)
        KlPrint("%s: aborted\n", scene);
    else if (code == KL_PATH_TOO_LONG)
        KlPrint("%s: path too long: '%s'\n", scene, path);
    else if (code != 0)
        KlPrint("%s: cannot read '%s': %s (%d)\n", scene, path, strerror(code), code);
    return code;
}

// Patterns of a text separated by ";", empty ones left out.
std::vector<std::string> SplitPatterns(const std::string &text) {
    std::vector<std::string> patterns;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) patterns.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return patterns;
}

// An attribute mask option of the walk. The option module takes a value that starts with "+" or
// "-" for a switch, so the leading "+" may be left out (-A:D-H is +D-H) and a mask that starts
// with a "-" is written behind a "*" (-A:*-H). False when the option has no text.
bool MaskOption(char letter, std::string &mask) {
    const KloOption *option = KloFindOption(KLO_FIRST, letter);
    if (option == nullptr) return true;
    if (option->type != KLO_STRING || option->value.text == nullptr) return false;
    mask = option->value.text;
    if (!mask.empty() && mask[0] != '+' && mask[0] != '-' && mask[0] != '*') mask.insert(0, "+");
    return true;
}

// Every volume with its one-line summary, or the volumes of the paths given.
int VolScene(int argc, char **argv) {
    if (argc < 2) return KlPrintAllVolumes("", KLDRIVE_FLOPPY | KLDRIVE_NETWORK | KLDRIVE_CDROM);
    int32_t result = 0;
    for (int i = 1; i < argc; i++) {
        const int32_t code = KlPrintVolumeInfo("", argv[i]);
        if (result == 0) result = code;
    }
    return result;
}

// The tree walk with one file line per entry. Its options are the demo's own: -S subdirectories,
// -P "..", -F files only, -D directories only, -B both, -I the name list includes, -A:MASK
// selects by attributes, -C:MASK changes them (masks as "D-H"), -N:PATTERNS the name list.
int WalkScene(int argc, char **argv) {
    if (argc != 2) {
        KlPrint("%s: which path? Usage: kelvra-demo %s [-S] [-P] [-F|-D|-B] [-A:D-H] [-C:*-R] "
                "[-N:*.img;*.iso [-I]] PATH\n",
                argv[0], argv[0]);
        return 207;
    }
    std::string letters;
    for (const char letter : std::string("SPFDBI"))
        if (KloOptionOn(KLO_FIRST, letter)) letters += letter;
    std::string select, change;
    if (!MaskOption('A', select) || !MaskOption('C', change)) {
        KlPrint("%s: -A and -C take a mask such as -A:D-H or -C:*-R\n", argv[0]);
        return 207;
    }
    std::vector<std::string> patterns;
    if (KloOptionOn(KLO_FIRST, 'N'))
        patterns = SplitPatterns(KloOptionText(KLO_FIRST, 'N', nullptr, ""));
    std::vector<char *> names;
    for (std::string &pattern : patterns)
        names.push_back(pattern.data());
    names.push_back(nullptr);
    std::vector<char> spec(argv[1], argv[1] + std::strlen(argv[1]));
    spec.resize(spec.size() + 4096, 0);
    const int32_t code =
        KlIterateFiles(spec.data(), spec.size(), letters.c_str(), select.c_str(), change.c_str(),
                       patterns.empty() ? nullptr : names.data(), &KlPrintFileLine, nullptr);
    return Report(argv[0], argv[1], code);
}

// The file list of a directory (with its details), as the file dialog makes it.
int FilesScene(int argc, char **argv) {
    if (argc < 2) {
        KlPrint("%s: which directory? Usage: kelvra-demo %s PATH [*.img[;*.iso...]]\n", argv[0],
                argv[0]);
        return 207;
    }
    std::string path = argv[1];
    std::string wildcards;
    for (int i = 2; i < argc; i++)
        wildcards += (wildcards.empty() ? "" : ";") + std::string(argv[i]);
    if (wildcards.empty()) wildcards = "*";
    if (path.empty() || path.back() != '/') path += '/';
    std::vector<char> spec(path.begin(), path.end());
    spec.resize(path.size() + wildcards.size() + 2, 0);
    char *array[32] = {};
    int32_t code = 0;
    char **names = KlSplitNameList(spec.data(), spec.size(), wildcards.c_str(), array, 32, &code);
    if (code != 0) {
        KlPrint("%s: the patterns are refused: at most 31 of them, and the path with them must "
                "fit (%d)\n",
                argv[0], code);
        return code;
    }
    KLVSELECTLIST *list =
        KlFileList(spec.data(), names != nullptr ? "FI" : "F", "", names, 1, &code);
    KlFreeNameList(array, 32);
    if (list == nullptr) return Report(argv[0], argv[1], 208);
    if (code == 0) {
        for (uint32_t i = 0; i < list->count && i < list->capacity; i++)
            if (list->items[i] != nullptr && list->items[i]->description != nullptr) {
                const char *description = list->items[i]->description;
                std::vector<char> shown(std::strlen(description) + 1);
                KlPrint("%s\n", KlPrintableName(shown.data(), shown.size(), description));
            }
        KlPrint("%u file(s)\n", list->count);
    }
    KlvListDestroy(&list);
    return Report(argv[0], argv[1], code);
}

// Whether each name matches the pattern. 0 when at least one does, 1 when none does.
int MatchScene(int argc, char **argv) {
    if (argc < 3) {
        KlPrint("%s: which pattern and names? Usage: kelvra-demo %s PATTERN NAME...\n", argv[0],
                argv[0]);
        return 207;
    }
    int result = 1;
    for (int i = 2; i < argc; i++) {
        const bool match = KlWildcardMatch(argv[i], argv[1]) == 0;
        KlPrint("%s: %s\n", argv[i], match ? "match" : "no match");
        if (match) result = 0;
    }
    return result;
}

} // namespace

const DemoScene DemoFsScenes[] = {
    {"vol", "[PATH...]", "every volume (or the volumes of the paths) in one line each", VolScene},
    {"walk", "[walk options] PATH",
     "the tree walk, a file line per entry; walk options: -S subdirectories, -P '..', -F files, "
     "-D directories, -B both, -A:D-H select and -C:*-R change attributes, -N:*.img;*.iso names "
     "(-I: include, else exclude)",
     WalkScene},
    {"files", "PATH [WILDCARDS]", "the file list of a directory with details (*.img;*.iso)",
     FilesScene},
    {"match", "PATTERN NAME...", "match names against a wildcard pattern (* and ?)", MatchScene},
    {nullptr, nullptr, nullptr, nullptr},
};
