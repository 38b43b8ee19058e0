// Time of the file dialog on a directory of 100,000 files, against ls and find of the same
// directory in the same run.
//
// Makes a directory of N files (default 100,000), warms the page cache, then times, median of
// five runs each and alternating: `ls -l DIR` and `find DIR -printf '%s %T@ %p\n'` into
// /dev/null (both read the directory and the state of every file, as the dialog does), the open
// dialog on a headless desktop of 80 x 25 that opens on the directory and is left at once (Esc),
// and the same dialog scrolled through its file list (300 PgDn, End, Home, then Esc). Prints
// the times and the ratios against ls -l. Target: the dialog opens in at most 1.5 times ls -l,
// and scrolling adds less than a tenth of the opening.
//
// Usage: filedlg-bench [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "dialogs/klvfiledlg.h"
#include "windows/klv.h"
#include "windows/klvtest.h"

namespace {

double Seconds(const std::function<void()> &fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Dialog(const std::string &directory, int pages) {
    KlvTestOpen(80, 25, 600000);
    KlvInitDesktop(nullptr, nullptr);
    for (int i = 0; i < pages; i++)
        KlvTestKey(KLVK_PGDN);
    if (pages > 0) {
        KlvTestKey(KLVK_END);
        KlvTestKey(KLVK_HOME);
    }
    KlvTestKey(KLVK_ESCAPE);
    char result[KLVFD_PATH_SIZE];
    KlvFileOpenDialog(nullptr, directory.c_str(), nullptr, 0, nullptr, nullptr, result,
                      sizeof result);
    KlvFileDialogsEnd();
    KlvTestClose();
}

} // namespace

int main(int argc, char **argv) {
    const long files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    if (files <= 0) {
        std::fprintf(stderr, "usage: filedlg-bench [N]\n");
        return 2;
    }
    char base[] = "/tmp/kelvra-filedlg-XXXXXX";
    if (mkdtemp(base) == nullptr) return 1;
    const std::string directory = std::string(base) + "/";
    for (long i = 0; i < files; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "%sfile%06ld.dat", directory.c_str(), i);
        const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        if (write(fd, "x", static_cast<size_t>(i % 2)) < 0) return 1;
        close(fd);
    }
    const std::string ls = "ls -l '" + directory + "' >/dev/null";
    const std::string find = "find '" + directory + "' -printf '%s %T@ %p\\n' >/dev/null";
    if (std::system(ls.c_str()) != 0) return 1; // the page cache warm
    std::vector<double> tLs, tFind, tOpen, tScroll;
    for (int run = 0; run < 5; run++) {
        tLs.push_back(Seconds([&] { (void)!std::system(ls.c_str()); }));
        tFind.push_back(Seconds([&] { (void)!std::system(find.c_str()); }));
        tOpen.push_back(Seconds([&] { Dialog(directory, 0); }));
        tScroll.push_back(Seconds([&] { Dialog(directory, 300); }));
    }
    const double l = Median(tLs), f = Median(tFind), o = Median(tOpen), s = Median(tScroll);
    std::printf("directory of %ld files\n", files);
    std::printf("ls -l                 %8.3f s\n", l);
    std::printf("find -printf          %8.3f s   (%.2f x ls -l)\n", f, f / l);
    std::printf("file dialog, open     %8.3f s   (%.2f x ls -l, %.2f x find)\n", o, o / l, o / f);
    std::printf("file dialog, scrolled %8.3f s   (%.2f x ls -l; scrolling %.3f s)\n", s, s / l,
                s - o);
    const std::string remove = std::string("rm -rf '") + base + "'";
    (void)!std::system(remove.c_str());
    return 0;
}
