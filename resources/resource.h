/* Menu command identifiers, shared by the resource script and the program. */
#ifndef PENDRILLO_RESOURCES_RESOURCE_H
#define PENDRILLO_RESOURCES_RESOURCE_H

#define IDM_ABOUT 100
#define IDM_EXIT 110
#define IDM_TESTSOUND 111

#endif
