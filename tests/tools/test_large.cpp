// Images beyond 2 and 4 GiB, as sparse files: matches are found, patched and
// reported with their full offsets, and nothing else changes.
#include "tooltest.h"

#include <fcntl.h>

using namespace tooltest;

namespace {

constexpr uint64_t GiB = 1ull << 30;

// Writes into an existing file without truncating it, so its size and all other bytes stay as they
// are.
void putAt(const std::string &file, uint64_t offset, const std::string &data) {
    int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(data.size()));
    close(fd);
}

// Returns the bytes actually read: fewer at the file's end, and none when opening or reading
// fails.
std::string getAt(const std::string &file, uint64_t offset, size_t length) {
    std::string data(length, '\0');
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) return {};
    ssize_t n = pread(fd, data.data(), length, static_cast<off_t>(offset));
    close(fd);
    data.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return data;
}

class LargeImage : public TempDir {
  protected:
    // ftruncate alone sets the size, so the new image is sparse and reads as zeros everywhere.
    std::string make(uint64_t size) {
        std::string img = path("large.img");
        int fd = open(img.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        close(fd);
        return img;
    }
};

TEST_F(LargeImage, MatchesBelow2GiBAbove4GiBAndInTheLastFullSectorArePatched) {
    const uint64_t size = 4 * GiB + 1024 * 512 + 100; // ends with a 100-byte piece
    // size / 512 * 512 drops the 100-byte piece, giving 4 GiB plus 1024 sectors. One sector less
    // is the start of the last full sector.
    const uint64_t lastFull = size / 512 * 512 - 512;
    std::string img = make(size);
    const std::string statement = "!MENUCOLOR=7,0\r\nMENUDEFAULT=1,5";
    // Offsets just below 2 GiB, exactly at and just past 4 GiB, and the last full sector.
    std::vector<uint64_t> at = {2 * GiB - 512, 4 * GiB, 4 * GiB + 512 * 7, lastFull};
    for (uint64_t offset : at) putAt(img, offset, statement);
    putAt(img, size - 100, statement); // in the trailing piece: never examined

    RunResult r = run("rovupatch", {img, "4"});
    EXPECT_EQ(r.code, 0);
    std::string expected;
    for (uint64_t offset : at)
        expected += "Updated 'MENUDEFAULT=1' at offset " + hex8(offset) + " to use value '4'\n";
    EXPECT_EQ(r.out, expected + "\nReplaced 4 occurences of 'MENUDEFAULT=' in image '" + img +
                         "'\nby value '4'\n\n");
    EXPECT_EQ(std::filesystem::file_size(img), size);
    for (uint64_t offset : at)
        EXPECT_EQ(getAt(img, offset, statement.size()), "!MENUCOLOR=7,0\r\nMENUDEFAULT=4,5");
    EXPECT_EQ(getAt(img, size - 100, statement.size()), statement);
    // The sector at 2 GiB, right after the first plant's sector, stays zero.
    EXPECT_EQ(getAt(img, 2 * GiB, 512), std::string(512, '\0'));
}

TEST_F(LargeImage, KeyboardAndTemplatePatchesPast4GiB) {
    const uint64_t size = 4 * GiB + 4 * 1024 * 1024;
    std::string img = make(size);
    // 4 GiB plus 3 sectors is 0x100000600, the offset in the expected line. The same way, 9
    // sectors give 0x100001200 for the template.
    putAt(img, 4 * GiB + 3 * 512, "REM sefa replacable\r\nkeyb gr,,keyboard.sys\r\n");
    putAt(img, 4 * GiB + 9 * 512, "TEMPLATE='old settings'\r\n");
    writeFile(path("new.txt"), "TEMPLATE='new settings'\r\n");

    RunResult r = run("sefapatch", {img, "us"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "Updated 'keyb gr,,k' at offset 100000600 to use language 'us'\n");
    // The 21 bytes skip the marker line. The keyboard line that followed it now begins with keyb
    // us and a line break.
    EXPECT_EQ(getAt(img, 4 * GiB + 3 * 512 + 21, 13), "keyb us\r\nREM ");

    r = run("tupapatch", {img, path("new.txt")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "Replaced \"TEMPLATE='\" template at offset 100001200 by '" + path("new.txt") +
                  "' contents\n");
    // The new template's 25 bytes, followed by zeros to the sector end.
    EXPECT_EQ(getAt(img, 4 * GiB + 9 * 512, 512),
              "TEMPLATE='new settings'\r\n" + std::string(512 - 25, '\0'));
    EXPECT_EQ(std::filesystem::file_size(img), size);
}

} // namespace
