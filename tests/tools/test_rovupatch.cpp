// rovupatch as a user meets it: real image files, exact output, exit codes.
#include "tooltest.h"

#include <sys/stat.h>

using namespace tooltest;

namespace {

// These lines are joined by line feeds after the Usage line. The empty last entry makes the text
// end in exactly one line feed.
const char *const kUsageLines[] = {
    "   imagefile  [default [pattern]]",
    "",
    "   imagefile   = Binary image file, diskette or ISO",
    "   default     = Default menu selection 0 .. 9 (parameter defaults to '0')",
    "   pattern     = Recognition pattern for this statemenet, default '!MENUCOLOR='",
    "",
    "   Pre-Requisites (met by Korvo RAW diskette and ISO images):",
    " * MENUDEFAULT statement in config.sys must be in first 512 bytes",
    " * config.sys file must be at 512 byte boundaries in the image",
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

// program is the path the test starts the binary by, and the Usage line repeats it.
std::string usage(const std::string &program) {
    std::string text = "\nRovu-OS/2  1.00 24-05-2010 (c) kelvra developers, free to use\n"
                       "Replace FreeDOS 'MENUDEFAULT=x' in CDROM-ISO by another value\n\nUsage: " +
                       program;
    bool first = true;
    for (const char *line : kUsageLines) {
        // A separator goes before each line except the first, so none follows the last entry.
        text += first ? "" : "\n";
        text += line;
        first = false;
    }
    return text;
}

// offset is the start of the sector in which the keyword was patched, as every caller passes it.
std::string updated(unsigned long offset, const std::string &old, const std::string &value) {
    return "Updated '" + old + "' at offset " + hex8(offset) + " to use value '" + value + "'\n";
}

// The summary comes after all Updated lines and ends in a blank line.
std::string summary(unsigned long count, const std::string &image, const std::string &value) {
    return "\nReplaced " + std::to_string(count) + " occurences of 'MENUDEFAULT=' in image '" +
           image + "'\nby value '" + value + "'\n\n";
}

class Rovupatch : public TempDir {};

TEST_F(Rovupatch, UsageTextWithoutImageOrWithHelp) {
    std::string program = binDir() + "/rovupatch";
    std::string img = path("a.img");
    std::string data = image(1024, {{0, "!MENUCOLOR=7,0\r\nMENUDEFAULT=1,5"}});
    writeFile(img, data);
    // The argument lists are: none, only -a, and -? or -help placed first, after the image or
    // last. Each one prints the usage and exits with 0.
    for (auto args : std::vector<std::vector<std::string>>{
             {}, {"-a"}, {"-?", img, "3"}, {img, "-help"}, {img, "3", "-?"}}) {
        RunResult r = run(program, args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, usage(program)) << "args: " << args.size();
    }
    EXPECT_EQ(readFile(img), data) << "-? must never touch the image";
}

TEST_F(Rovupatch, PatchesConfigSysInRealFatDiskette) {
    // The test is skipped unless the FAT tools and mtools are installed.
    if (!haveCommand("mkfs.fat") || !haveCommand("mcopy")) GTEST_SKIP() << "dosfstools/mtools";
    std::string img = path("floppy.img");
    std::string config = "!MENUCOLOR=7,0\r\nMENUDEFAULT=1,5\r\nMENU 1 - Load EMM386\r\n"
                         "MENU 2 - Plain\r\nFILES=40\r\n";
    writeFile(path("config.sys"), config);
    // A 1440 KiB FAT image with config.sys copied in through the file system, not planted at a
    // chosen offset.
    ASSERT_EQ(shell("mkfs.fat -C -n TEST " + img + " 1440 >/dev/null").code, 0);
    ASSERT_EQ(shell("mcopy -i " + img + " " + path("config.sys") + " ::CONFIG.SYS").code, 0);
    std::string before = readFile(img);
    size_t at = before.find("MENUDEFAULT=1");
    ASSERT_NE(at, std::string::npos);

    RunResult r = run("rovupatch", {img, "3"});
    EXPECT_EQ(r.code, 0);
    // FAT file data starts on a sector boundary, so the reported offset is the keyword's offset
    // rounded down to 512.
    EXPECT_EQ(r.out, updated(at / 512 * 512, "MENUDEFAULT=1", "3") + summary(1, img, "3"));

    RunResult typed = shell("mtype -i " + img + " ::CONFIG.SYS");
    std::string expected = config;
    expected.replace(expected.find("MENUDEFAULT=1"), 13, "MENUDEFAULT=3");
    EXPECT_EQ(typed.out, expected);
    // fsck.fat -n checks, without changing anything, that the file system is still consistent.
    EXPECT_EQ(shell("fsck.fat -n " + img + " >/dev/null").code, 0);

    std::string after = readFile(img);
    ASSERT_EQ(after.size(), before.size());
    // at + 12 is the value byte right after MENUDEFAULT=.
    before[at + 12] = '3';
    EXPECT_EQ(after, before) << "only the value byte may change";
}

// One image, the arguments that follow the image path, and what the run must print and change.
struct SectorCase {
    const char *name;
    std::vector<std::pair<size_t, std::string>> texts;
    size_t size;
    std::vector<std::string> args; // after the image
    std::vector<std::pair<size_t, std::string>> changes; // expected new bytes
    std::string updatedLines;
    unsigned long count;
    std::string value;
};

// Lets googletest name a failing case by its name instead of dumping its bytes.
void PrintTo(const SectorCase &c, std::ostream *os) { *os << c.name; }

class RovupatchSectors : public TempDir, public ::testing::WithParamInterface<SectorCase> {};

TEST_P(RovupatchSectors, PatchesExactlyTheMatchingSectors) {
    const SectorCase &c = GetParam();
    std::string img = path("image.bin");
    std::string data = image(c.size, c.texts);
    writeFile(img, data);
    std::vector<std::string> args{img};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run("rovupatch", args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.updatedLines + summary(c.count, img, c.value));
    for (auto &[offset, text] : c.changes) data.replace(offset, text.size(), text);
    EXPECT_EQ(readFile(img), data);
}

// P is 16 bytes long, so a keyword planted right after P at offset o starts at o + 16.
const std::string P = "!MENUCOLOR=7,0\r\n";

// These cases work through the edges. P at 506 runs past 512, so no sector holds the whole
// pattern. A keyword at 500 reaches 511 and its value lies at 512, while one at 499 ends at 511
// with its value inside. A 900-byte image has one full sector, so text at 512 is never seen. #MENU
// at 100 puts the keyword at 106, reported at sector 0. An ESC value is shown as a dot. Value 12
// writes only 1, and an empty value reports an update but changes no byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, RovupatchSectors,
    ::testing::Values(
        SectorCase{"DefaultValueIsZero", {{512, P + "MENUDEFAULT=4,5"}}, 2048, {},
                   {{512 + 16, "MENUDEFAULT=0"}}, updated(512, "MENUDEFAULT=4", "0"), 1, "0"},
        SectorCase{"OnlyFirstCharacterOfValue", {{0, P + "MENUDEFAULT=4"}}, 512, {"12"},
                   {{16, "MENUDEFAULT=1"}}, updated(0, "MENUDEFAULT=4", "1"), 1, "1"},
        SectorCase{"EmptyValueRewritesKeywordOnly", {{0, P + "MENUDEFAULT=4"}}, 512, {""},
                   {}, updated(0, "MENUDEFAULT=4", ""), 1, ""},
        SectorCase{"KeywordOnlyBeforePattern", {{0, "MENUDEFAULT=4 " + P}}, 512, {"3"}, {}, "",
                   0, "3"},
        SectorCase{"PatternWithoutKeyword", {{0, P}, {1024, P + "MENU=1"}}, 2048, {"3"}, {}, "", 0,
                   "3"},
        SectorCase{"OnlyFirstKeywordBehindPattern",
                   {{0, P + "MENUDEFAULT=1 MENUDEFAULT=2"}}, 512, {"3"},
                   {{16, "MENUDEFAULT=3"}}, updated(0, "MENUDEFAULT=1", "3"), 1, "3"},
        SectorCase{"EverySectorOfTheImage",
                   {{0, P + "MENUDEFAULT=1"}, {1536, P + "MENUDEFAULT=2"}, {4096, P + "MENUDEFAULT=5"}},
                   8192, {"7"},
                   {{16, "MENUDEFAULT=7"}, {1552, "MENUDEFAULT=7"}, {4112, "MENUDEFAULT=7"}},
                   updated(0, "MENUDEFAULT=1", "7") + updated(1536, "MENUDEFAULT=2", "7") +
                       updated(4096, "MENUDEFAULT=5", "7"),
                   3, "7"},
        SectorCase{"OwnPatternAndOptionsAnywhere", {{100, "#MENU MENUDEFAULT=2"}}, 512,
                   {"-a", "8", "#MENU"}, {{106, "MENUDEFAULT=8"}},
                   updated(0, "MENUDEFAULT=2", "8"), 1, "8"},
        SectorCase{"PatternAcrossSectorBoundaryIsNoMatch", {{506, P + "MENUDEFAULT=1"}}, 1024,
                   {"3"}, {}, "", 0, "3"},
        SectorCase{"TrailingPieceIsNeverExamined", {{512, P + "MENUDEFAULT=1"}}, 900, {"3"}, {},
                   "", 0, "3"},
        SectorCase{"KeywordWhoseValueLiesBeyondTheSectorIsSkipped",
                   {{0, P}, {500, "MENUDEFAULT="}, {512, "1"}}, 1024, {"3"}, {}, "", 0, "3"},
        SectorCase{"KeywordEndingOneByteEarlierIsPatched", {{0, P}, {499, "MENUDEFAULT=1"}}, 512,
                   {"3"}, {{499, "MENUDEFAULT=3"}}, updated(0, "MENUDEFAULT=1", "3"), 1, "3"},
        SectorCase{"ImageBytesAreShownPrintable", {{0, P + "MENUDEFAULT=\x1b"}}, 512, {"3"},
                   {{16, "MENUDEFAULT=3"}}, updated(0, "MENUDEFAULT=.", "3"), 1, "3"},
        SectorCase{"EmptyImage", {}, 0, {"3"}, {}, "", 0, "3"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Rovupatch, FailuresLeaveTheImageAsItWas) {
    std::string img = path("image.bin");
    std::string data = image(1024, {{0, P + "MENUDEFAULT=1"}});
    writeFile(img, data);
    // A FIFO and a directory, both of which must be refused as neither a regular file nor a block
    // device.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(path("dir"));

    struct Failure {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    std::vector<std::string> many{img};
    // The image plus 32 further arguments, one more than the 31 allowed.
    for (int i = 0; i < 32; i++) many.push_back("x");
    // Every run here exits with its code before touching the image. Bytes that are not printable
    // are echoed as a dot, as in '-.' and Value '.'.
    for (const Failure &f : std::vector<Failure>{
             {{path("missing.img"), "3"}, 2, "\nImagefile '" + path("missing.img") + "' not found!\n\n"},
             {{path("dir"), "3"}, 2,
              "\nImagefile '" + path("dir") + "' is not a regular file or block device!\n\n"},
             {{path("fifo"), "3"}, 2,
              "\nImagefile '" + path("fifo") + "' is not a regular file or block device!\n\n"},
             {{"/dev/zero", "3"}, 2,
              "\nImagefile '/dev/zero' is not a regular file or block device!\n\n"},
             {{img, "-\xff", "3"}, 226,
              "\nInvalid option '-.': the option character is not allowed!\n"},
             {many, 227, "\nToo many arguments at 'x': at most 31 are allowed!\n"},
             {{img, "\x07"}, 207,
              "\nValue '.' holds a character that is not printable ASCII (0x07)!\n\n"},
             {{img, "3", std::string(513, 'p')}, 207,
              "\nPattern is longer than a sector (512 bytes)!\n\n"},
         }) {
        RunResult r = run("rovupatch", f.args);
        EXPECT_EQ(r.code, f.code) << f.out;
        EXPECT_EQ(r.out, f.out);
    }
    EXPECT_EQ(readFile(img), data);
}

TEST_F(Rovupatch, ValueMustBePrintableAsciiFromBlankToTilde) {
    // The edges of the printable range: 0x1F and 0x7F are refused, 0x20 and
    // 0x7E written into the image.
    struct Case {
        char value;
        bool printable;
    };
    // The first and last printable characters, each paired with its neighbour just outside the
    // range.
    const Case cases[] = {{'\x1F', false}, {' ', true}, {'~', true}, {'\x7F', false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.value)));
        std::string img = path("image.bin");
        std::string data = image(512, {{0, P + "MENUDEFAULT=1"}});
        writeFile(img, data);
        const std::string value(1, c.value);
        RunResult r = run("rovupatch", {img, value});
        if (c.printable) {
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.out, updated(0, "MENUDEFAULT=1", value) + summary(1, img, value));
            // The value lands at P.size() + 12, right after the keyword; the expected text writes
            // the whole 13 bytes.
            data.replace(P.size(), 13, "MENUDEFAULT=" + value);
        } else {
            char code[8];
            // Builds 0x1f or 0x7f in the form the error line shows.
            snprintf(code, sizeof code, "0x%2.2x", static_cast<unsigned char>(c.value));
            EXPECT_EQ(r.code, 207);
            EXPECT_EQ(r.out, "\nValue '.' holds a character that is not printable ASCII (" +
                                 std::string(code) + ")!\n\n");
        }
        EXPECT_EQ(readFile(img), data);
    }
}

TEST_F(Rovupatch, ImageWithoutWriteAccess) {
    std::string img = path("image.bin");
    std::string data = image(512, {{0, P + "MENUDEFAULT=1"}});
    writeFile(img, data);
    chmod(img.c_str(), 0444);
    std::string program = binDir() + "/rovupatch";
    std::vector<std::string> args{img, "3"};
    // Root may write any file, so the run is repeated under uid and gid 65534 via setpriv.
    if (geteuid() == 0) { // root may write any file: run as nobody
        if (!haveCommand("setpriv")) GTEST_SKIP() << "setpriv";
        // The unprivileged user must be able to enter the temp directory to reach the image.
        chmod(dir.c_str(), 0755);
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", program, img, "3"};
        program = "/usr/bin/setpriv";
    }
    RunResult r = run(program, args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "\nImagefile '" + img + "' cannot be opened for update: Permission denied!\n\n");
    EXPECT_EQ(readFile(img), data);
}

TEST_F(Rovupatch, FailedWriteReportsNoUpdateAndKeepsTheSector) {
    std::string img = path("image.bin");
    std::string data = image(2048, {{0, P + "MENUDEFAULT=1"}, {1024, P + "MENUDEFAULT=2"}});
    writeFile(img, data);
    RunOptions limited;
    limited.fileSizeLimit = 1024; // writes at 1024 and beyond fail
    RunResult r = run("rovupatch", {img, "3"}, limited);
    // The first sector is written, but the write at 1024, sector 2, fails. The run exits with 200
    // and prints no summary.
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.out, updated(0, "MENUDEFAULT=1", "3") + "\nWrite error at sector 2!\n\n");
    data.replace(16, 13, "MENUDEFAULT=3");
    EXPECT_EQ(readFile(img), data) << "the first sector is patched as reported, no other";
}

} // namespace
