// Runs a program of the build as a user does: its own process, environment
// and working directory, standard output captured, and a deadline after which
// it is killed, so that a program that hangs fails the test instead of
// stopping it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace programrun {

struct Result {
    int code = -1;        // exit status, or 128 + signal
    bool killed = false;  // the deadline was reached
    double seconds = 0.0; // how long it ran
    std::string out;
};

inline std::string ProgramPath(const std::string &program) {
    const char *dir = std::getenv("KELVRA_BIN");
    return std::string(dir != nullptr ? dir : "tools") + "/" + program;
}

// env: variables set in the child ("" unsets one).
inline Result Run(const std::string &program, const std::vector<std::string> &args,
                  const std::map<std::string, std::string> &env = {}, const std::string &cwd = "",
                  int deadlineSeconds = 20) {
    Result result;
    const std::string path = ProgramPath(program);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        for (const auto &[name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char *> argv{const_cast<char *>(path.c_str())};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    const auto deadline = start + std::chrono::seconds(deadlineSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.killed = true;
            break;
        }
        pollfd wait{out[0], POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got <= 0) break;
        result.out.append(chunk, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace programrun
