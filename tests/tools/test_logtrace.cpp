// The log file and the trace as a user of the programs meets them.
#include "tooltest.h"

#include <cstring>
#include <regex>

using namespace tooltest;

namespace {

const std::string kConfig = "!MENUCOLOR=7,0\r\nMENUDEFAULT=1,5\r\n";

// Puts a carriage return before every line feed, the form the log file takes.
std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Splits into lines and drops one trailing carriage return from each, so screen lines and log
// lines compare alike.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The per-sector trace lines of the scan, leading blanks removed.
std::vector<std::string> sectorLines(const std::string &text) {
    std::vector<std::string> out;
    for (auto &line : lines(text)) {
        size_t at = line.find(" at sector ");
        if (at == std::string::npos) continue;
        size_t start = line.find_first_not_of(' ');
        out.push_back(line.substr(start));
    }
    return out;
}

// The scan as a literal loop over a buffered stream: seek, read 512 bytes,
// test, and the stream positions that it traces.
std::vector<std::string> literalLoop(const std::string &file, const std::string &pattern) {
    // The loop ends only after a read hits the file's end. For the image of 4 sectors plus 100
    // bytes, the fifth read is short and sets EOF, giving 5 Read lines; a size that is a multiple
    // of 512 would add one more Read line for the empty read at the end. Read and Write lines
    // follow a seek to offset, so their ftell equals it. The Match line follows the read, so its
    // ftell is 512 further on.
    std::vector<std::string> out;
    FILE *f = fopen(file.c_str(), "rb");
    if (!f) return out;
    char line[120];
    unsigned char buffer[512];
    unsigned long sector = 0;
    long offset = 0;
    while (!feof(f) && !ferror(f)) {
        fseek(f, offset, SEEK_SET);
        snprintf(line, sizeof line, "Read  at sector %lu = %8.8lx, ftell:%8.8lx", sector,
                 static_cast<unsigned long>(offset), static_cast<unsigned long>(ftell(f)));
        out.push_back(line);
        if (fread(buffer, 1, 512, f) == 512) {
            auto *p = static_cast<unsigned char *>(memmem(buffer, 512, pattern.data(), pattern.size()));
            unsigned char *k = p ? static_cast<unsigned char *>(
                                       memmem(p, 512 - (p - buffer), "MENUDEFAULT=", 12))
                                 : nullptr;
            // A match needs the keyword after the pattern, with its value byte still inside the
            // buffer.
            if (k && k + 13 <= buffer + 512) {
                snprintf(line, sizeof line, "Match at sector %lu = %8.8lx, ftell:%8.8lx", sector,
                         static_cast<unsigned long>(offset), static_cast<unsigned long>(ftell(f)));
                out.push_back(line);
                // Seeks back to the sector start for the write, which is only traced here.
                fseek(f, offset, SEEK_SET);
                snprintf(line, sizeof line, "Write at sector %lu = %8.8lx, ftell:%8.8lx", sector,
                         static_cast<unsigned long>(offset), static_cast<unsigned long>(ftell(f)));
                out.push_back(line);
            }
        }
        offset += 512;
        sector++;
    }
    fclose(f);
    return out;
}

class LogTrace : public TempDir {
  protected:
    void SetUp() override {
        TempDir::SetUp();
        img = path("image.bin");
        fresh();
        // Programs run in the temp directory, so logs named without a path land there, where
        // path() finds them.
        here.cwd = dir.string();
        // Both trace variables are set empty, so no trace level applies unless a test sets one.
        here.env = {{"ROVUTRACE", ""}, {"TUPATRACE", ""}};
    }
    // Two configs, at sectors 1 and 3, and a 100-byte piece after the fourth sector.
    void fresh() { writeFile(img, image(4 * 512 + 100, {{512, kConfig}, {1536, kConfig}})); }
    // Screen output for count patches with value 3. The offsets 0x200 and 0x600 are sectors 1 and
    // 3.
    std::string normal(unsigned long count = 2) const {
        std::string out;
        if (count) out += "Updated 'MENUDEFAULT=1' at offset 00000200 to use value '3'\n";
        if (count > 1) out += "Updated 'MENUDEFAULT=1' at offset 00000600 to use value '3'\n";
        return out + "\nReplaced " + std::to_string(count) +
               " occurences of 'MENUDEFAULT=' in image '" + img + "'\nby value '3'\n\n";
    }
    std::string img;
    RunOptions here;
};

TEST_F(LogTrace, LogFileIsA7BitCrLfCopyWithoutEscapes) {
    RunResult r = run("rovupatch", {img, "3", "-l:run"}, here);
    EXPECT_EQ(r.code, 0);
    std::string opened = "Appending to log  : 'run.log' (7-bit ASCII)\n";
    std::string closed = "\nClosing logfile   : 'run.log'\n";
    EXPECT_EQ(r.out, opened + normal() + closed);
    // The log holds the same text as the screen, with CRLF line ends.
    EXPECT_EQ(readFile(path("run.log")), crlf(opened + normal() + closed));
}

TEST_F(LogTrace, LogNamesAndFailures) {
    // An explicit extension is kept; the default base name is used without a value.
    RunResult r = run("rovupatch", {"-l:run.txt", img, "3"}, here);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(std::filesystem::exists(path("run.txt")));
    fresh();
    // -l without a value falls back to the base name rovu.
    r = run("rovupatch", {"-l", img, "3"}, here);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("has no STRING value, using default: 'rovu'"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(path("rovu.log")));

    // A log that cannot be opened is reported once; the run goes on.
    writeFile(img, image(1024, {{512, kConfig}}));
    // .log is appended to the name even when its directory does not exist.
    r = run("rovupatch", {img, "3", "-l:" + path("no/such/dir/x")}, here);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Error opening log : '" + path("no/such/dir/x.log") + "'\n" + normal(1));

    // So is a name too long for the log name buffer: cut for display, never copied.
    std::string longName(400, 'n');
    writeFile(img, image(1024, {{512, kConfig}}));
    r = run("rovupatch", {img, "3", "-l:" + longName}, here);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.substr(0, 21), "Error opening log : '");
    // The line ends before 21 + 400 characters, so the message shows the 400-letter name
    // shortened.
    EXPECT_LT(r.out.find('\n'), 21u + 400u) << "the name is cut for display";
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), normal(1));
}

TEST_F(LogTrace, Level70TracesEverySectorLikeTheLiteralLoop) {
    // Built before the run. The patched image would match in the same sectors, since MENUDEFAULT=3
    // still follows the pattern.
    std::vector<std::string> expected = literalLoop(img, "!MENUCOLOR=");
    RunResult r = run("rovupatch", {"-70", img, "3"}, here);
    EXPECT_EQ(r.code, 0);
    // Level 70 alone traces into Rovu-70.log. The screen gets only the normal output plus the
    // closing line.
    EXPECT_EQ(r.out, normal() + "\nClosing logfile   : 'Rovu-70.log'\n")
        << "nothing of the trace reaches the screen";
    std::string trace = readFile(path("Rovu-70.log"));
    EXPECT_EQ(sectorLines(trace), expected);
    EXPECT_NE(trace.find("Enter func : main\r\n"), std::string::npos);
    EXPECT_NE(trace.find("img: '" + img + "' def: '3' pat: '!MENUCOLOR='\r\n"), std::string::npos);
    EXPECT_NE(trace.find("Starting '!MENUCOLOR=' def replacement in '" + img + "' with '3'\r\n"),
              std::string::npos);
    EXPECT_NE(trace.find("Ret:00000000 main\r\n"), std::string::npos);
    EXPECT_EQ(lines(trace).back(), "Closing logfile   : 'Rovu-70.log'");
    // No escape byte reaches the log.
    EXPECT_EQ(trace.find('\x1b'), std::string::npos);
}

TEST_F(LogTrace, TraceLettersAndEnvironment) {
    // s: on the screen too (with its colours), t: timestamps and thread slot.
    RunResult r = run("rovupatch", {"-70s", img, "3"}, here);
    EXPECT_EQ(r.code, 0);
    // There are five reads because the fifth, of the 100-byte piece, is short and ends the scan.
    EXPECT_EQ(sectorLines(r.out).size(), 9u); // 5 reads, 2 matches, 2 writes
    fresh();
    r = run("rovupatch", {"-70t", img, "3"}, here);
    // Seven digits and two digits come before the indented Read line of sector 0.
    std::regex stamped(R"(^\d{7} \d\d +Read  at sector 0 = 00000000, ftell:00000000\r?$)");
    bool found = false;
    for (auto &line : lines(readFile(path("Rovu-70.log"))))
        found = found || std::regex_match(line, stamped);
    EXPECT_TRUE(found) << readFile(path("Rovu-70.log"));

    // The environment variable does the same, unless a log is asked for.
    std::filesystem::remove(path("Rovu-70.log"));
    RunOptions env = here;
    env.env["ROVUTRACE"] = "70";
    fresh();
    r = run("rovupatch", {img, "3"}, env);
    // The variable alone yields the same screen output and log as -70.
    EXPECT_EQ(r.out, normal() + "\nClosing logfile   : 'Rovu-70.log'\n");
    EXPECT_EQ(sectorLines(readFile(path("Rovu-70.log"))).size(), 9u);
    std::filesystem::remove(path("Rovu-70.log"));
    // With -l, the variable's trace file is not created, and the named log holds no sector lines.
    r = run("rovupatch", {img, "3", "-l:plain"}, env);
    EXPECT_FALSE(std::filesystem::exists(path("Rovu-70.log")));
    EXPECT_TRUE(sectorLines(readFile(path("plain.log"))).empty());

    // sefapatch and tupapatch share TUPATRACE.
    env.env = {{"ROVUTRACE", ""}, {"TUPATRACE", "70"}};
    run("sefapatch", {img, "us"}, env);
    // Five Read lines and nothing else, since the image holds no keyboard text to match.
    EXPECT_EQ(sectorLines(readFile(path("Sefa-70.log"))).size(), 5u);
}

TEST_F(LogTrace, UnopenableTraceFileIsReportedAndTheRunGoesOn) {
    // A directory in the trace file's place makes opening it fail.
    std::filesystem::create_directory(path("Rovu-70.log"));
    RunResult r = run("rovupatch", {"-70", img, "3"}, here);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Error opening log : 'Rovu-70.log'\n" + normal());
    EXPECT_TRUE(std::filesystem::is_directory(path("Rovu-70.log")));
}

} // namespace
