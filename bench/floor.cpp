// The floors for the program benchmark. Built bare, a floor is only what a
// caption clock cannot do without: a minimised window, a 200 ms timer, the
// local time read at each tick, and the same caption text written once a
// second.
//
// Each switch adds one piece that the clock's design requires and a caption
// clock could do without, done as the clock does it:
//   FLOOR_MENU           the clock's menu bar on the main window's class
//   FLOOR_ICON           the clock's icon as the class icon
//   FLOOR_HIDDEN_WINDOW  a second window of a class of its own, never shown
//   FLOOR_DEFAULT_TIMER  each WM_TIMER handed on to DefWindowProcA after the tick
//   FLOOR_WINMM          the multimedia library linked, which any program
//                        that plays a sound loads, and never called
// The design floor has them all; a floor with one of them shows what that
// piece costs. FLOOR_CLASS names the main window's class, one per floor, so
// that floors running side by side are told apart.
#include <windows.h>
#ifdef FLOOR_WINMM
#include <mmsystem.h>
#endif

static char caption[100];
// The second of the day shown last, compared whole as the clock compares it.
static int shown = 0;

static LRESULT CALLBACK FloorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER: {
        SYSTEMTIME now;
        GetLocalTime(&now);
        const int second_of_day = now.wHour * 3600 + now.wMinute * 60 + now.wSecond;
        if (second_of_day != shown) {
            shown = second_of_day;
            wsprintfA(caption, "Aktuelle Uhrzeit: %02d:%02d:%02d", now.wHour, now.wMinute,
                      now.wSecond);
            SetWindowTextA(hwnd, caption);
        }
#ifdef FLOOR_DEFAULT_TIMER
        return DefWindowProcA(hwnd, message, wParam, lParam);
#else
        return 0;
#endif
    }
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FloorProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = FLOOR_CLASS;
#ifdef FLOOR_ICON
    wc.hIcon = LoadIconA(hInstance, "CLOCK");
#endif
#ifdef FLOOR_MENU
    wc.lpszMenuName = "MAINMENU";
#endif
    RegisterClassA(&wc);
#ifdef FLOOR_HIDDEN_WINDOW
    WNDCLASSA hidden = {};
    hidden.lpfnWndProc = FloorProc;
    hidden.hInstance = hInstance;
    hidden.lpszClassName = FLOOR_CLASS "_hidden";
    RegisterClassA(&hidden);
    CreateWindowExA(0, hidden.lpszClassName, "floor", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, NULL, NULL,
                    hInstance, NULL);
#endif
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "floor", WS_OVERLAPPEDWINDOW, 0, 0, 300, 45,
                                NULL, NULL, hInstance, NULL);
    ShowWindow(hwnd, SW_SHOWMINIMIZED);
    SetTimer(hwnd, 1, 200, NULL);
#ifdef FLOOR_WINMM
    if (GetTickCount() == 0)  // never true in practice; keeps the import
        sndPlaySoundA(NULL, 0);
#endif
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
