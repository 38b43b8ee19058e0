// kelvra-demo: one scene per capability of the library. Each scene is a
// function that takes the scene's own arguments (argv[0] is the scene name)
// and returns the library's result code, which becomes the exit status.
#pragma once

struct DemoScene {
    const char *name;
    const char *synopsis;    // arguments, shown in the usage text
    const char *description; // one line
    int (*run)(int argc, char **argv);
};

// Options anywhere on the command line are parsed into the first option level
// (KLO_FIRST), where scenes read their own switches.
//
// Each group of scenes lives in a file of its own and lists its scenes in a
// table ended by an entry with a null name.
extern const DemoScene DemoFsScenes[];      // demo_fs.cpp
extern const DemoScene DemoSystemScenes[];  // demo_system.cpp
extern const DemoScene DemoWidgetScenes[];  // demo_widgets.cpp
extern const DemoScene DemoWindowScenes[];  // demo_windows.cpp
extern const DemoScene DemoScrollScenes[];  // demo_scroll.cpp
extern const DemoScene DemoMenuScenes[];    // demo_menus.cpp
extern const DemoScene DemoDialogScenes[];  // demo_dialogs.cpp
extern const DemoScene DemoBoxScenes[];     // demo_boxes.cpp
