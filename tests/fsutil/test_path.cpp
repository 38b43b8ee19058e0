// Directories and paths: wildcards, path texts, canonical names, directory searches, file checks,
// directory creation and short names, on temporary trees.
#include "fsutil/klpath.h"

#include "console/klinput.h"
#include "fs_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

using fstest::PrintCapture;
using fstest::ReadFile;
using fstest::StdinFeed;
using fstest::TempTree;

namespace {

// A path below root whose length passes limit: nested 60-character directory names.
std::string LongDirectory(const TempTree &tree, size_t limit) {
    // Appends 60-character components joined by '/' until root plus the relative part passes
    // limit: with a 40-byte root and limit 400, five components make 304 bytes (344 in all), six
    // make 365 (405). Only the relative part is returned.
    std::string relative;
    while (tree.root().size() + relative.size() <= limit)
        relative += (relative.empty() ? "" : "/") + std::string(60, 'd');
    return relative;
}

std::vector<std::string> FindAll(const std::string &spec, int32_t *firstCode = nullptr) {
    std::vector<std::string> names;
    // Stays zero when KlFindFirst finds no match, and then nothing is closed.
    KLFINDHANDLE handle = 0;
    KlFileEntry entry;
    int32_t code = KlFindFirst(spec.c_str(), &handle, &entry);
    if (firstCode != nullptr) *firstCode = code;
    // Names are kept in the order the search returns them; any nonzero code, KL_NO_MORE_FILES
    // included, ends the loop.
    while (code == 0) {
        names.emplace_back(entry.name);
        code = KlFindNext(handle, &entry);
    }
    if (handle != 0) {
        EXPECT_EQ(KlFindClose(handle), 0);
    }
    return names;
}

} // namespace

TEST(Wildcard, MatchTable) {
    struct Case {
        const char *name;
        const char *pattern;
        int32_t expected;
    };
    // 0 means a match and -1 none; '*' takes any run of bytes, the empty one included, '?' exactly
    // one byte, and ASCII letters compare without case.
    const Case cases[] = {
        {"README.TXT", "*.txt", 0},
        {"readme.txt", "*.TXT", 0},
        {"AXBYB", "*B", 0}, // backtracks to the last B
        {"A.IMG.IMG", "*.IMG", 0},
        {"AXBYBZ", "*B", -1},
        {"ABC", "A?C", 0},
        {"AB", "A??", -1},
        {"", "*", 0},
        {"", "", 0},
        {"A", "", -1},
        {"", "?", -1},
        {"mississippi", "m*iss*ppi", 0},
        {"mississippi", "m*iss*x", -1},
        {"ab", "*?*?", 0},
        {"a", "*?*?", -1},
        {"a*b", "a?b", 0},      // "*" is a legal character of Linux names
        {"a*b", "a\\*b", -1},   // no escapes: the backslash is a literal character
        {"x.img", "*.img*", 0}, // a trailing "*" takes nothing
        {"/tmp/dir/x.iso", "*.ISO", 0},
        {"name with blanks.img", "* with *.IMG", 0},
        {"\xe4\xf6.img", "??.IMG", 0},
        {"\xc4.img", "\xe4.img", -1}, // bytes above 127 are compared as they are
    };
    for (const Case &c : cases)
        EXPECT_EQ(KlWildcardMatch(c.name, c.pattern), c.expected)
            << "name " << c.name << " pattern " << c.pattern;
    EXPECT_EQ(KlWildcardMatch(nullptr, "*"), -1);
    EXPECT_EQ(KlWildcardMatch("a", nullptr), -1);
}

TEST(Wildcard, LongTextsWithoutBlowUp) {
    // A pattern of many stars against a long name that fails at the very end: each star only
    // moves forward, so this stays quadratic at most.
    const std::string name = std::string(20000, 'a') + "b";
    const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*c";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KlWildcardMatch(name.c_str(), pattern.c_str()), -1);
    EXPECT_EQ(KlWildcardMatch(name.c_str(), "*a*a*a*b"), 0);
    // The time limit turns a match whose work grows out of bounds with the number of stars into a
    // failure.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Names and patterns are not cut at any length.
    const std::string longName = std::string(5000, 'x') + ".IMG";
    // The 4000 '?' take the first 4000 x's, the star the other 1000, and '.img' matches '.IMG'
    // without case.
    EXPECT_EQ(KlWildcardMatch(longName.c_str(), (std::string(4000, '?') + "*.img").c_str()), 0);
}

TEST(Wildcard, Literals) {
    // Counts pattern characters that are neither '*' nor '?': 'a?b*c' has a, b and c, so 3; null
    // counts 0.
    EXPECT_EQ(KlWildcardLiterals(nullptr), 0);
    EXPECT_EQ(KlWildcardLiterals("*.img"), 4);
    EXPECT_EQ(KlWildcardLiterals("??*"), 0);
    EXPECT_EQ(KlWildcardLiterals("a?b*c"), 3);
}

TEST(PathText, CutAndSplit) {
    char path[] = "/a/b/name.img";
    // KlCutLastName puts a zero at the last '/' and returns the text after it; without any '/' it
    // returns nullptr and keeps the text.
    EXPECT_STREQ(KlCutLastName(path), "name.img");
    EXPECT_STREQ(path, "/a/b");
    char plain[] = "name";
    EXPECT_EQ(KlCutLastName(plain), nullptr);
    EXPECT_STREQ(plain, "name");

    struct Case {
        const char *path;
        const char *directory;
        const char *name;
    };
    // The directory part keeps its trailing '/', the name part is everything after the last '/',
    // and either may be empty; both buffers start as 'x' so each must be written.
    const Case cases[] = {{"/a/b/c.txt", "/a/b/", "c.txt"},
                          {"c.txt", "", "c.txt"},
                          {"/", "/", ""},
                          {"dir/", "dir/", ""},
                          {"", "", ""}};
    for (const Case &c : cases) {
        char directory[KL_PATH_SIZE] = "x";
        char name[KL_PATH_SIZE] = "x";
        EXPECT_EQ(KlSplitPath(c.path, directory, sizeof directory, name, sizeof name), 0);
        EXPECT_STREQ(directory, c.directory) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
    // A part that does not fit is reported, never written past the buffer.
    char small[4] = "abc";
    char name[8];
    // '/long/dir/' needs 11 bytes with its zero and small holds 4, so the directory becomes empty
    // and the call fails with KL_PATH_TOO_LONG, while the name part is still written.
    EXPECT_EQ(KlSplitPath("/long/dir/x", small, sizeof small, name, sizeof name), KL_PATH_TOO_LONG);
    EXPECT_STREQ(small, "");
    EXPECT_STREQ(name, "x");
    EXPECT_EQ(KlSplitPath(nullptr, small, sizeof small, nullptr, 0), 207);
}

TEST(QueryPath, DirectoriesFilesAndMissingPaths) {
    TempTree tree;
    const std::string dir = tree.dir("sub");
    const std::string file = tree.file("sub/a.img", "x");
    tree.link("sub", "link");
    tree.link("nowhere", "dangling");
    struct Case {
        std::string path;
        int cut;
        int32_t result;
        std::string full;
    };
    const std::string root = tree.root();
    // cut 1 drops the last component before the lookup, so a file or a name not yet made yields
    // its directory. The result is 0 for a directory, KL_FILE_EXISTS for any other existing entry
    // and an errno value otherwise, with full emptied. Directories end in one '/', '..' and
    // doubled slashes are folded, and a link keeps its own name.
    const Case cases[] = {
        {"/", 0, 0, "/"},
        {dir + "/", 0, 0, dir + "/"},
        {dir + "//", 1, 0, dir + "/"},
        {root + "/sub/../sub", 0, 0, dir + "/"},
        {file, 0, KL_FILE_EXISTS, file},
        {file, 1, KL_FILE_EXISTS, dir + "/"},
        {root + "/sub/new.img", 1, 0, dir + "/"},
        {root + "/sub/new.img", 0, ENOENT, ""},
        {root + "/missing/new.img", 1, ENOENT, ""},
        {file + "/below", 0, ENOTDIR, ""},
        // A link keeps its own name; a dangling one is still an entry (a file).
        {root + "/link", 0, 0, root + "/link/"},
        {root + "/dangling", 0, KL_FILE_EXISTS, root + "/dangling"},
    };
    for (const Case &c : cases) {
        char full[KL_PATH_SIZE] = "junk";
        EXPECT_EQ(KlQueryPath(c.path.c_str(), c.cut, full, sizeof full), c.result) << c.path;
        EXPECT_EQ(std::string(full), c.full) << c.path;
    }
    // A null buffer of size 0 still gets the kind of the path as its result.
    EXPECT_EQ(KlQueryPath(dir.c_str(), 0, nullptr, 0), 0);
}

TEST(QueryPath, RelativeAndOverLongPaths) {
    TempTree tree;
    const std::string previous = std::filesystem::current_path();
    // The working directory moves into the tree so that '' and '.' resolve to it; it is set back
    // before the deep paths.
    std::filesystem::current_path(tree.root());
    char full[KL_PATH_SIZE];
    EXPECT_EQ(KlQueryPath("", 0, full, sizeof full), 0);
    EXPECT_EQ(std::string(full), tree.root() + "/");
    EXPECT_EQ(KlQueryPath(".", 1, full, sizeof full), 0);
    EXPECT_EQ(std::string(full), tree.root() + "/");
    std::filesystem::current_path(previous);

    const std::string deep = tree.dir(LongDirectory(tree, 400));
    ASSERT_GT(deep.size(), 320u);
    // The 320-byte buffer of a record cannot take it: an error, never a cut name.
    EXPECT_EQ(KlQueryPath(deep.c_str(), 0, full, sizeof full), KL_PATH_TOO_LONG);
    EXPECT_STREQ(full, "");
    // A 4096-byte buffer takes the same path, so the error comes from the buffer size, not from
    // the path.
    std::vector<char> large(4096);
    EXPECT_EQ(KlQueryPath(deep.c_str(), 0, large.data(), large.size()), 0);
    EXPECT_EQ(std::string(large.data()), deep + "/");
}

TEST(FindEntries, NamesKindsAndSizes) {
    fstest::UseUtc();
    TempTree tree;
    const char *names[] = {"b.img",         "a.IMG",      "c.txt",        "name with blanks.img",
                           "star*name.img", "q?mark.img", "\xe4\xf6.img", ".hidden.img"};
    for (const char *name : names)
        tree.file(name, "12345");
    tree.dir("sub.img");
    tree.link("sub.img", "link.img");
    // This mode is what gives KL_ATTR_READONLY below.
    chmod(tree.path("b.img").c_str(), 0444);
    fstest::SetTime(tree.path("c.txt"), 1044072306); // 2003-02-01 04:05:06

    // Entries come back sorted by bytes, dot-names included; the pattern folds case, so 'a.IMG'
    // matches, and the directory and the link to it match too.
    EXPECT_EQ(FindAll(tree.path("*.img")),
              (std::vector<std::string>{".hidden.img", "a.IMG", "b.img", "link.img",
                                        "name with blanks.img", "q?mark.img", "star*name.img",
                                        "sub.img", "\xe4\xf6.img"}));
    // Eight files, sub.img, link.img, '.' and '..' make 12.
    EXPECT_EQ(FindAll(tree.path("*")).size(), 12u); // with "." and ".."
    // As a pattern the '*' matches any run, yet only this entry has 'star' before 'name.img'.
    EXPECT_EQ(FindAll(tree.path("star*name.img")), std::vector<std::string>{"star*name.img"});
    // A plain name is that entry only; a pattern folds the case.
    tree.file("A.img", "");
    EXPECT_EQ(FindAll(tree.path("a.IMG")), std::vector<std::string>{"a.IMG"});
    EXPECT_EQ(FindAll(tree.path("a.im?")), (std::vector<std::string>{"A.img", "a.IMG"}));
    // Without '?' or '*' the name is compared exactly, so 'A.IMG' finds neither 'A.img' nor
    // 'a.IMG'.
    EXPECT_TRUE(FindAll(tree.path("A.IMG")).empty());

    KLFINDHANDLE handle = 0;
    KlFileEntry entry;
    struct Case {
        const char *name;
        uint32_t attributes;
        uint64_t size;
    };
    // A name starting with '.' reports KL_ATTR_HIDDEN, and a link to a directory reports as a
    // directory of size 0.
    const Case cases[] = {{"b.img", KL_ATTR_READONLY, 5},
                          {".hidden.img", KL_ATTR_HIDDEN, 5},
                          {"sub.img", KL_ATTR_DIRECTORY, 0},
                          {"link.img", KL_ATTR_DIRECTORY, 0}};
    for (const Case &c : cases) {
        ASSERT_EQ(KlFindFirst(tree.path(c.name).c_str(), &handle, &entry), 0) << c.name;
        EXPECT_STREQ(entry.name, c.name);
        EXPECT_EQ(entry.attributes, c.attributes) << c.name;
        EXPECT_EQ((uint64_t{entry.sizeHigh} << 32) | entry.sizeLow, c.size) << c.name;
        EXPECT_EQ(KlFindClose(handle), 0);
    }
    ASSERT_EQ(KlFindFirst(tree.path("c.txt").c_str(), &handle, &entry), 0);
    // writeTime holds seconds, the value SetTime gave the file.
    EXPECT_EQ(entry.writeTime, 1044072306u);
    KlFindClose(handle);
}

TEST(FindEntries, LargeFilesEmptyResultsAndErrors) {
    TempTree tree;
    const std::string big = tree.file("big.img");
    // 5 << 30 bytes is 0x140000000, so the high half is 1 and the low half 0x40000000.
    ASSERT_EQ(truncate(big.c_str(), 5LL << 30), 0); // sparse, 5 GiB
    KLFINDHANDLE handle = 0;
    KlFileEntry entry;
    ASSERT_EQ(KlFindFirst(big.c_str(), &handle, &entry), 0);
    EXPECT_EQ(entry.sizeHigh, 1u);
    EXPECT_EQ(entry.sizeLow, 0x40000000u);
    // A spec without wildcards names one entry, so the next call reports KL_NO_MORE_FILES.
    EXPECT_EQ(KlFindNext(handle, &entry), KL_NO_MORE_FILES);
    EXPECT_EQ(KlFindClose(handle), 0);

    // No match gives KL_NO_MORE_FILES and leaves the handle 0; a missing directory or a file used
    // as one gives its errno value.
    EXPECT_EQ(KlFindFirst(tree.path("*.iso").c_str(), &handle, &entry), KL_NO_MORE_FILES);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(KlFindFirst(tree.path("missing/*").c_str(), &handle, &entry), ENOENT);
    EXPECT_EQ(KlFindFirst((big + "/*").c_str(), &handle, &entry), ENOTDIR);
    // A zero handle is refused with 206 by both calls.
    EXPECT_EQ(KlFindClose(0), 206);
    EXPECT_EQ(KlFindNext(0, &entry), 206);

    KlLargeFileEntries entries{};
    // KlLargeFileApi fills the entries it is given, here with a non-null openFile, and still
    // answers true for a null pointer.
    EXPECT_TRUE(KlLargeFileApi(&entries));
    EXPECT_NE(entries.openFile, nullptr);
    EXPECT_TRUE(KlLargeFileApi(nullptr));
}

TEST(FileChecks, Exists) {
    TempTree tree;
    const std::string file = tree.file("a.img", "data");
    const std::string fifo = tree.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string unreadable = tree.file("secret", "x");
    chmod(unreadable.c_str(), 0);
    EXPECT_TRUE(KlFileExists(file.c_str()));
    EXPECT_FALSE(KlFileExists(tree.root().c_str())); // a directory is no file
    EXPECT_FALSE(KlFileExists(tree.path("missing").c_str()));
    EXPECT_FALSE(KlFileExists(""));
    EXPECT_FALSE(KlFileExists(nullptr));
    EXPECT_TRUE(KlFileExists(fifo.c_str())); // answered at once, without a writer
    // A file that cannot be opened is no file to check (root could open it: asked as nobody).
    chmod(tree.root().c_str(), 0755);
    EXPECT_EQ(fstest::Unprivileged([&] { return KlFileExists(unreadable.c_str()); }), 0);
    EXPECT_EQ(fstest::Unprivileged([&] { return KlFileExists(file.c_str()); }), 1);
}

TEST(FileChecks, CreateCheckKeepsExistingData) {
    TempTree tree;
    const std::string file = tree.file("keep.img", "precious");
    const std::string fresh = tree.path("fresh.img");
    KlAbortReset();
    // With ask 0 an existing file is accepted and left unchanged; a new one is created for the
    // check and removed again.
    EXPECT_EQ(KlCreateCheck(file.c_str(), 0), 0);
    EXPECT_EQ(ReadFile(file), "precious");
    EXPECT_EQ(KlCreateCheck(fresh.c_str(), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(fresh)); // made by the check, so removed again
    // A directory, a path whose parent is missing and an empty name all give 205.
    EXPECT_EQ(KlCreateCheck(tree.root().c_str(), 0), 205);
    EXPECT_EQ(KlCreateCheck(tree.path("missing/x.img").c_str(), 0), 205);
    EXPECT_EQ(KlCreateCheck("", 0), 205);

    struct Case {
        const char *answer;
        int32_t result;
    };
    // With ask 1 an existing file raises the prompt; only 'y' gives 0, while 'n' and an input with
    // no answer give 225, and even a yes leaves the data as it was.
    const Case cases[] = {{"n\n", 225}, {"y\n", 0}, {"", 225}};
    for (const Case &c : cases) {
        PrintCapture capture;
        StdinFeed input(c.answer);
        EXPECT_EQ(KlCreateCheck(file.c_str(), 1), c.result) << c.answer;
        EXPECT_NE(capture.text.find("File '" + file + "' exists, replace ? [Y/N] : "),
                  std::string::npos)
            << capture.text;
        EXPECT_EQ(ReadFile(file), "precious");
        KlAbortReset();
    }
    // No question for a file that does not exist yet.
    PrintCapture capture;
    EXPECT_EQ(KlCreateCheck(fresh.c_str(), 1), 0);
    EXPECT_EQ(capture.text, "");
}

TEST(MakePath, CreatesMissingParents) {
    TempTree tree;
    tree.dir("a");
    // Parent 'a' exists; 'b' and 'c' are made in turn, and a trailing '/' or the root alone gives
    // 0 as well.
    EXPECT_EQ(KlMakePath(tree.path("a/b/c").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(tree.path("a/b/c")));
    EXPECT_EQ(KlMakePath(tree.path("a/b/c/").c_str()), 0);
    EXPECT_EQ(KlMakePath("/"), 0);

    // A path longer than 700 bytes is made as well.
    const std::string deep = tree.path(LongDirectory(tree, 700));
    EXPECT_EQ(KlMakePath(deep.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(deep));

    const std::string file = tree.file("plain", "x");
    // The file in the way is reported with KL_FILE_EXISTS and a message naming that file, whether
    // it is the path itself or one of its parents.
    for (const std::string &path : {file, file + "/below/deeper"}) {
        PrintCapture capture;
        EXPECT_EQ(KlMakePath(path.c_str()), KL_FILE_EXISTS);
        EXPECT_EQ(capture.text, "\nCannot create directory, a file '" + file + "' exists  ");
    }
    // 'a' loses write permission and the root opens to others, so an unprivileged user reaches 'a'
    // but cannot create in it: EACCES.
    chmod(tree.path("a").c_str(), 0555);
    chmod(tree.root().c_str(), 0755);
    EXPECT_EQ(fstest::Unprivileged([&] { return KlMakePath(tree.path("a/new").c_str()); }), EACCES);
    EXPECT_EQ(KlMakePath(nullptr), 207);
}

TEST(ShortName, Table) {
    // The hash suffix of a shortened component.
    auto suffix = [](const std::string &component) {
        // h doubles and adds each byte, the top byte is folded in with h >> 24, and the low 12
        // bits become three hex digits after a dot.
        uint32_t h = 0;
        for (unsigned char c : component)
            h = 2 * h + c;
        char text[8];
        snprintf(text, sizeof text, ".%03X", (h ^ (h >> 24)) & 0xFFFu);
        return std::string(text);
    };
    struct Case {
        std::string path;
        std::string expected;
        bool shortened;
    };
    // A base longer than eight characters keeps its first five and last three, so 'LONGFILENAME'
    // becomes 'LONGF' plus 'AME', followed by the extension and the hash suffix. Blanks become
    // '_', 'ab.cdef.g' has its first dot replaced too, and 'a.b.c' stays as it is.
    const Case cases[] = {
        {"FILE.TXT", "FILE.TXT", false},
        {"FILENAME.TXT", "FILENAME.TXT", false},
        {"ABCDEFGHIJKL", "ABCDEJKL" + suffix("ABCDEFGHIJKL"), true},
        {"my file.txt", "my_file.txt", false},
        {"ab.cdef.g", "ab_cdef.g", false},
        {"a.b.c", "a.b.c", false},
        {"/dir/LONGFILENAME.TXT", "/dir/LONGFAME.TXT" + suffix("LONGFILENAME.TXT"), true},
        {"c:/x y/z", "c:/x_y/z", false},
    };
    for (const Case &c : cases) {
        char destination[64] = "junk";
        const int32_t result = KlShortName(c.path.c_str(), destination, sizeof destination);
        EXPECT_EQ(std::string(destination), c.expected) << c.path;
        // The result is the new length only when a component was shortened, and 0 when the name
        // was kept or only had characters replaced.
        EXPECT_EQ(result, c.shortened ? static_cast<int32_t>(c.expected.size()) : 0) << c.path;
    }
    char small[8];
    // 'ABCDEJKL' and its suffix do not fit in 8 bytes: -1 and an empty text.
    EXPECT_EQ(KlShortName("ABCDEFGHIJKL", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST(CallersBuffer, ExactBoundary) {
    // Each function that fills a caller's buffer, given a buffer exactly as
    // long as the text (no room for the zero) and one byte longer. Each buffer
    // is a heap block of exactly that size, so that the sanitizer build sees a
    // byte written past it.
    TempTree tree;
    const std::string dir = tree.dir("boundary");
    struct Case {
        const char *name;
        std::string expected;
        // Fills a buffer of the given size; true when the function reported success.
        std::function<bool(char *, size_t)> fill;
    };
    const std::string split = "/some/dir/name.img";
    const Case cases[] = {
        {"KlSplitPath directory", "/some/dir/",
         [&](char *buffer, size_t size) {
             char name[KL_PATH_SIZE];
             return KlSplitPath(split.c_str(), buffer, size, name, sizeof name) == 0;
         }},
        {"KlSplitPath name", "name.img",
         [&](char *buffer, size_t size) {
             char directory[KL_PATH_SIZE];
             return KlSplitPath(split.c_str(), directory, sizeof directory, buffer, size) == 0;
         }},
        {"KlQueryPath", dir + "/",
         [&](char *buffer, size_t size) { return KlQueryPath(dir.c_str(), 0, buffer, size) == 0; }},
        {"KlShortName", "LONGFAME.TXT.9F4",
         [](char *buffer, size_t size) { return KlShortName("LONGFILENAME.TXT", buffer, size) > 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t length = c.expected.size();
        // A block of exactly length bytes has no room for the zero, so the call must fail and
        // leave an empty text in byte 0.
        auto tight = std::make_unique<char[]>(length);
        std::fill_n(tight.get(), length, 'x');
        EXPECT_FALSE(c.fill(tight.get(), length));
        EXPECT_EQ(tight[0], 0) << "an empty text, never a cut one";
        // One byte more takes the zero, so the call must succeed with the full text.
        auto exact = std::make_unique<char[]>(length + 1);
        std::fill_n(exact.get(), length + 1, 'x');
        EXPECT_TRUE(c.fill(exact.get(), length + 1));
        EXPECT_EQ(std::string(exact.get()), c.expected);
    }
}
