// A small library preloaded into the patch programs by the tests only: it
// makes the system calls of the image scan fail or behave as a different file
// system would, as the environment asks.
//
//   FAULTIO_EIO_AT=N          a positioned read that reaches byte N reads up to
//                             it, the read at N fails with EIO
//   FAULTIO_TRUNCATE_AT=N:S   the first positioned read at or past byte N
//                             truncates the file to S bytes before it reads
//   FAULTIO_SHORT_READS=N     every positioned read returns at most N bytes
//   FAULTIO_READ_DELAY_US=N   every positioned read first sleeps N microseconds
//   FAULTIO_INTERRUPT_READS=1 every other positioned read fails with EINTR
//   FAULTIO_NO_FADVISE=1      posix_fadvise fails with ENOSYS
//   FAULTIO_NO_SEEK_DATA=1    lseek with SEEK_DATA or SEEK_HOLE fails with EINVAL
//   FAULTIO_NO_SEEK_HOLE=1    lseek with SEEK_HOLE fails with EINVAL
//   FAULTIO_NO_MEMORY=1       posix_memalign of 64 KiB or more fails with ENOMEM
//   FAULTIO_COUNT=path        at exit, writes the number of bytes read by
//                             positioned reads into the file 'path'
//   FAULTIO_FSYNC_ERRNO=N     fsync fails with the error number N
//   FAULTIO_CLOSE_ERRNO=N     closing a regular file open for reading and
//                             writing (the image) fails with the error number
//                             N; the descriptor is closed all the same, as
//                             Linux does
//   FAULTIO_WRITE_ERRNO=N     every positioned write fails with the error
//                             number N and writes nothing
//   FAULTIO_SHORT_WRITE=N     the first positioned write writes only its first
//                             N bytes and returns N; later ones write all
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long long number(const char *name, long long otherwise) {
    const char *text = getenv(name);
    return text && *text ? strtoll(text, nullptr, 10) : otherwise;
}

bool on(const char *name) {
    return number(name, 0) != 0;
}

template <typename Function> Function real(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

unsigned long long bytesRead = 0;
bool truncated = false;
bool interrupted = false;

struct CountAtExit {
    ~CountAtExit() {
        const char *path = getenv("FAULTIO_COUNT");
        if (!path || !*path) return;
        if (FILE *f = fopen(path, "w")) {
            fprintf(f, "%llu\n", bytesRead);
            fclose(f);
        }
    }
} countAtExit;

using PreadFunction = ssize_t (*)(int, void *, size_t, off_t);

ssize_t faultyPread(PreadFunction next, int fd, void *buffer, size_t count, off_t offset) {
    if (on("FAULTIO_INTERRUPT_READS")) {
        interrupted = !interrupted;
        if (interrupted) {
            errno = EINTR;
            return -1;
        }
    }
    if (long long delay = number("FAULTIO_READ_DELAY_US", 0); delay > 0)
        usleep(static_cast<useconds_t>(delay));
    if (const char *text = getenv("FAULTIO_TRUNCATE_AT"); text && !truncated) {
        char *rest = nullptr;
        long long at = strtoll(text, &rest, 10);
        if (rest && *rest == ':' && offset >= at) {
            truncated = true;
            if (ftruncate(fd, static_cast<off_t>(strtoll(rest + 1, nullptr, 10))) != 0) return -1;
        }
    }
    if (long long most = number("FAULTIO_SHORT_READS", 0); most > 0 && count > size_t(most))
        count = static_cast<size_t>(most);
    if (long long bad = number("FAULTIO_EIO_AT", -1); bad >= 0) {
        if (offset >= bad && offset < bad + 512) {
            errno = EIO;
            return -1;
        }
        if (offset<bad &&static_cast<long long>(offset + count)> bad)
            count = static_cast<size_t>(bad - offset);
    }
    ssize_t n = next(fd, buffer, count, offset);
    if (n > 0) bytesRead += static_cast<unsigned long long>(n);
    return n;
}

using LseekFunction = off_t (*)(int, off_t, int);

off_t faultyLseek(LseekFunction next, int fd, off_t offset, int whence) {
    if (((whence == SEEK_DATA || whence == SEEK_HOLE) && on("FAULTIO_NO_SEEK_DATA")) ||
        (whence == SEEK_HOLE && on("FAULTIO_NO_SEEK_HOLE"))) {
        errno = EINVAL;
        return -1;
    }
    return next(fd, offset, whence);
}

using FadviseFunction = int (*)(int, off_t, off_t, int);

int faultyFadvise(FadviseFunction next, int fd, off_t offset, off_t length, int advice) {
    if (on("FAULTIO_NO_FADVISE")) return ENOSYS;
    return next(fd, offset, length, advice);
}

using PwriteFunction = ssize_t (*)(int, const void *, size_t, off_t);

bool shortWritten = false;

ssize_t faultyPwrite(PwriteFunction next, int fd, const void *buffer, size_t count,
                     off_t offset) {
    if (int error = static_cast<int>(number("FAULTIO_WRITE_ERRNO", 0)); error > 0) {
        errno = error;
        return -1;
    }
    if (long long most = number("FAULTIO_SHORT_WRITE", -1); most >= 0 && !shortWritten) {
        shortWritten = true;
        if (count > static_cast<size_t>(most)) count = static_cast<size_t>(most);
    }
    return next(fd, buffer, count, offset);
}

// A regular file open for reading and writing: the image, not the terminal,
// a log or the sanitizers' files.
bool isImage(int fd) {
    struct stat info {};
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR && fstat(fd, &info) == 0 &&
           S_ISREG(info.st_mode);
}

} // namespace

extern "C" {

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
    static auto next = real<PwriteFunction>("pwrite");
    return faultyPwrite(next, fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off_t offset) {
    static auto next = real<PwriteFunction>("pwrite64");
    return faultyPwrite(next, fd, buffer, count, offset);
}

int fsync(int fd) {
    using Function = int (*)(int);
    static auto next = real<Function>("fsync");
    if (int error = static_cast<int>(number("FAULTIO_FSYNC_ERRNO", 0)); error > 0) {
        errno = error;
        return -1;
    }
    return next(fd);
}

int close(int fd) {
    using Function = int (*)(int);
    static auto next = real<Function>("close");
    int error = static_cast<int>(number("FAULTIO_CLOSE_ERRNO", 0));
    bool fail = error > 0 && isImage(fd);
    int result = next(fd);
    if (fail) {
        errno = error;
        return -1;
    }
    return result;
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
    static auto next = real<PreadFunction>("pread");
    return faultyPread(next, fd, buffer, count, offset);
}

ssize_t pread64(int fd, void *buffer, size_t count, off_t offset) {
    static auto next = real<PreadFunction>("pread64");
    return faultyPread(next, fd, buffer, count, offset);
}

off_t lseek(int fd, off_t offset, int whence) {
    static auto next = real<LseekFunction>("lseek");
    return faultyLseek(next, fd, offset, whence);
}

off_t lseek64(int fd, off_t offset, int whence) {
    static auto next = real<LseekFunction>("lseek64");
    return faultyLseek(next, fd, offset, whence);
}

int posix_fadvise(int fd, off_t offset, off_t length, int advice) {
    static auto next = real<FadviseFunction>("posix_fadvise");
    return faultyFadvise(next, fd, offset, length, advice);
}

int posix_fadvise64(int fd, off_t offset, off_t length, int advice) {
    static auto next = real<FadviseFunction>("posix_fadvise64");
    return faultyFadvise(next, fd, offset, length, advice);
}

int posix_memalign(void **memory, size_t alignment, size_t size) {
    using Function = int (*)(void **, size_t, size_t);
    static auto next = real<Function>("posix_memalign");
    if (size >= (64u << 10) && on("FAULTIO_NO_MEMORY")) return ENOMEM;
    return next(memory, alignment, size);
}
}
