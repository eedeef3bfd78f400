// Pendrillo: a cuckoo clock for the task bar. The minimised main window's
// caption shows the local time to the second, and every quarter hour the
// clock calls once, twice, three or four times.
//
// The shell: start-up with its single-instance guard, the window procedure
// that hands timer messages to the chime clock, and the About box.
#include <windows.h>

#include "clock/chime_clock.h"
#include "resources/resource.h"

// Win32 needs no export to call a dialog procedure; 16-bit Windows called one
// only through its export, and the exe keeps that shape: its one export, by its
// plain name (--kill-at drops the @16), which the bytes test checks.
extern "C" __declspec(dllexport) INT_PTR CALLBACK AboutDlgProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);

// A later start recognises a running copy by a top-level window with this
// title; the hidden window keeps it for the whole run, as the main window's
// caption turns into the time within a second.
static const char szTitle[] = PENDRILLO_TITLE;
static const char szClassName[] = PENDRILLO_MAIN_CLASS;
static const char szHiddenClassName[] = PENDRILLO_HIDDEN_CLASS;
// Two copies started at the same instant can both miss each other's window;
// this mutex, held until the process ends, lets only one of them through.
// A bare name is the session's own on Windows 2000 and later, and NT 4
// knows no "Local\" prefix.
static const char szInstanceMutex[] = PENDRILLO_INSTANCE_MUTEX;

enum { EXIT_REFUSED = 1, EXIT_NO_WINDOW = 2 };

// The exe's load configuration. Windows 10 (1607) and later resolve the
// exe's own imports with the load flags it holds. WINMM is no KnownDLL:
// without them Windows would look for winmm.dll in the program's folder
// first, and a zip unpacked in a Downloads folder would run whatever
// winmm.dll a web page had dropped there; with LOAD_LIBRARY_SEARCH_SYSTEM32
// it comes from the system folder alone. The toolchain's header still calls
// that field Reserved1, as earlier Windows did, which do not read it; every
// other field is 0, which leaves each of their settings as without the
// structure. The name is the one Windows' linkers look for; GNU ld 2.40
// does not, and the build points the PE header at it after the link
// (tools/load_config.py).
static constexpr IMAGE_LOAD_CONFIG_DIRECTORY LoadConfiguration() {
    IMAGE_LOAD_CONFIG_DIRECTORY config{};
    config.Size = sizeof config;
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;  // DependentLoadFlags
    return config;
}
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = LoadConfiguration();

// The clock's timers have no callback. A timer message that names one was
// posted by another program, and dispatching it would call whatever address
// it carries.
static bool IsForeignTimerCallback(const MSG* msg) {
    return msg->message == WM_TIMER && msg->lParam != 0;
}

// Menu tracking and moving or sizing a window run message loops of their
// own, and the window hears of it through these notices, which the platform
// sends from this thread and never posts. Posted by another program, they
// could switch the guard below off while such a loop runs.
static bool IsModalLoopNotice(UINT message) {
    return message == WM_ENTERMENULOOP || message == WM_EXITMENULOOP ||
           message == WM_ENTERSIZEMOVE || message == WM_EXITSIZEMOVE;
}

// What no loop of this program may dispatch.
static bool IsForeignMessage(const MSG* msg) {
    return IsForeignTimerCallback(msg) || IsModalLoopNotice(msg->message);
}

// The main loop skips foreign messages itself. A modal loop (the About box,
// menu tracking, moving and sizing) takes its messages through the same
// GetMessage, where this hook empties them. It is hooked only while such a
// loop runs, because under Wine a message hook costs every message three
// server calls.
static LRESULT CALLBACK IgnoreForeignMessages(int code, WPARAM wParam, LPARAM lParam) {
    MSG* msg = (MSG*)lParam;
    if (code == HC_ACTION && IsForeignMessage(msg))
        msg->message = WM_NULL;
    return CallNextHookEx(NULL, code, wParam, lParam);
}

static HHOOK hookForeignMessages;
static int modalLoops;  // modal loops running, one inside another

static void EnterModalLoop() {
    if (modalLoops++ == 0)
        hookForeignMessages =
            SetWindowsHookExA(WH_GETMESSAGE, IgnoreForeignMessages, NULL, GetCurrentThreadId());
}

static void LeaveModalLoop() {
    if (modalLoops > 0 && --modalLoops == 0)
        UnhookWindowsHookEx(hookForeignMessages);
}

// One About box is enough. It is modal, yet a posted About command still
// reaches the main window through the box's own loop: bring the open box to
// the front instead of opening a second one.
static void ShowAboutBox(HWND owner, HINSTANCE hInstance, DLGPROC lpfnAboutDlgProc) {
    static bool open;
    if (open) {
        HWND box = GetLastActivePopup(owner);
        SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(box);
        return;
    }
    open = true;
    // The box's loop keeps dispatching the timers, so the caption and the
    // chimes go on while it is open.
    EnterModalLoop();
    DialogBoxParamA(hInstance, "ABOUT", owner, lpfnAboutDlgProc, 0);
    LeaveModalLoop();
    open = false;
}

// A refused copy holds nothing that marks a running clock: once the running
// one ends, the next start runs, even while refused copies still show their
// boxes.
static bool AnotherCopyRuns() {
    HANDLE mutex = CreateMutexA(NULL, FALSE, szInstanceMutex);
    const bool mutex_taken = GetLastError() == ERROR_ALREADY_EXISTS;
    const bool title_found = FindWindowA(NULL, szTitle) != NULL;
    if (mutex_taken || title_found) {
        CloseHandle(mutex);
        return true;
    }
    return false;  // the mutex stays ours until the process ends
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdParam, int nCmdShow) {
    (void)lpszCmdParam;
    (void)nCmdShow;  // always shown minimised, whatever the caller asks
    WNDCLASSA wndclass, wndclass_hidden;
    HWND hwnd_static, hwnd;
    MSG msg;

    // Always true on Win32, where each process registers classes of its own;
    // the check keeps 16-bit Windows' form, where a second instance shared the
    // first one's. A running copy is found below, by its window and its mutex.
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
                    PENDRILLO_REFUSAL_CAPTION, MB_OK | MB_ICONERROR);
        return EXIT_REFUSED;
    }

    hwnd_static = CreateWindowExA(0, szHiddenClassName, szTitle, WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                                  NULL, NULL, hInstance, NULL);
    (void)hwnd_static;

    hwnd = CreateWindowExA(0, szClassName, szTitle, WS_OVERLAPPEDWINDOW,
                           GetSystemMetrics(SM_CXSCREEN) - 300, 0, 300, 45, NULL, NULL, hInstance,
                           NULL);
    // Without the main window there is no clock and nothing to close.
    if (!hwnd)
        return EXIT_NO_WINDOW;

    ShowWindow(hwnd, SW_SHOWMINIMIZED);
    UpdateWindow(hwnd);
    // Played by bare name, the sound would be looked for where Windows
    // documents it (the current folder first, not the program's), and its
    // full name is known only now, at run time.
    pendrillo::StartClock(hwnd, pendrillo::FileBesideProgram(pendrillo::kSoundFile));

    BOOL got;
    while ((got = GetMessageA(&msg, NULL, 0, 0)) > 0) {
        if (IsForeignMessage(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // -1 is the window system failing us; the message record means nothing then.
    return got == 0 ? (int)msg.wParam : EXIT_NO_WINDOW;
}

// Serves both windows alike. Each handled message returns; menu commands are
// compared whole, so a notification code in the high word matches nothing.
LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    static HINSTANCE hInstance;
    // Kept where 16-bit Windows needed MakeProcInstance's thunk for the box;
    // on Win32 it is AboutDlgProc's own address, taken once at creation.
    static DLGPROC lpfnAboutDlgProc;

    switch (message) {
    case WM_CREATE:
        hInstance = ((LPCREATESTRUCTA)lParam)->hInstance;
        lpfnAboutDlgProc = AboutDlgProc;
        return 0;

    case WM_CLOSE:
        // The windows are not destroyed: they end with the process.
        pendrillo::StopClock(hwnd);
        PostQuitMessage(0);
        return 0;

    case WM_COMMAND:
        if (wParam == IDM_ABOUT)
            ShowAboutBox(hwnd, hInstance, lpfnAboutDlgProc);
        if (wParam == IDM_TESTSOUND)
            pendrillo::TestSound();
        if (wParam == IDM_EXIT)
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;

    case WM_TIMER:
        pendrillo::OnTimer(hwnd, (unsigned)wParam);
        return DefWindowProcA(hwnd, message, wParam, lParam);

    // Another program can send these too; only this thread's own count.
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        if (!InSendMessage())
            EnterModalLoop();
        return 0;

    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        if (!InSendMessage())
            LeaveModalLoop();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

extern "C" INT_PTR CALLBACK AboutDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;  // the focus goes to the first tab stop, the OK button

    case WM_COMMAND:
        // The whole parameter is compared, so a notification code in the
        // high word matches neither.
        if (wParam == IDOK || wParam == IDCANCEL) {
            EndDialog(hDlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
