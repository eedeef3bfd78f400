// Pendrillo: a cuckoo clock for the task bar. The minimised main window's
// caption shows the local time to the second, and every quarter hour the
// clock calls once, twice, three or four times.
//
// The shell: start-up with its single-instance guard, the window procedure
// that hands timer messages to the chime clock, and the About box.
#include <windows.h>

#include "clock/chime_clock.h"
#include "resources/resource.h"

extern "C" __declspec(dllexport) INT_PTR CALLBACK AboutDlgProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);

// A later start recognises a running copy by a top-level window with this
// title; the hidden window keeps it for the whole run, as the main window's
// caption turns into the time within a second.
static const char szTitle[] = "Pendrillo-Emulator";
static const char szClassName[] = "WndClassName";
static const char szHiddenClassName[] = "WndClassName_hidden";
// Two copies started at the same instant can both miss each other's window;
// this mutex, held until the process ends, lets only one of them through.
// A bare name is the session's own on Windows 2000 and later, and NT 4
// knows no "Local\" prefix.
static const char szInstanceMutex[] = "Pendrillo-Emulator-Instance";

enum { EXIT_REFUSED = 1, EXIT_NO_WINDOW = 2 };

// The clock's timers have no callback. A timer message that names one was
// posted by another program, and dispatching it would call whatever address
// it carries. The main loop skips such messages.
static bool IsForeignTimerCallback(const MSG* msg)
{
    return msg->message == WM_TIMER && msg->lParam != 0;
}

// The About box runs a message loop of its own; while it is open, this hook
// empties such messages there. (Kept for the box alone: under Wine a message
// hook costs the main loop three server calls a message.)
static LRESULT CALLBACK IgnoreForeignTimerCallbacks(int code, WPARAM wParam, LPARAM lParam)
{
    MSG* msg = (MSG*)lParam;
    if (code == HC_ACTION && IsForeignTimerCallback(msg))
        msg->message = WM_NULL;
    return CallNextHookEx(NULL, code, wParam, lParam);
}

static bool AnotherCopyRuns()
{
    CreateMutexA(NULL, FALSE, szInstanceMutex);
    const bool mutex_taken = GetLastError() == ERROR_ALREADY_EXISTS;
    const bool title_found = FindWindowA(NULL, szTitle) != NULL;
    return mutex_taken || title_found;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdParam,
                   int nCmdShow)
{
    (void)lpszCmdParam;
    (void)nCmdShow;  // always shown minimised, whatever the caller asks
    WNDCLASSA wndclass, wndclass_hidden;
    HWND hwnd_static, hwnd;
    MSG msg;

    if (!hPrevInstance) {
        wndclass.style = CS_HREDRAW | CS_VREDRAW;
        wndclass.lpfnWndProc = WndProc;
        wndclass.cbClsExtra = 0;
        wndclass.cbWndExtra = 0;
        wndclass.hInstance = hInstance;
        wndclass.hIcon = LoadIconA(hInstance, "CLOCK");
        wndclass.hCursor = LoadCursorA(NULL, IDC_ARROW);
        wndclass.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
        wndclass.lpszMenuName = "MAINMENU";
        wndclass.lpszClassName = szClassName;
        RegisterClassA(&wndclass);

        wndclass_hidden.style = 0;
        wndclass_hidden.lpfnWndProc = WndProc;
        wndclass_hidden.cbClsExtra = 0;
        wndclass_hidden.cbWndExtra = 0;
        wndclass_hidden.hInstance = hInstance;
        wndclass_hidden.hIcon = LoadIconA(NULL, IDI_APPLICATION);
        wndclass_hidden.hCursor = LoadCursorA(NULL, IDC_ARROW);
        wndclass_hidden.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
        wndclass_hidden.lpszMenuName = NULL;
        wndclass_hidden.lpszClassName = szHiddenClassName;
        RegisterClassA(&wndclass_hidden);
    }

    if (AnotherCopyRuns()) {
        MessageBoxA(NULL, "Already one instance of this process running!",
                    "Process already running!", MB_OK | MB_ICONERROR);
        return EXIT_REFUSED;
    }

    hwnd_static = CreateWindowExA(0, szHiddenClassName, szTitle, WS_OVERLAPPEDWINDOW, 0, 0, 0,
                                  0, NULL, NULL, hInstance, NULL);
    (void)hwnd_static;

    hwnd = CreateWindowExA(0, szClassName, szTitle, WS_OVERLAPPEDWINDOW,
                           GetSystemMetrics(SM_CXSCREEN) - 300, 0, 300, 45, NULL, NULL,
                           hInstance, NULL);
    // Without the main window there is no clock and nothing to close.
    if (!hwnd)
        return EXIT_NO_WINDOW;

    ShowWindow(hwnd, SW_SHOWMINIMIZED);
    UpdateWindow(hwnd);
    SetTimer(hwnd, pendrillo::ID_TIMER_CLOCK, pendrillo::CLOCK_PERIOD_MS, NULL);

    BOOL got;
    while ((got = GetMessageA(&msg, NULL, 0, 0)) > 0) {
        if (IsForeignTimerCallback(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // -1 is the window system failing us; the message record means nothing then.
    return got == 0 ? (int)msg.wParam : EXIT_NO_WINDOW;
}

// Serves both windows alike. Each handled message returns; menu commands are
// compared whole, so a notification code in the high word matches nothing.
LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    static HINSTANCE hInstance;
    static DLGPROC lpfnAboutDlgProc;
    static HWND hwndClock;  // the main window, which carries the clock's timers

    switch (message) {
    case WM_CREATE:
        hInstance = ((LPCREATESTRUCTA)lParam)->hInstance;
        lpfnAboutDlgProc = AboutDlgProc;
        if (lstrcmpA(((LPCREATESTRUCTA)lParam)->lpszClass, szClassName) == 0)
            hwndClock = hwnd;
        return 0;

    case WM_CLOSE:
        // The windows are not destroyed: they end with the process.
        KillTimer(hwnd, pendrillo::ID_TIMER_CLOCK);
        KillTimer(hwnd, pendrillo::ID_TIMER_CHIME);
        PostQuitMessage(0);
        return 0;

    case WM_COMMAND:
        // The About box's modal loop keeps dispatching the timers, so the
        // caption and the chimes go on while it is open.
        if (wParam == IDM_ABOUT) {
            HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, IgnoreForeignTimerCallbacks, NULL,
                                           GetCurrentThreadId());
            DialogBoxParamA(hInstance, "ABOUT", hwnd, lpfnAboutDlgProc, 0);
            UnhookWindowsHookEx(hook);
        }
        if (wParam == IDM_TESTSOUND)
            pendrillo::PlayCall();
        if (wParam == IDM_EXIT)
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;

    case WM_TIMER:
        // Anyone may post a timer message to either window. Handed to the
        // clock, one for the hidden window would turn its title into the
        // time, and a later start would no longer find this copy.
        if (hwnd == hwndClock && wParam == pendrillo::ID_TIMER_CLOCK)
            pendrillo::ClockTick(hwnd);
        if (hwnd == hwndClock && wParam == pendrillo::ID_TIMER_CHIME)
            pendrillo::ChimeTick(hwnd);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

extern "C" INT_PTR CALLBACK AboutDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;  // the focus goes to the first tab stop, the OK button

    case WM_COMMAND:
        // IDOK or IDCANCEL with no notification code: one unsigned check on
        // the whole parameter.
        if (wParam - IDOK < 2) {
            EndDialog(hDlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
