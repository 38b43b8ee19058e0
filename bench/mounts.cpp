// Time of the volume functions on large mount tables, against reading the same table.
//
// Writes mount tables of 1,000 and 10,000 mounts (as a host with many containers has; a tenth of
// the mount points mounted over a second time) and times, median of five runs each, the printed
// summary of every volume (KlPrintAllVolumes, into /dev/null) and the volume list (KlVolumeList),
// next to a plain read of the table file. Prints the times, the time per mount and the ratio of
// the time per mount at 10,000 against 1,000 mounts (linear work: about 1; a table read again
// for every volume: about 10). Targets: each call on 10,000 mounts well under a second (below
// 0.5 s), and the ratio at most 1.5. Every volume costs a few system calls (the mount point's
// state, the source device's name, the space): on a loaded machine their cost sets the
// absolute time.
//
// Usage: mounts-bench   (the results go to the terminal, the printed lines to /dev/null)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "fsutil/klvolume.h"
#include "output/klprint.h"

namespace {

std::string writeTable(const std::string &directory, int mounts) {
    const std::string path = directory + "/mountinfo" + std::to_string(mounts);
    std::ofstream out(path);
    out << "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (int i = 0; i < mounts; i++)
        out << i + 2 << " 1 0:" << i + 2 << " / /srv/v" << i << " rw - xfs /dev/vd" << i << " rw\n";
    for (int i = 0; i < mounts; i += 10)
        out << mounts + i + 2 << " 1 0:" << mounts + i + 2 << " / /srv/v" << i
            << " rw - ext4 /dev/vd" << i << " rw\n";
    return path;
}

template <class Function> double median(Function fn) {
    std::vector<double> times;
    for (int run = 0; run < 5; run++) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    char directory[] = "/tmp/kelvra-mounts-XXXXXX";
    if (mkdtemp(directory) == nullptr) return 1;
    // The printed lines go to /dev/null; the results to the terminal through stderr.
    const int terminal = dup(1);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 1);
    FILE *report = fdopen(terminal, "w");
    double perMount[2] = {};
    double largest = 0;
    const int sizes[2] = {1000, 10000};
    for (int i = 0; i < 2; i++) {
        const std::string table = writeTable(directory, sizes[i]);
        KlSetMountTable(table.c_str());
        const double read = median([&] {
            std::ifstream in(table);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
        });
        const double printed = median([] { KlPrintAllVolumes("", 0); });
        const double listed = median([] {
            KLVSELECTLIST *list = KlVolumeList(0, 0);
            KlvListDestroy(&list);
        });
        perMount[i] = (printed + listed) / sizes[i];
        largest = std::max(printed, listed);
        std::fprintf(report,
                     "%5d mounts: table read %.4f s, summary of every volume %.3f s, volume list "
                     "%.3f s, %.1f us per mount\n",
                     sizes[i], read, printed, listed, 1e6 * perMount[i]);
        unlink(table.c_str());
    }
    KlSetMountTable(nullptr);
    rmdir(directory);
    const double growth = perMount[1] / perMount[0];
    std::fprintf(report,
                 "time per mount, 10000 against 1000 mounts: ratio %.2f (linear: about 1; "
                 "target <= 1.5)\n10000 mounts: slowest call %.3f s (target < 0.5 s)\n%s\n",
                 growth, largest,
                 growth <= 1.5 && largest < 0.5 ? "targets met" : "targets NOT met");
    std::fclose(report);
    return growth <= 1.5 && largest < 0.5 ? 0 : 1;
}
