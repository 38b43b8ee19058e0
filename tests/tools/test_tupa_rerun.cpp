// tupapatch's main module run twice in one process: every run starts from a
// zero-filled replacement buffer, so a short replacement after a long one
// writes its own bytes followed by zeros, and nothing of the earlier file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/klprint.h"

int tupapatch_main(int argc, char **argv);

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the program in this process; its output goes to a hook, not to the screen.
int RunTupa(std::vector<std::string> args) {
    static char buffer[KL_PRINT_BUFSIZE + 1];
    KlPrintHook quiet{};
    quiet.buffer = buffer;
    quiet.size = sizeof buffer;
    quiet.callback = [](char *, uintptr_t) {};
    quiet.active = 1;
    KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_ADD, &quiet);
    args.insert(args.begin(), "tupapatch");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int code = tupapatch_main(static_cast<int>(args.size()), argv.data());
    KlRegisterPrintHook(KL_HOOK_RAW, KL_HOOK_REMOVE, &quiet);
    return code;
}

TEST(TupaRerun, ShortReplacementAfterLongOneLeavesNoOldBytes) {
    std::string pattern = (fs::temp_directory_path() / "tuparerunXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path image = dir / "image.img";
    std::string sector = "TEMPLATE='x' template";
    sector.resize(512, '\0');

    WriteFile(dir / "long.new", std::string(600, 'L'));
    WriteFile(image, sector);
    ASSERT_EQ(RunTupa({image.string(), (dir / "long.new").string()}), 0);
    EXPECT_EQ(ReadFile(image), std::string(512, 'L'));

    WriteFile(dir / "short.new", "short text!");
    WriteFile(image, sector);
    ASSERT_EQ(RunTupa({image.string(), (dir / "short.new").string()}), 0);
    std::string expected = "short text!";
    expected.resize(512, '\0');
    EXPECT_EQ(ReadFile(image), expected);

    fs::remove_all(dir);
}

} // namespace
