// Command lines the option module refuses, as a user of the programs meets
// them: the refused item is shown, but never with its control bytes.
#include "args/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(KloPrograms, InvalidOptionIsShownWithoutControlBytes) {
    struct Case {
        std::string item;
        std::string shown;
    };
    const Case cases[] = {
        {"-\x1b]0;owned\x07", "-.]0;owned."},
        {"-\x1b[2J", "-.[2J"},
        {"-\x01x\ty", "-.x.y"},
        {"-\xff", "-."},
        {"-\x9d"
         "31m",
         "-.31m"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        const programrun::Result run = programrun::Run("rovupatch", {"image.img", c.item, "3"});
        EXPECT_EQ(run.code, 226);
        EXPECT_EQ(run.out,
                  "\nInvalid option '" + c.shown + "': the option character is not allowed!\n");
    }
}

TEST(KloPrograms, ArgumentBeyondTheLimitIsShownWithoutControlBytes) {
    std::vector<std::string> args{"image.img"};
    for (int i = 2; i < 32; ++i)
        args.push_back("a");
    args.push_back("\x1b[5mx\r");
    const programrun::Result run = programrun::Run("rovupatch", args);
    EXPECT_EQ(run.code, 227);
    EXPECT_EQ(run.out, "\nToo many arguments at '.[5mx.': at most 31 are allowed!\n");
}

} // namespace
