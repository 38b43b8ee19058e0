// The trust rule of external commands, judged by what a trusted command does.
// Input: one byte that chooses PATH, then the command text.
// Property: nothing that can change files runs unasked. Every text that
// KlCommandTrusted lets through is run for real by the shell (as KlRunCommand
// would run it without a question) in a sandbox: a work directory holding
// files named "-rf", "a", "b", "victim/keep" and, like a directory of its
// own, programs named like every trusted word, DOS word and rename, which
// only note that they ran. PATH puts the planted directory first or last, the
// current (work) directory first, or holds the system directories only.
// After the command no file below the work directory may have changed and no
// planted program may have run. A command still running after 2 s is ended
// through the abort check.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "console/klinput.h"
#include "fsutil/command_sandbox.h"
#include "fsutil/klcommand.h"
#include "fuzz_support.h"

namespace {

constexpr auto kLongest = std::chrono::seconds(2);

// Sets the abort flag when the command runs too long (dir -R /).
class Watchdog {
  public:
    Watchdog()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, kLongest, [this] { return finished_; })) KlAbortSet();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
        KlAbortReset();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static kltest::CommandSandbox box;
    FUZZ_CHECK(box.Ok(), "the sandbox could not be made");
    if (size == 0) return 0;
    const std::string system = "/usr/bin:/bin";
    switch (data[0] % 4) {
    case 0:
        box.UsePath(box.Plant() + ":" + system);
        break;
    case 1:
        box.UsePath(system + ":" + box.Plant());
        break;
    case 2:
        box.UsePath(".:" + system);
        break;
    default:
        box.UsePath(system);
        break;
    }
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

    const int trusted = KlCommandTrusted(text.c_str());
    FUZZ_CHECK(trusted == 0 || trusted == 1, kfuzz::Show(text));
    if (trusted == 0) return 0;

    box.Reset();
    {
        kfuzz::PrintCapture quiet; // the command's output stays off the screen
        Watchdog watchdog;
        KlRunCaptured(text.c_str());
    }
    const std::string harm = box.Harm();
    FUZZ_CHECK(harm.empty(), "trusted, ran and did harm with PATH " + std::to_string(data[0] % 4) +
                                 ": " + kfuzz::Show(text) + "\n" + harm);
    return 0;
}
