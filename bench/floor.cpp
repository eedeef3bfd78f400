// The floor for the program benchmark: only what a caption clock cannot do
// without. A minimised window, a 200 ms timer, the local time read at each
// tick, and the same caption text written once a second.
//
// Built a second time with FLOOR_WITH_WINMM, it also links the multimedia
// library that any program playing a sound loads, and does nothing more
// with it; the difference between the two is what loading it costs.
#include <windows.h>
#ifdef FLOOR_WITH_WINMM
#include <mmsystem.h>
#define FLOOR_CLASS "BenchFloorWinmm"
#else
#define FLOOR_CLASS "BenchFloor"
#endif

static char caption[100];
static int shown_second = -1;

static LRESULT CALLBACK FloorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER: {
        SYSTEMTIME now;
        GetLocalTime(&now);
        if (now.wSecond != shown_second) {
            shown_second = now.wSecond;
            wsprintfA(caption, "Aktuelle Uhrzeit: %02d:%02d:%02d", now.wHour, now.wMinute,
                      now.wSecond);
            SetWindowTextA(hwnd, caption);
        }
        return 0;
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
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "floor", WS_OVERLAPPEDWINDOW, 0, 0, 300, 45,
                                NULL, NULL, hInstance, NULL);
    ShowWindow(hwnd, SW_SHOWMINIMIZED);
    SetTimer(hwnd, 1, 200, NULL);
#ifdef FLOOR_WITH_WINMM
    if (GetTickCount() == 0)  // never true in practice; keeps the import
        sndPlaySoundA(NULL, 0);
#endif
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
