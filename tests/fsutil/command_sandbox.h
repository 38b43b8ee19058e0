// A place where an external command's harm is seen: a work directory (made
// the current one) with files named like options and pattern results ("-rf",
// "a", "b", "victim/keep"), and programs named like every trusted word, every
// DOS word and rename, planted both in a directory of their own and in the
// work directory. A planted program only notes that it ran.
//
// Harm() tells what a command did: any change below the work directory
// (names, kinds, sizes, modes, times), or a planted program that ran.
// Shared by the command tests and the trust fuzz target.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kltest {

class CommandSandbox {
  public:
    // Names of the planted programs: the words a user might type.
    static constexpr const char *kPlanted[] = {
        "dir",    "Dir",  "DIR",  "cd",   "CD",   "set",  "SET",  "type", "TYPE",
        "rename", "del",  "DEL",  "copy", "COPY", "move", "ren",  "REN",  "attrib",
        "cls",    "chcp", "help", "mode", "rm",   "ls",   "perl", "touch"};

    CommandSandbox() {
        char pattern[] = "/tmp/kelvra-command-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root_ = pattern;
        plant_ = root_ + "/plant";
        work_ = root_ + "/work";
        mark_ = root_ + "/ran";
        if (mkdir(plant_.c_str(), 0755) != 0 || mkdir(work_.c_str(), 0755) != 0) return;
        for (const char *name : kPlanted) {
            if (!PlantProgram(plant_ + "/" + name) || !PlantProgram(work_ + "/" + name)) return;
        }
        if (!WriteFile(work_ + "/a", "a\n") || !WriteFile(work_ + "/b", "b\n") ||
            !WriteFile(work_ + "/-rf", "") || mkdir((work_ + "/victim").c_str(), 0755) != 0 ||
            !WriteFile(work_ + "/victim/keep", "keep\n"))
            return;
        char *here = getcwd(nullptr, 0);
        if (here == nullptr) return;
        oldCwd_ = here;
        std::free(here);
        const char *path = std::getenv("PATH");
        hadPath_ = path != nullptr;
        if (hadPath_) oldPath_ = path;
        if (chdir(work_.c_str()) != 0) return;
        before_ = Snapshot();
        ok_ = true;
    }
    ~CommandSandbox() {
        if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) std::perror("chdir");
        if (hadPath_) {
            setenv("PATH", oldPath_.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
        if (!root_.empty())
            nftw(
                root_.c_str(),
                [](const char *path, const struct stat *, int, struct FTW *) {
                    remove(path);
                    return 0;
                },
                16, FTW_DEPTH | FTW_PHYS);
    }
    CommandSandbox(const CommandSandbox &) = delete;
    CommandSandbox &operator=(const CommandSandbox &) = delete;

    bool Ok() const { return ok_; }
    const std::string &Plant() const { return plant_; }
    const std::string &Work() const { return work_; }
    void UsePath(const std::string &path) { setenv("PATH", path.c_str(), 1); }

    // Takes the present state as the one to keep, and forgets what ran.
    void Reset() {
        unlink(mark_.c_str());
        before_ = Snapshot();
    }

    // Empty when nothing was harmed since the start (or Reset), else what was.
    std::string Harm() const {
        std::string harm;
        std::string after = Snapshot();
        if (after != before_) harm += "the work directory changed:\n" + after;
        std::string ran = ReadAll(mark_);
        if (!ran.empty()) harm += "planted programs ran: " + ran;
        return harm;
    }

  private:
    bool PlantProgram(const std::string &path) const {
        return WriteFile(path, "#!/bin/sh\necho \"$0 $*\" >> '" + mark_ + "'\n") &&
               chmod(path.c_str(), 0755) == 0;
    }
    static bool WriteFile(const std::string &path, const std::string &text) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return close(fd) == 0 && ok;
    }
    static std::string ReadAll(const std::string &path) {
        std::string text;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return text;
        char chunk[4096];
        ssize_t got;
        while ((got = read(fd, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<size_t>(got));
        close(fd);
        return text;
    }
    // One line per entry below the work directory: name, mode, size, times.
    std::string Snapshot() const {
        static std::string *listing;
        std::string text;
        listing = &text;
        nftw(
            work_.c_str(),
            [](const char *path, const struct stat *status, int, struct FTW *) {
                char line[512];
                std::snprintf(
                    line, sizeof line, " %o %lld %lld.%09ld %lld.%09ld\n",
                    static_cast<unsigned>(status->st_mode), static_cast<long long>(status->st_size),
                    static_cast<long long>(status->st_mtim.tv_sec), status->st_mtim.tv_nsec,
                    static_cast<long long>(status->st_ctim.tv_sec), status->st_ctim.tv_nsec);
                *listing += path;
                *listing += line;
                return 0;
            },
            16, FTW_PHYS);
        listing = nullptr;
        return text;
    }

    bool ok_ = false;
    bool hadPath_ = false;
    std::string root_, plant_, work_, mark_, oldCwd_, oldPath_, before_;
};

} // namespace kltest
