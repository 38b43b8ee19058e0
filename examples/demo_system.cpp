// kelvra-demo scenes: external commands and the screen-size check.
#include "demo.h"

const DemoScene DemoSystemScenes[] = {
    {nullptr, nullptr, nullptr, nullptr},
};
