// The floor for the program benchmark: only what a caption clock cannot do
// without. A minimised window, a 200 ms timer, the local time read at each
// tick, and the same caption text written once a second.
#include <windows.h>

static char caption[100];
static int shown_second = -1;

static LRESULT CALLBACK FloorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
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

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FloorProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = "BenchFloor";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "floor", WS_OVERLAPPEDWINDOW, 0, 0, 300, 45,
                                NULL, NULL, hInstance, NULL);
    ShowWindow(hwnd, SW_SHOWMINIMIZED);
    SetTimer(hwnd, 1, 200, NULL);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
