// Fuzz target: the sector scan of rovupatch, sefapatch and tupapatch over
// random small images with random patterns, values and replacement files.
//
// Each program's main module is compiled in with its main function renamed
// and run as a user runs it: image (and replacement) in memory files named by
// /proc/self/fd paths, random value and pattern arguments, sometimes the
// options -7, -a and -?. Everything printed is captured by a raw print hook.
//
// Properties:
// - the image keeps its length, and no byte changes outside a sector that an
//   "Updated ... at offset" or "Replaced ... template at offset" line reports
//   (the offsets are parsed from the captured output);
// - the patched image, the exit code and the whole output equal those of a
//   plain model of each program (first pattern in a sector, first keyword at
//   or behind it, only inside the sector; template sectors by pattern at the
//   start and a quote from byte 10 on; refusals of non-printable values, long
//   languages, long or empty patterns, missing or too small replacements);
// - the trailing piece of an image that is not a multiple of 512 never changes;
// - with -? only the usage text is printed and the image stays as it was;
// - the image reader at a small block size hands out blocks that join to the
//   image, and the block search finds in each full sector what a search of
//   that sector alone finds.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "image_reader.h"
#include "output/klprint.h"

int rovupatch_main(int argc, char **argv);
int sefapatch_main(int argc, char **argv);
int tupapatch_main(int argc, char **argv);

namespace {

constexpr size_t kSector = 512;
constexpr size_t kMaxSectors = 9;

int imageFd = -1;
int replacementFd = -1;

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

void Fill(int fd, const std::string &bytes) {
    FUZZ_CHECK(ftruncate(fd, 0) == 0, "ftruncate");
    FUZZ_CHECK(pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
               "pwrite");
}

std::string ReadAll(int fd) {
    const off_t end = lseek(fd, 0, SEEK_END);
    FUZZ_CHECK(end >= 0, "lseek");
    std::string bytes(static_cast<size_t>(end), '\0');
    FUZZ_CHECK(pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
               "pread");
    return bytes;
}

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
    char buffer[KL_PRINT_BUFSIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Non-printable bytes shown as '.', at most 99 of them.
std::string Shown(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 99)) {
        const auto b = static_cast<unsigned char>(c);
        out += (b >= 32 && b <= 126) ? c : '.';
    }
    return out;
}

// The first non-printable byte of a text, or -1.
int FirstUnprintable(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b > 126) return b;
    }
    return -1;
}

// First occurrence of needle in [from, end) of the image, or npos.
size_t Find(const std::string &image, size_t from, size_t end, std::string_view needle) {
    if (needle.empty() || end < from || end - from < needle.size()) return std::string::npos;
    const void *hit = memmem(image.data() + from, end - from, needle.data(), needle.size());
    return hit ? static_cast<size_t>(static_cast<const char *>(hit) - image.data())
               : std::string::npos;
}

struct Expected {
    std::string image;
    std::string output;
    int exitCode = 0;
    std::vector<size_t> written; // sector offsets reported
};

// rovupatch and sefapatch: keyword at or behind the first pattern in a sector.
void ModelStatement(Expected &e, int tool, const std::string &name, std::string value,
                    const std::string &pattern) {
    const std::string keyword = tool == 0 ? "MENUDEFAULT=" : "keyb ";
    if (tool == 0) value = value.substr(0, 1);
    const int bad = FirstUnprintable(value);
    if (bad >= 0) {
        e.output = Format("\n%s '%s' holds a character that is not printable ASCII (0x%2.2x)!\n",
                          tool == 0 ? "Value" : "Language", Shown(value).c_str(), bad);
        e.exitCode = 207;
    } else if (tool == 1 && value.size() > 72) {
        e.output =
            Format("\nLanguage '%.20s...' is too long, at most %zu characters are allowed!\n",
                   value.c_str(), size_t{72});
        e.exitCode = 207;
    } else if (pattern.size() > kSector) {
        e.output = "\nPattern is longer than a sector (512 bytes)!\n";
        e.exitCode = 207;
    } else {
        const std::string newText = tool == 0 ? keyword + value : "keyb " + value + "\r\nREM ";
        const std::string needle = pattern.empty() ? std::string(1, '\0') : pattern;
        const size_t sectors = e.image.size() / kSector;
        for (size_t s = 0; s < sectors; ++s) {
            const size_t start = s * kSector;
            const size_t end = start + kSector;
            const size_t p = Find(e.image, start, end, needle);
            if (p == std::string::npos) continue;
            const size_t k = Find(e.image, p, end, keyword);
            if (k == std::string::npos) continue;
            std::string old;
            if (tool == 0) {
                if (k + keyword.size() + 1 > end) continue;
                old = e.image.substr(k, keyword.size() + 1);
            } else {
                if (k + newText.size() > end) continue;
                old = e.image.substr(k, 10);
                const size_t lineEnd = old.find_first_of("\r\n");
                if (lineEnd != std::string::npos) old.resize(lineEnd);
            }
            old = old.substr(0, old.find('\0'));
            e.image.replace(k, newText.size(), newText);
            e.written.push_back(start);
            e.output += Format("Updated '%s' at offset %8.8lx to use %s '%s'\n", Shown(old).c_str(),
                               static_cast<unsigned long>(start), tool == 0 ? "value" : "language",
                               value.c_str());
        }
        if (tool == 0)
            e.output += Format("\nReplaced %lu occurences of '%s' in image '%s'\nby value '%s'\n",
                               static_cast<unsigned long>(e.written.size()), keyword.c_str(),
                               name.c_str(), value.c_str());
        else
            e.output +=
                Format("\nReplaced %lu occurences of 'KEYB xx' in image '%s'\nby language '%s'\n",
                       static_cast<unsigned long>(e.written.size()), name.c_str(), value.c_str());
    }
    e.output += "\n";
}

// tupapatch: whole sectors that start with the pattern and hold a quote from byte 10 on.
void ModelTemplate(Expected &e, const std::string &name, const std::string &replacementName,
                   const std::string *replacement, const std::string &pattern) {
    if (pattern.empty()) {
        e.output = "\nThe recognition pattern must not be empty!\n";
        e.exitCode = 207;
    } else if (pattern.size() > kSector) {
        e.output = "\nPattern is longer than a sector (512 bytes)!\n";
        e.exitCode = 207;
    } else if (replacement == nullptr) {
        e.output = Format("\nReplacement file '%s' not found!\n", replacementName.c_str());
        e.exitCode = 2;
    } else if (replacement->size() <= 10) {
        e.output =
            Format("\nReplacement file '%s' is invalid (too small)!\n", replacementName.c_str());
        e.exitCode = 207;
    } else {
        std::string content = replacement->substr(0, kSector);
        content.resize(kSector, '\0');
        const size_t sectors = e.image.size() / kSector;
        for (size_t s = 0; s < sectors; ++s) {
            const size_t start = s * kSector;
            if (e.image.compare(start, pattern.size(), pattern) != 0) continue;
            if (e.image.find('\'', start + 10) >= start + kSector) continue;
            e.image.replace(start, kSector, content);
            e.written.push_back(start);
            e.output +=
                Format("Replaced \"%s\" template at offset %8.8lx by '%s' contents\n",
                       pattern.c_str(), static_cast<unsigned long>(start), replacementName.c_str());
        }
        e.output += Format("\nReplaced %lu occurences of the \"%s\" template in image "
                           "'%s'\nby the replacement file in '%s'\n",
                           static_cast<unsigned long>(e.written.size()), pattern.c_str(),
                           name.c_str(), replacementName.c_str());
    }
    e.output += "\n";
}

// Offsets of the sectors that the output reports as written.
std::vector<size_t> ReportedOffsets(const std::string &output) {
    std::vector<size_t> offsets;
    static constexpr std::string_view kMarkers[] = {"' at offset ", "\" template at offset "};
    for (const std::string_view marker : kMarkers) {
        for (size_t at = output.find(marker); at != std::string::npos;
             at = output.find(marker, at + 1)) {
            const size_t digits = at + marker.size();
            if (digits + 8 > output.size()) continue;
            const std::string hex = output.substr(digits, 8);
            if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
            offsets.push_back(std::strtoul(hex.c_str(), nullptr, 16));
        }
    }
    return offsets;
}

// The first bytes of a regular file; false when there is none of that name.
bool ReadRegularFile(const char *name, std::string &content) {
    struct stat info {};
    if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[kSector];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got < 0) return false;
    content.assign(buffer, static_cast<size_t>(got));
    return true;
}

// Argument texts that would read as options are made plain arguments.
std::string AsArgument(std::string text) {
    text = text.substr(0, text.find('\0'));
    if (text.size() >= 2 && text[0] == '-' && text[1] != ' ') text[0] = '_';
    return text;
}

// Puts a text into the image at an offset, cut at the image's end.
void Plant(std::string &image, size_t offset, const std::string &text) {
    if (offset >= image.size()) return;
    image.replace(offset, std::min(text.size(), image.size() - offset),
                  text.substr(0, image.size() - offset));
}

// Reads the image back through the reader in blocks of blockSize bytes and
// searches each block for the pattern as the scan does.
void CheckReader(const std::string &image, size_t blockSize, const std::string &pattern,
                 const std::string &input) {
    PatchImageReader reader(imageFd, blockSize);
    FUZZ_CHECK(reader.ready(), "reader buffer");
    std::string joined;
    for (uint64_t offset = 0;; offset += blockSize) {
        const PatchImageBlock block = reader.read(offset);
        FUZZ_CHECK(block.error == 0 && block.length <= blockSize,
                   "block at " + std::to_string(offset) + ", " + input);
        const size_t full = block.length / kSector * kSector;
        if (block.hole) {
            joined.append(block.length, '\0');
        } else {
            joined.append(reinterpret_cast<const char *>(block.data), block.length);
            PatchBlockSearch search(block.data, block.data + full, pattern.c_str());
            for (size_t at = 0; at < full; at += kSector) {
                const uint8_t *sector = block.data + at;
                FUZZ_CHECK(search.inSector(sector) ==
                               PatchMemSearch(sector, kSector, pattern.c_str()),
                           "block search at " + std::to_string(offset + at) + ", " + input);
            }
        }
        if (block.length < blockSize) break;
    }
    FUZZ_CHECK(joined == image, "blocks do not join to the image, " + input);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    unsetenv("ROVUTRACE");
    unsetenv("TUPATRACE");
    imageFd = memfd_create("image", MFD_CLOEXEC);
    replacementFd = memfd_create("replacement", MFD_CLOEXEC);
    if (imageFd < 0 || replacementFd < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const int tool = data.ConsumeIntegralInRange(0, 2);
    const int optional = data.ConsumeIntegralInRange(0, 3); // value, pattern, one more
    const uint8_t options = data.ConsumeIntegral<uint8_t>();
    const bool longPattern = (options & 0x80) != 0 && (options & 0x40) != 0;

    std::string value = AsArgument(data.ConsumeRandomLengthString(tool == 1 ? 90 : 8));
    std::string pattern = AsArgument(data.ConsumeRandomLengthString(24));
    if (longPattern) pattern = AsArgument(pattern + std::string(kSector + 1, 'p'));
    const bool replacementMissing = tool == 2 && (options & 0x20) != 0 && (options & 0x10) != 0;
    const std::string replacement = data.ConsumeRandomLengthString(600);

    // The image: random bytes, then texts planted at random offsets so that
    // patterns, keywords and quotes meet, also across sector ends.
    const size_t length = data.ConsumeIntegralInRange<size_t>(0, kMaxSectors * kSector + 40);
    const uint8_t fill = data.ConsumeIntegral<uint8_t>();
    struct Planted {
        int kind;
        size_t at;
        size_t gap;
    };
    std::vector<Planted> planted(data.ConsumeIntegralInRange<size_t>(0, 10));
    for (Planted &p : planted) {
        p.kind = data.ConsumeIntegralInRange(0, 4);
        const size_t sector = data.ConsumeIntegralInRange<size_t>(0, length / kSector);
        const size_t delta = data.ConsumeBool() ? data.ConsumeIntegralInRange<size_t>(0, 16)
                                                : data.ConsumeIntegralInRange<size_t>(0, kSector);
        p.at = p.kind == 4 ? sector * kSector + kSector - 1 - delta % 20 : sector * kSector + delta;
        p.gap = delta % 4;
    }
    std::string image = data.ConsumeBytesAsString(length);
    image.resize(length, static_cast<char>(fill));
    const std::string keyword = tool == 0 ? "MENUDEFAULT=" : tool == 1 ? "keyb " : "'";
    const std::string usedPattern = optional >= 2 ? pattern
                                    : tool == 0   ? "!MENUCOLOR="
                                    : tool == 1   ? "sefa replacable"
                                                  : "TEMPLATE='";
    for (const Planted &p : planted) {
        switch (p.kind) {
        case 0:
            Plant(image, p.at, usedPattern);
            break;
        case 1:
            Plant(image, p.at, keyword);
            break;
        case 2:
            Plant(image, p.at, usedPattern + std::string(p.gap, ' ') + keyword + "7\r\n");
            break;
        case 3:
            Plant(image, p.at, "'");
            break;
        default:
            Plant(image, p.at, usedPattern + keyword);
            break;
        }
    }
    Fill(imageFd, image);
    if (tool == 2 && !replacementMissing) Fill(replacementFd, replacement);

    // The command line.
    static const char *const kPrograms[] = {"rovupatch", "sefapatch", "tupapatch"};
    const std::string imageName = FdPath(imageFd);
    const std::string replacementName =
        replacementMissing ? std::string("missing.new") : FdPath(replacementFd);
    std::vector<std::string> args = {kPrograms[tool], imageName};
    if (optional >= 1) args.push_back(tool == 2 ? replacementName : value);
    if (optional >= 2) args.push_back(pattern);
    if (optional >= 3) args.push_back(value);
    const bool sevenBit = (options & 1) != 0;
    const bool colourOff = (options & 2) != 0;
    const bool usage = (options & 0x0C) == 0x0C;
    const size_t place = 1 + static_cast<size_t>(options >> 4) % args.size();
    if (sevenBit) args.insert(args.begin() + static_cast<long>(place), "-7");
    if (colourOff) args.insert(args.begin() + static_cast<long>(place), "-a");
    if (usage) args.insert(args.begin() + static_cast<long>(place), "-?");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::string input = "program " + std::string(kPrograms[tool]) + " args";
    for (const std::string &arg : args)
        input += " " + kfuzz::Show(arg);
    input += " image " + kfuzz::Show(image);
    if (tool == 2 && !replacementMissing) input += " replacement " + kfuzz::Show(replacement);

    CheckReader(image, kSector * (1 + options % 3), usedPattern.substr(0, usedPattern.find('\0')),
                input);

    int exitCode = 0;
    std::string output;
    {
        kfuzz::PrintCapture capture;
        int (*const mains[])(int, char **) = {rovupatch_main, sefapatch_main, tupapatch_main};
        exitCode = mains[tool](static_cast<int>(args.size()), argv.data());
        output = capture.text;
    }
    const std::string after = ReadAll(imageFd);

    // Length, and changes only inside reported sectors.
    FUZZ_CHECK(after.size() == image.size(), "image length changed, " + input);
    const std::vector<size_t> reported = ReportedOffsets(output);
    for (size_t i = 0; i < image.size(); ++i) {
        if (after[i] == image[i]) continue;
        const size_t sector = i - i % kSector;
        bool listed = false;
        for (const size_t offset : reported)
            listed = listed || offset == sector;
        FUZZ_CHECK(listed && sector + kSector <= image.size(),
                   "byte " + std::to_string(i) + " changed outside a reported sector, output " +
                       kfuzz::Show(output) + ", " + input);
    }

    // The model of the program.
    Expected e;
    e.image = image;
    if (usage) {
        FUZZ_CHECK(exitCode == 0 && after == image, "usage run changed something, " + input);
        FUZZ_CHECK(output.find("Usage: ") != std::string::npos && reported.empty(),
                   "usage text " + kfuzz::Show(output) + ", " + input);
        return 0;
    }
    if (tool == 2) {
        if (optional >= 1) {
            ModelTemplate(e, imageName, replacementName,
                          replacementMissing ? nullptr : &replacement, usedPattern);
        } else {
            // The build-time default name, looked up in the working directory.
            std::string content;
            const bool found = ReadRegularFile("tupa.new", content);
            ModelTemplate(e, imageName, "tupa.new", found ? &content : nullptr, usedPattern);
        }
    } else {
        const std::string used = optional >= 1 ? value : tool == 0 ? "0" : "gr";
        ModelStatement(e, tool, imageName, used, usedPattern);
    }
    if (sevenBit) {
        std::vector<char> mapped(e.output.begin(), e.output.end());
        mapped.push_back('\0');
        KlToAscii7(mapped.data(), 128);
        e.output = mapped.data();
    }
    FUZZ_CHECK(exitCode == e.exitCode, "exit code " + std::to_string(exitCode) + " model " +
                                           std::to_string(e.exitCode) + ", output " +
                                           kfuzz::Show(output) + ", " + input);
    FUZZ_CHECK(output == e.output,
               "output " + kfuzz::Show(output) + " model " + kfuzz::Show(e.output) + ", " + input);
    for (size_t i = 0; i < image.size(); ++i) {
        FUZZ_CHECK(after[i] == e.image[i], "byte " + std::to_string(i) +
                                               " differs from the model, output " +
                                               kfuzz::Show(output) + ", " + input);
    }
    return 0;
}
