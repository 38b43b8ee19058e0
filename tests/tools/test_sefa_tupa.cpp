// sefapatch and tupapatch as a user meets them.
#include "tooltest.h"

using namespace tooltest;

namespace {

// Builds the expected usage text: the first line is appended to the head with no newline between
// them, so "Usage: <path>" and the argument synopsis share a line. Each later line is preceded by
// a newline, so a final empty line leaves the text ending in a newline.
std::string joinUsage(const std::string &head, const std::vector<std::string> &lines) {
    std::string text = head;
    for (size_t i = 0; i < lines.size(); i++) text += (i ? "\n" : "") + lines[i];
    return text;
}

// Help lines that both programs print after their own. The leading empty string gives a blank line
// before them, and the trailing one makes the text end with a newline.
const std::vector<std::string> kTail = {
    "",
    " -123[t][s][n] = set trace level to 123, Application internal function trace;",
    "                 [t]imestamp lines; trace to [s]creen too; [n]o tracefile",
    "",
    " -?            = help on executable commandline switches (this text)",
    " -7            = Use 7-bit ASCII only (no 'graphic' characters)",
    " -a            = switch off usage of ANSI escape characters for color",
    " -l:logfile    = start logging immediately to 'logfile.log'",
    "",
};

// Takes the program's own lines by value and returns them with the shared tail appended, so the
// caller's list is left as it was.
std::vector<std::string> with(std::vector<std::string> lines) {
    lines.insert(lines.end(), kTail.begin(), kTail.end());
    return lines;
}

// The comparison is exact, so any change to spacing, version line or keyboard list in either
// program shows up here. sefapatch prints its usage when given no arguments at all.
TEST(UsageTexts, AreExactlyTheProgramsOwn) {
    std::string sefa = binDir() + "/sefapatch";
    EXPECT_EQ(run(sefa, {}).out,
              joinUsage("\nSefa-OS/2  1.00 01-01-2008 (c) kelvra developers, free to use\n"
                        "Replace FreeDOS 'keyb xx' settings in CDROM-ISO by another language.\n\n"
                        "Usage: " + sefa,
                        with({
                            "   imagefile  [language [pattern]]",
                            "",
                            "   imagefile   = Binary image file, diskette or ISO",
                            "   language    = Keyboard language, with optional codepage-nr (default 'gr')",
                            "   pattern     = Recognition pattern for this key, default 'sefa replacable'",
                            "",
                            "      Available KEYB files that come with Korvo (FreeDOS):",
                            "",
                            "      az ba be bg bg241 bl br br274 cf cf445 cf501 cz cz243 de dk dv eo166",
                            "      eo et fo fr fr120 gd gk gk220 gk459 gr gr453 hr hu hu208 hy ir is161",
                            "      is it it142 jp ka kk ky la lh lt lt210 lt211 lt212 lt456 lv lv455 mk",
                            "      mn mt mt166 nl no pl pl214 po rh ro ro446 ru ru443 sf sg si sk sp sq",
                            "      sq448 sr sr450 su sv tl tr tr440 tt uk uk168 ur ur465 us ux uz",
                            "",
                            "   Pre-Requisites (met by Korvo RAW diskette and ISO CDROM images):",
                            " * KEYB statement in autoexec.bat must be in first 512 bytes",
                            " * Autoexec.bat file must be at 512 byte boundaries in the image",
                        })));
    // tupapatch is asked for help explicitly with the "-?" switch.
    std::string tupa = binDir() + "/tupapatch";
    EXPECT_EQ(run(tupa, {"-?"}).out,
              joinUsage("\nTupa-OS/2  1.03 29-08-2008 (c) kelvra developers, free to use\n"
                        "Replace a template-file (or sector) in a binary image by another one.\n\n"
                        "Usage: " + tupa,
                        with({
                            "   imagefile  [replacement  [pattern]]",
                            "",
                            "   imagefile   = Binary image file, diskette or ISO",
                            "   replacement = New file to replace the template, default 'tupa.new'",
                            "   pattern     = Recognition pattern for template, default 'TEMPLATE='",
                            "",
                            "   Pre-Requisites (met by RAW diskette and ISO CDROM images):",
                            " * Templates in image and the replacement must be < 512 bytes",
                            " * Templates must be at 512 byte boundaries in the image, they must start",
                            "   with the pattern, and contain a ' char somewhere after position 10.",
                        })));
}

std::string sefaSummary(unsigned long count, const std::string &image, const std::string &lang) {
    return "\nReplaced " + std::to_string(count) + " occurences of 'KEYB xx' in image '" + image +
           "'\nby language '" + lang + "'\n\n";
}

// As the expected strings below show, 'old' is the old statement as the program quotes it: at most
// ten characters, ending early at a line end.
std::string sefaUpdated(unsigned long offset, const std::string &old, const std::string &lang) {
    return "Updated '" + old + "' at offset " + hex8(offset) + " to use language '" + lang + "'\n";
}

class Sefapatch : public TempDir {};

// Builds a real 1440 KiB FAT floppy, so the statement sits wherever mcopy puts the file. The
// reported offset is the sector start: for example, a find at 16931 gives 16896. The 13-byte "keyb
// us\r\nREM " overwrites "keyb gr,,keyb" in place, which leaves "oard.sys" behind a REM. The file
// size does not change, so fsck must still pass.
TEST_F(Sefapatch, PatchesAutoexecInRealFatDiskette) {
    if (!haveCommand("mkfs.fat") || !haveCommand("mcopy")) GTEST_SKIP() << "dosfstools/mtools";
    std::string img = path("floppy.img");
    std::string autoexec = "@ECHO OFF\r\nREM sefa replacable\r\nkeyb gr,,keyboard.sys\r\n"
                           "SET PATH=A:\\FDOS\\BIN\r\n";
    writeFile(path("autoexec.bat"), autoexec);
    ASSERT_EQ(shell("mkfs.fat -C -n TEST " + img + " 1440 >/dev/null").code, 0);
    ASSERT_EQ(shell("mcopy -i " + img + " " + path("autoexec.bat") + " ::AUTOEXEC.BAT").code, 0);
    size_t at = readFile(img).find("keyb gr");
    ASSERT_NE(at, std::string::npos);

    RunResult r = run("sefapatch", {img, "us"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, sefaUpdated(at / 512 * 512, "keyb gr,,k", "us") + sefaSummary(1, img, "us"));
    EXPECT_EQ(shell("mtype -i " + img + " ::AUTOEXEC.BAT").out,
              "@ECHO OFF\r\nREM sefa replacable\r\nkeyb us\r\nREM oard.sys\r\n"
              "SET PATH=A:\\FDOS\\BIN\r\n");
    EXPECT_EQ(shell("fsck.fat -n " + img + " >/dev/null").code, 0);
}

// The changes are (offset, text) overlays on the unpatched image, giving the expected bytes. The
// pattern P is 17 bytes, so a statement placed right after it starts at sector offset 17. The keyb
// statement need not follow the pattern directly, only lie in the same sector. At 500 the 13-byte
// new text would end at 513 and is skipped; at 499 it ends exactly at 512 and is written. A run
// that patches nothing still exits with 0 and a summary of 0.
TEST_F(Sefapatch, SectorCases) {
    const std::string P = "sefa replacable\r\n";
    struct Case {
        const char *name;
        std::vector<std::pair<size_t, std::string>> texts;
        std::vector<std::string> args;
        std::vector<std::pair<size_t, std::string>> changes;
        std::string lines;
        unsigned long count;
        std::string lang;
    };
    for (const Case &c : std::vector<Case>{
             {"DefaultLanguage", {{0, P + "keyb us,,keyboard.sys"}}, {},
              {{17, "keyb gr\r\nREM "}}, sefaUpdated(0, "keyb us,,k", "gr"), 1, "gr"},
             {"CodePageAndShortOldLine", {{512, P + "keyb gr\r\nX"}}, {"gr,869"},
              {{529, "keyb gr,869\r\nREM "}}, sefaUpdated(512, "keyb gr", "gr,869"), 1, "gr,869"},
             {"CapitalsDoNotMatch", {{0, P + "KEYB GR"}}, {"us"}, {}, "", 0, "us"},
             {"NewTextBeyondSectorIsSkipped", {{0, P}, {500, "keyb gr,,x"}}, {"us"}, {}, "", 0, "us"},
             {"NewTextEndingAtSectorEnd", {{0, P}, {499, "keyb gr,,x"}}, {"us"},
              {{499, "keyb us\r\nREM "}}, sefaUpdated(0, "keyb gr,,x", "us"), 1, "us"},
             {"OwnPattern", {{1024, "#K keyb be"}}, {"sf", "#K"}, {{1027, "keyb sf\r\nREM "}},
              sefaUpdated(1024, "keyb be...", "sf"), 1, "sf"},
         }) {
        std::string img = path(std::string(c.name) + ".img");
        std::string data = image(2048, c.texts);
        writeFile(img, data);
        std::vector<std::string> args{img};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run("sefapatch", args);
        EXPECT_EQ(r.code, 0) << c.name;
        EXPECT_EQ(r.out, c.lines + sefaSummary(c.count, img, c.lang)) << c.name;
        // Applies each expected overlay; a case with no changes expects the image byte for byte as
        // written.
        for (auto &[offset, text] : c.changes) data.replace(offset, text.size(), text);
        EXPECT_EQ(readFile(img), data) << c.name;
    }
}

// The statement starts at 440, so the new text "keyb " + language + "\r\nREM " fits only while 440
// + 11 + length stays within 512. Example: "g " gives 453 and is written, while 72 characters give
// 523 and are accepted but not written.
TEST_F(Sefapatch, RefusedLanguagesLeaveTheImage) {
    std::string img = path("a.img");
    std::string data = image(512, {{0, "sefa replacable"}, {440, "keyb gr"}});
    writeFile(img, data);
    // 73 characters are one over the limit; the message quotes only the first 20 followed by
    // "...".
    RunResult r = run("sefapatch", {img, std::string(73, 'x')});
    EXPECT_EQ(r.code, 207);
    EXPECT_EQ(r.out, "\nLanguage 'xxxxxxxxxxxxxxxxxxxx...' is too long, at most 72 characters are "
                     "allowed!\n\n");
    // The UTF-8 bytes 0xc3 0xa4 are each shown as a dot, and the first refused byte is the one
    // reported.
    r = run("sefapatch", {img, "g\xc3\xa4"});
    EXPECT_EQ(r.code, 207);
    EXPECT_EQ(r.out, "\nLanguage 'g..' holds a character that is not printable ASCII (0xc3)!\n\n");
    // The edges of the printable range.
    for (char refused : {'\x1F', '\x7F'}) {
        char code[8];
        snprintf(code, sizeof code, "0x%2.2x", static_cast<unsigned char>(refused));
        r = run("sefapatch", {img, std::string("g") + refused});
        EXPECT_EQ(r.code, 207) << code;
        EXPECT_EQ(r.out, "\nLanguage 'g.' holds a character that is not printable ASCII (" +
                             std::string(code) + ")!\n\n");
    }
    // None of the refused runs touched the image.
    EXPECT_EQ(readFile(img), data);
    for (const char *accepted : {"g ", "g~"}) {
        // Each accepted run patches the image, so it is rewritten before the next run.
        writeFile(img, data);
        r = run("sefapatch", {img, accepted});
        EXPECT_EQ(r.code, 0) << accepted;
        EXPECT_NE(readFile(img).find(std::string("keyb ") + accepted), std::string::npos)
            << accepted;
    }
    writeFile(img, data);
    r = run("sefapatch", {img, std::string(72, 'x')});
    EXPECT_EQ(r.code, 0) << "72 characters fit";
    EXPECT_EQ(readFile(img), data) << "the new text would not fit the sector";
}

std::string tupaSummary(unsigned long count, const std::string &pattern, const std::string &image,
                        const std::string &replacement) {
    return "\nReplaced " + std::to_string(count) + " occurences of the \"" + pattern +
           "\" template in image '" + image + "'\nby the replacement file in '" + replacement +
           "'\n\n";
}

std::string tupaReplaced(const std::string &pattern, unsigned long offset,
                         const std::string &replacement) {
    return "Replaced \"" + pattern + "\" template at offset " + hex8(offset) + " by '" +
           replacement + "' contents\n";
}

class Tupapatch : public TempDir {};

// Builds a real ISO and patches the file whose sector starts with the longer pattern. The
// other.txt file starts with "TEMPLATE='" too, but does not match "TEMPLATE='placeholder'", so it
// must come out unchanged.
TEST_F(Tupapatch, ReplacesTemplateFileInRealIso) {
    if (!haveCommand("xorriso")) GTEST_SKIP() << "xorriso";
    std::filesystem::create_directory(path("root"));
    std::string templ = "TEMPLATE='placeholder' " + std::string(300, '-') + "\n";
    writeFile(path("root/template.txt"), templ);
    writeFile(path("root/other.txt"), "TEMPLATE='not at start? yes it is, but keep me out'\n");
    writeFile(path("root/readme.txt"), std::string(5000, 'r'));
    std::string replacement = "NEWCONTENT='the real settings' and more text\n";
    writeFile(path("new.txt"), replacement);
    std::string iso = path("cd.iso");
    ASSERT_EQ(shell("xorriso -as mkisofs -quiet -o " + iso + " " + path("root") + " 2>/dev/null").code, 0);
    size_t before = readFile(iso).size();

    RunResult r = run("tupapatch", {iso, path("new.txt"), "TEMPLATE='placeholder'"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("by '" + path("new.txt") + "' contents\n"), std::string::npos) << r.out;
    // The template is replaced inside its own sector, so the image keeps its size.
    EXPECT_EQ(readFile(iso).size(), before);

    ASSERT_EQ(shell("cd " + path("") + " && xorriso -osirrox on -indev " + iso +
                    " -extract / out >/dev/null 2>&1").code, 0);
    // The directory entry still gives the old 324-byte length, so the extracted file is the
    // 45-byte replacement followed by the NUL bytes the program wrote behind it: 279 in all.
    std::string expected = replacement + std::string(templ.size() - replacement.size(), '\0');
    EXPECT_EQ(readFile(path("out/template.txt")), expected);
    EXPECT_EQ(readFile(path("out/other.txt")), readFile(path("root/other.txt")));
    EXPECT_EQ(readFile(path("out/readme.txt")), readFile(path("root/readme.txt")));
}

// T is 10 characters with its quote at index 9. A sector matches only when it starts with T and
// holds another quote at index 10 or later.
TEST_F(Tupapatch, MatchRuleAndReplacementSizes) {
    const std::string T = "TEMPLATE='";
    std::string img = path("image.bin");
    std::string data = image(3072, {{0, T + "ok'"},          // quote at 12: matches
                                    {512, T},                  // only quote at 9: no match
                                    {1024, "x" + T + "  '"},   // pattern not at start
                                    {1536, T + "also'"},       // matches
                                    {2560, T + "'"}});         // 10: matches
    writeFile(img, data);
    writeFile(path("r11"), "ABCDEFGHIJK");
    // The replacement is 11 bytes, one more than the 10 that the failure test shows to be too
    // small.
    RunResult r = run("tupapatch", {img, path("r11")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, tupaReplaced(T, 0, path("r11")) + tupaReplaced(T, 1536, path("r11")) +
                         tupaReplaced(T, 2560, path("r11")) + tupaSummary(3, T, img, path("r11")));
    // A match replaces the whole sector: the replacement bytes followed by NUL bytes up to 512.
    std::string sector = "ABCDEFGHIJK" + std::string(501, '\0');
    for (size_t at : {0, 1536, 2560}) data.replace(at, 512, sector);
    EXPECT_EQ(readFile(img), data);

    // A 600-byte replacement is accepted with exit code 0, and only its first 512 bytes land in
    // the matched sector.
    writeFile(img, image(1024, {{512, T + "x'"}}));
    writeFile(path("r600"), std::string(600, 'R'));
    r = run("tupapatch", {img, path("r600")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(readFile(img), image(1024, {{512, std::string(512, 'R')}}));
}

// Every failure is found before any write. Missing files exit with 2, and invalid input exits with
// 207. The single image is still byte for byte as written after all four runs.
TEST_F(Tupapatch, FailuresLeaveTheImage) {
    std::string img = path("image.bin");
    std::string data = image(1024, {{0, "TEMPLATE='x'"}});
    writeFile(img, data);
    writeFile(path("r10"), "0123456789");
    struct Failure {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    for (const Failure &f : std::vector<Failure>{
             {{img, path("none")}, 2, "\nReplacement file '" + path("none") + "' not found!\n\n"},
             {{img, path("r10")}, 207,
              "\nReplacement file '" + path("r10") + "' is invalid (too small)!\n\n"},
             {{img, path("r10"), ""}, 207, "\nThe recognition pattern must not be empty!\n\n"},
             {{path("nothing.img"), path("r10")}, 2,
              "\nImagefile '" + path("nothing.img") + "' not found!\n\n"},
         }) {
        RunResult r = run("tupapatch", f.args);
        EXPECT_EQ(r.code, f.code) << f.out;
        EXPECT_EQ(r.out, f.out);
    }
    EXPECT_EQ(readFile(img), data);
}

} // namespace
