// kelvra-demo scenes: volumes, tree walk, file lists and wildcards.
#include "demo.h"

const DemoScene DemoFsScenes[] = {
    {nullptr, nullptr, nullptr, nullptr},
};
