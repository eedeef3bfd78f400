/* The names and numbers that the resource script, the program and its tests
   share: the menu's command identifiers, the window title that marks a
   running copy, and the two window classes. */
#ifndef PENDRILLO_RESOURCES_RESOURCE_H
#define PENDRILLO_RESOURCES_RESOURCE_H

#define IDM_ABOUT 100
#define IDM_EXIT 110
#define IDM_TESTSOUND 111

#define PENDRILLO_TITLE "Pendrillo-Emulator"
#define PENDRILLO_MAIN_CLASS "WndClassName"
#define PENDRILLO_HIDDEN_CLASS "WndClassName_hidden"

#endif
