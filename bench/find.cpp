// The find scan of patchdesk on its own, for bench/scan: counts the matches
// of a text in an image, as the Find menu does.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "session.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: find-bench IMAGE TEXT\n");
        return 207;
    }
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[1]);
        return 2;
    }
    const std::vector<uint8_t> pattern(argv[2], argv[2] + strlen(argv[2]));
    unsigned long count = 0;
    PatchFindHooks hooks;
    hooks.found = [](void *self, uint64_t) {
        ++*static_cast<unsigned long *>(self);
        return true;
    };
    hooks.self = &count;
    const int code = PatchFind(fd, pattern, hooks);
    close(fd);
    printf("%lu\n", count);
    return code;
}
