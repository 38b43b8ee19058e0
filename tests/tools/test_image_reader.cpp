// The image reader and the scan through it at block sizes far below the
// programs' own, so that sector and block ends meet the planted texts often:
// every block size patches the same sectors with the same lines as a plain
// sector-by-sector model, over dense and sparse images.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "frame.h"
#include "output/klprint.h"

namespace {

// Sector size shared by the model and the code under test. Every rounding in this file depends on
// it, such as at / kSector * kSector for the start of the sector that holds offset at.
constexpr size_t kSector = PATCH_SECTOR_SIZE;

TEST(PatchMemSearch, FindsWholeNeedlesOnlyInsideTheRange) {
    // The string is built with an explicit length of 15, so the NUL at index 2 and every byte
    // after it stay part of the range. The two copies of MENU lie at 5 and 11.
    const std::string range("ab\0cdMENU=xMENU", 15);
    const auto *bytes = reinterpret_cast<const uint8_t *>(range.data());
    struct Case {
        const char *needle;
        size_t length;
        long expected; // -1: none
    } cases[] = {
        {"MENU", 15, 5}, {"MENU=x", 15, 5}, {"", 15, 2},  {"cd", 15, 3},     {"MENU", 8, -1},
        {"MENU", 9, 5},  {"MENUX", 15, -1}, {"b", 1, -1}, {"xMENU", 15, 10}, {"menu", 15, -1},
    };
    // The cases pin the edges. MENU needs bytes 5 to 8, so a length of 8 cuts it off and 9 admits
    // it. xMENU ends exactly at byte 15. The first of two copies wins, and matching is
    // case-sensitive. The empty needle is expected at 2, the NUL, not at 0. Each hit is turned
    // into an offset so that no hit and a hit compare as one number.
    for (const Case &c : cases) {
        const uint8_t *hit = PatchMemSearch(bytes, c.length, c.needle);
        EXPECT_EQ(hit ? hit - bytes : -1, c.expected) << c.needle << " in " << c.length;
    }
    // A null range of length zero gives no hit.
    EXPECT_EQ(PatchMemSearch(nullptr, 0, "x"), nullptr);
}

// The first occurrence inside each sector, as a plain search per sector finds it.
TEST(PatchBlockSearch, AgreesWithASearchPerSector) {
    // The seed is fixed, so a failing round number points to the same data on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 300; round++) {
        const size_t sectors = 1 + random() % 6;
        std::string needle(1 + random() % 40, 'a');
        for (char &c : needle)
            c = static_cast<char>('a' + random() % 3);
        // Needle letters a to c and block letters a to d overlap, so chance matches occur besides
        // the planted ones.
        std::vector<uint8_t> block(sectors * kSector);
        for (uint8_t &b : block)
            b = static_cast<uint8_t>('a' + random() % 4);
        for (int i = 0, n = static_cast<int>(random() % 8); i < n; i++) {
            size_t at = random() % block.size();
            // Half the copies start in the last needle.size() bytes of their sector. For example,
            // with a 512-byte sector and a 10-byte needle, they start at sector offsets 502 to
            // 511, and every start after 502 runs into the next sector.
            if (random() % 2) at = at / kSector * kSector + kSector - 1 - random() % needle.size();
            // Clamping keeps the copy inside the block, which in the last sector pulls a
            // straddling copy back in.
            at = std::min(at, block.size() - needle.size());
            memcpy(block.data() + at, needle.data(), needle.size());
        }
        // One search is built over the whole block and then asked sector by sector, in order.
        PatchBlockSearch search(block.data(), block.data() + block.size(), needle.c_str());
        for (size_t s = 0; s < sectors; s++) {
            const uint8_t *sector = block.data() + s * kSector;
            // A copy that straddles two sectors belongs to neither. The plain search of its first
            // sector stops at the sector end, and the next sector starts after the copy's first
            // byte.
            ASSERT_EQ(search.inSector(sector), PatchMemSearch(sector, kSector, needle.c_str()))
                << "round " << round << " sector " << s << " needle " << needle;
        }
    }
}

// Output of the scan, taken from the print path instead of the screen.
class Capture {
  public:
    // Registers a raw print hook that appends everything printed through it to text. The
    // destructor removes the hook, so capturing lasts exactly as long as the object.
    Capture() {
        hook_.buffer = buffer_;
        hook_.size = sizeof buffer_;
        // The lambda captures nothing, so it converts to a plain function pointer. The Capture
        // itself is recovered from the user value set below.
        hook_.callback = [](char *text, uintptr_t user) {
            reinterpret_cast<Capture *>(user)->text += text;
        };
        hook_.user = reinterpret_cast<uintptr_t>(this);
        hook_.active = 1;
        hook_.screenSubstitute = 1;
        KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &hook_);
    }
    ~Capture() { KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &hook_); }
    std::string text;

  private:
    char buffer_[KL_PRINT_BUFSIZE + 1] = {};
    KlPrintHook hook_{};
};

const char kPattern[] = "!MENUCOLOR=";
const char kKeyword[] = "MENUDEFAULT=";

// Global because report ignores its first argument and reads this object directly. SetUp sets its
// new text, and report prints its oldStatement. sizeof kKeyword counts the NUL: 12 letters plus 1
// gives 13, the same length the model replaces.
PatchStatement statement{kKeyword, sizeof kKeyword, false};

// Prints exactly the line the model builds, with the offset in hex as the model's snprintf writes
// it, so the captured text and the model's output compare byte for byte.
void report(void *, uint64_t offset) {
    KlPrint("Updated '%s' at %lx\n", statement.oldStatement, static_cast<unsigned long>(offset));
}

// The scan as a plain loop over whole sectors.
std::string model(std::string &image) {
    // The image is taken by reference and patched during the scan, so the caller's copy becomes
    // the expected image. Only whole sectors are scanned: with 20 sectors plus 300 bytes, the last
    // 300 bytes are never looked at.
    std::string out;
    for (size_t at = 0; at + kSector <= image.size(); at += kSector) {
        const auto *sector = reinterpret_cast<const uint8_t *>(image.data() + at);
        const uint8_t *found = PatchMemSearch(sector, kSector, kPattern);
        if (!found) continue;
        // The keyword is sought only from the pattern onward and only up to the sector end.
        const uint8_t *key = PatchMemSearch(found, kSector - (found - sector), kKeyword);
        // 13 is the keyword's 12 bytes plus the value byte, and that byte must also lie inside the
        // sector.
        if (!key || key + 13 > sector + kSector) continue;
        size_t k = static_cast<size_t>(key - sector) + at;
        // The line reports the sector's start, at, not the keyword's own offset.
        out += "Updated '" + image.substr(k, 13) + "' at " + [&] {
            char hex[20];
            snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(at));
            return std::string(hex);
        }() + "\n";
        image.replace(k, 13, "MENUDEFAULT=3");
    }
    return out;
}

class ImageReaderScan : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so afterwards name holds the directory it created.
        char name[] = "/tmp/kelvra-reader-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        img = (dir / "image.bin").string();
        // statement is global, so each test sets the replacement text afresh.
        strcpy(statement.newText, "MENUDEFAULT=3");
        statement.newLength = 13;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes the image; a sparse one gets only its sectors that are not zero.
    void write(const std::string &data, bool sparse) {
        int fd = open(img.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Setting the full size first leaves every skipped sector as a hole and keeps a short last
        // piece at its true length.
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(data.size())), 0);
        for (size_t at = 0; at < data.size(); at += kSector) {
            size_t n = std::min(kSector, data.size() - at);
            // find_first_not_of returns npos, or an offset past this sector, when all n bytes are
            // zero; such a sector is not written.
            if (sparse && data.find_first_not_of('\0', at) >= at + n) continue;
            ASSERT_EQ(pwrite(fd, data.data() + at, n, static_cast<off_t>(at)),
                      static_cast<ssize_t>(n));
        }
        close(fd);
    }

    std::string read() {
        // Reads the whole file back, with holes as zeros, for comparison with the model's image.
        std::string data(std::filesystem::file_size(img), '\0');
        int fd = open(img.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
        close(fd);
        return data;
    }

    std::filesystem::path dir;
    std::string img;
};

TEST_P(ImageReaderScan, EveryBlockSizeAgreesWithTheSectorModel) {
    const bool sparse = GetParam();
    // Each image kind gets its own fixed seed.
    std::mt19937 random(sparse ? 11 : 5);
    // Only the first and last texts hold pattern and keyword together. The other two lead to a
    // patch only when another planted text in the same sector completes them.
    const std::string planted[] = {std::string(kPattern) + "7,0\r\n" + kKeyword + "1",
                                   std::string(kPattern), std::string(kKeyword) + "2",
                                   std::string(kPattern) + kKeyword + "4"};
    for (int round = 0; round < 12; round++) {
        // Sparse images: zeros with islands of data 16 KiB apart, so that
        // whole blocks lie in holes; dense ones: letters throughout.
        size_t size = (sparse ? 64 * 1024 : 20 * kSector) + random() % 700;
        std::string data(size, sparse ? '\0' : 'x');
        for (int i = 0; i < 24; i++) {
            const std::string &text = planted[random() % 4];
            // Sparse islands start at multiples of 16384, so whole blocks between them stay zero
            // and are left unwritten.
            size_t at = sparse ? (random() % (size / 16384 + 1)) * 16384 : random() % size;
            // One text in three starts within 30 bytes of a sector end and so often crosses it.
            at += (random() % 3 == 0) ? kSector - 1 - random() % 30 : random() % kSector;
            // Texts that would run past the end are dropped, and later texts may overwrite earlier
            // ones.
            if (at + text.size() <= size) data.replace(at, text.size(), text);
        }
        std::string expectedImage = data;
        std::string expected = model(expectedImage);
        int count = 0;
        // The model writes one line per patched sector, and each line starts with Updated.
        for (size_t at = 0; (at = expected.find("Updated", at)) != std::string::npos; at++)
            count++;

        for (size_t blockSize : {kSector, 2 * kSector, 3 * kSector, 8 * kSector, 4096 * kSector}) {
            // The file is rewritten for every block size, since the previous run patched it.
            write(data, sparse);
            PatchSectorPatcher patcher{kPattern, PatchSectorPatcher::Mode::Anywhere,
                                       nullptr,  PatchStatement::test,
                                       report,   &statement};
            // Preset to a value no round can expect (at most 24 texts are planted), so a count
            // left unset fails.
            uint32_t replaced = 99;
            // A fresh capture for each block size, removed at the end of the iteration.
            Capture capture;
            int code = PatchImage(img.c_str(), patcher, "Test ", &replaced, blockSize);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(replaced, static_cast<uint32_t>(count));
            EXPECT_EQ(capture.text, expected) << "round " << round << " block " << blockSize;
            EXPECT_EQ(read(), expectedImage) << "round " << round << " block " << blockSize;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageReaderScan, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Sparse" : "Dense"; });

// The reader hands out the file block after block, a hole as zeros unread.
TEST_P(ImageReaderScan, BlocksJoinToTheFile) {
    // Markers sit at the first bytes, past the middle and at the last bytes. The zeros between
    // them become holes when the image is written sparse.
    std::string data(40 * 1024 + 123, '\0');
    data.replace(0, 5, "first");
    data.replace(20 * 1024 + 7, 6, "middle");
    data.replace(data.size() - 4, 4, "last");
    write(data, GetParam());
    int probe = open(img.c_str(), O_RDONLY);
    // Holes are counted only when the image is sparse and the file system reports the next data
    // after offset 4096 at 16 KiB or later, that is, when the zeros after the first marker really
    // are unallocated.
    const bool holesKnown = GetParam() && lseek(probe, 4096, SEEK_DATA) >= 16 * 1024;
    close(probe);
    for (size_t blockSize : {kSector, 3 * kSector, 16 * kSector, 1024 * kSector}) {
        size_t holes = 0;
        int fd = open(img.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        PatchImageReader reader(fd, blockSize);
        ASSERT_TRUE(reader.ready());
        std::string joined;
        // The loop stops after the first block shorter than the size asked for, which marks the
        // file's end.
        for (uint64_t offset = 0;; offset += blockSize) {
            PatchImageBlock block = reader.read(offset);
            EXPECT_EQ(block.error, 0);
            if (block.hole) {
                holes++;
                joined.append(block.length, '\0');
            } else {
                joined.append(reinterpret_cast<const char *>(block.data), block.length);
            }
            if (block.length < blockSize) break;
        }
        close(fd);
        EXPECT_EQ(joined, data) << blockSize;
        // A block reported as a hole is required only for block sizes up to 16 sectors.
        if (holesKnown && blockSize <= 16 * kSector) {
            EXPECT_GT(holes, 0u) << blockSize;
        }
    }
}

} // namespace
