/* The names and numbers that the resource script, the program, its installer
   and its tests share: the menu's command identifiers, the window title and
   the mutex that mark a running copy, the two window classes, and the
   class and caption of a refused copy's box. */
#ifndef PENDRILLO_RESOURCES_RESOURCE_H
#define PENDRILLO_RESOURCES_RESOURCE_H

#define IDM_ABOUT 100
#define IDM_EXIT 110
#define IDM_TESTSOUND 111

#define PENDRILLO_TITLE "Pendrillo-Emulator"
#define PENDRILLO_MAIN_CLASS "WndClassName"
#define PENDRILLO_HIDDEN_CLASS "WndClassName_hidden"
#define PENDRILLO_INSTANCE_MUTEX "Pendrillo-Emulator-Instance"
#define PENDRILLO_REFUSAL_CAPTION "Process already running!"
/* The class of the program's boxes (the refusal box, the About box):
   Windows' own dialog class, by which other programs find them. */
#define PENDRILLO_BOX_CLASS "#32770"

#endif
