// winprobe: looks at and pokes other programs' windows the way any Win32
// program can (EnumWindows, GetWindowText, PostMessage), for the end-to-end
// tests and the run script. Reads one command a line from standard input,
// or takes one command from its arguments, and answers with lines of
// tab-separated fields ended by a line holding a single ".".
//
//   windows                        hwnd pid visible enabled iconic owner class title
//   children HWND                  hwnd id style class text
//   text HWND | rect HWND
//   focus HWND                     the window with the keyboard focus in
//                                  HWND's thread
//   modal HWND                     whether HWND's thread tracks a menu and
//                                  whether it moves or sizes a window: 0 or 1 each
//   post HWND MSG WPARAM LPARAM    numbers in C notation (0x.. allowed)
//   proc-address DLL NAME          where a system DLL's function lies (the
//                                  same in every process of the prefix)
//   now                            tick count and local and universal time
//   sample HWND MS                 caption changes seen over MS ms, polled
//                                  every millisecond: tick-count caption
//   lag HWND MS                    for each change of a time caption
//                                  ("... HH:MM:SS") seen over MS ms, how
//                                  many ms after the true start of that
//                                  second on the local clock it was seen
//   close-clock MS                 asks a running clock to close, as its
//                                  Exit command does, and says its exit code
//                                  as exit-code does
//   storm N SEED HWND...           posts N random WM_TIMER and WM_COMMAND
//                                  messages to the windows: any identifier,
//                                  high words included, but never the exact
//                                  Exit or About command, waiting
//                                  whenever a queue is full; says how many
//                                  the queues took
//   hold-window TITLE              creates a never-shown window of another
//                                  class with that title, kept until
//   drop-window                    destroys it
//   raise-window                   shows the held window on top of the others
//   handles PID                    how many handles the process holds
//   threads PID                    how many threads the process runs
//   hold-process PID               keeps the process open, so that its exit
//                                  code can be read once it has ended: 1 or 0
//   exit-code PID MS               waits up to MS ms for a held process to
//                                  end: its exit code, or "still running"
//   run COMMAND LINE...            runs the words, joined by single spaces,
//                                  as one command line the way the shell
//                                  runs a command (quotes and all), and
//                                  waits up to two minutes: its exit code
//   quit
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include "resources/resource.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// A number in C notation as wide as a pointer: a handle, a WPARAM or an
// LPARAM. Parsed in that width, as strtoul parses it on 32-bit Windows,
// for unsigned long stays 32 bits on 64-bit Windows.
uintptr_t Number(const char* s) {
    if constexpr (sizeof(uintptr_t) == sizeof(unsigned long))
        return std::strtoul(s, nullptr, 0);
    else
        return std::strtoull(s, nullptr, 0);
}

HWND ParseHwnd(const char* s) {
    return reinterpret_cast<HWND>(Number(s));
}

// Handles and addresses print in full, in hex: 0x10020 on 32-bit Windows,
// all 16 digits' worth on 64-bit Windows.
uintptr_t Address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

std::string ClassOf(HWND hwnd) {
    char name[256] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

std::string TextOf(HWND hwnd) {
    char text[512] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

// What the window's thread is doing: its focus, menu and move/size state.
GUITHREADINFO ThreadInfoOf(HWND hwnd) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info);
    return info;
}

// Newlines inside a text would break the line protocol.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

BOOL CALLBACK PrintTopLevel(HWND hwnd, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    std::printf("%#" PRIxPTR "\t%lu\t%d\t%d\t%d\t%#" PRIxPTR "\t%s\t%s\n", Address(hwnd), pid,
                IsWindowVisible(hwnd) ? 1 : 0, IsWindowEnabled(hwnd) ? 1 : 0,
                IsIconic(hwnd) ? 1 : 0, Address(GetWindow(hwnd, GW_OWNER)),
                ClassOf(hwnd).c_str(), Escaped(TextOf(hwnd)).c_str());
    return TRUE;
}

BOOL CALLBACK PrintChild(HWND hwnd, LPARAM) {
    std::printf("%#" PRIxPTR "\t%d\t%#lx\t%s\t%s\n", Address(hwnd), GetDlgCtrlID(hwnd),
                static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_STYLE)),
                ClassOf(hwnd).c_str(), Escaped(TextOf(hwnd)).c_str());
    return TRUE;
}

void PrintNow() {
    SYSTEMTIME local, universal;
    const DWORD ticks = GetTickCount();
    GetLocalTime(&local);
    GetSystemTime(&universal);
    std::printf("%lu\t%02d:%02d:%02d.%03d\t%02d:%02d:%02d.%03d\n", ticks, local.wHour,
                local.wMinute, local.wSecond, local.wMilliseconds, universal.wHour,
                universal.wMinute, universal.wSecond, universal.wMilliseconds);
}

// Polls the window's text every millisecond for `ms` and hands each change
// to `changed`.
template <typename OnChange>
void WatchCaption(HWND hwnd, DWORD ms, OnChange changed) {
    timeBeginPeriod(1);
    std::string last = TextOf(hwnd);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        Sleep(1);
        const std::string text = TextOf(hwnd);
        if (text != last) {
            changed(text);
            last = text;
        }
    }
    timeEndPeriod(1);
}

void SampleCaption(HWND hwnd, DWORD ms) {
    std::printf("%lu\t%s\n", GetTickCount(), TextOf(hwnd).c_str());
    WatchCaption(hwnd, ms, [](const std::string& text) {
        std::printf("%lu\t%s\n", GetTickCount(), text.c_str());
    });
}

unsigned MillisecondOfDay(const SYSTEMTIME& t) {
    return ((t.wHour * 60u + t.wMinute) * 60u + t.wSecond) * 1000u + t.wMilliseconds;
}

// Seconds of the day that a caption ending in "HH:MM:SS" shows, or -1.
long CaptionSecondOfDay(const std::string& text) {
    unsigned h, m, s;
    if (text.size() < 8 || std::sscanf(text.c_str() + text.size() - 8, "%2u:%2u:%2u", &h, &m, &s) != 3)
        return -1;
    return static_cast<long>((h * 60 + m) * 60 + s);
}

void CaptionLag(HWND hwnd, DWORD ms) {
    WatchCaption(hwnd, ms, [](const std::string& text) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        const long shown = CaptionSecondOfDay(text);
        if (shown < 0)
            return;
        const long day = 86400000;
        const long lag =
            ((static_cast<long>(MillisecondOfDay(now)) - shown * 1000) % day + day) % day;
        std::printf("%ld\n", lag);
    });
}

// The clock's main window is the one of its main class.
// Processes held open, by pid. Windows keeps an ended process's exit code
// only for those who hold it; under Wine it is also the one true word on
// how a program ended, for Wine kills a process whose Unix side lingers
// after its last thread (SIGKILL, half a second on), and `wine` then
// reports that kill instead of the program's own code.
std::vector<std::pair<DWORD, HANDLE>> held_processes;

HANDLE HeldProcess(DWORD pid) {
    for (const auto& [held, process] : held_processes)
        if (held == pid)
            return process;
    return nullptr;
}

bool HoldProcess(DWORD pid) {
    if (HeldProcess(pid))
        return true;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (process)
        held_processes.emplace_back(pid, process);
    return process != nullptr;
}

void PrintExitCode(DWORD pid, DWORD ms) {
    HANDLE process = HeldProcess(pid);
    DWORD code = 0;
    if (!process)
        std::printf("not held\n");
    else if (WaitForSingleObject(process, ms) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code))
        std::printf("%lu\n", code);
    else
        std::printf("still running\n");
}

void CloseClock(DWORD ms) {
    HWND main = FindWindowA(PENDRILLO_MAIN_CLASS, nullptr);
    if (!main) {
        std::printf("no clock running\n");
        return;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HoldProcess(pid);
    PostMessageA(main, WM_COMMAND, IDM_EXIT, 0);
    PrintExitCode(pid, ms);
}

// Identifiers the program knows, and their neighbours.
const WPARAM kInteresting[] = {0,        1,         2,        3,
                                IDM_ABOUT, IDM_ABOUT + 1, IDM_EXIT - 1, IDM_EXIT,
                                IDM_TESTSOUND, IDM_TESTSOUND + 1, 0xFFFF};

WPARAM RandomIdentifier(unsigned (*next)()) {
    const WPARAM low = next() % 2 ? kInteresting[next() % std::size(kInteresting)] : next() % 0x10000;
    const WPARAM high = next() % 3 == 0 ? 0 : (next() % 0x10000) << 16;
    return high | low;
}

void Storm(unsigned count, unsigned seed, const std::vector<HWND>& targets) {
    static unsigned state;
    state = seed;
    auto next = []() -> unsigned {  // xorshift: the same storm for the same seed
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    unsigned taken = 0;
    for (unsigned i = 0; i < count; ++i) {
        const UINT message = next() % 2 ? WM_TIMER : WM_COMMAND;
        WPARAM wparam = RandomIdentifier(next);
        if (message == WM_COMMAND && (wparam == IDM_EXIT || wparam == IDM_ABOUT))
            wparam |= 0x10000;
        const HWND target = targets[next() % targets.size()];
        const LPARAM lparam = static_cast<LPARAM>(next());
        if (!IsWindow(target))
            break;  // the program is gone
        // A full queue refuses a message: wait for the program to drain it.
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (PostMessageA(target, message, wparam, lparam)) {
                ++taken;
                break;
            }
            Sleep(2);
        }
        if (i % 8 == 7)
            Sleep(1);  // spread over seconds
    }
    std::printf("%u\n", taken);
}

HWND held_window;

void HoldWindow(const char* title) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ProbeForeignWindow";
    RegisterClassA(&wc);
    held_window = CreateWindowExA(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    std::printf("%#" PRIxPTR "\n", Address(held_window));
}

// A process's handle count, or -1 when the system will not tell. Counted in
// the system's handle table: Wine's GetProcessHandleCount always answers 0.
long HandleCount(DWORD pid) {
    const LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<char> buffer(1 << 16);
    LONG status = kLengthMismatch;
    while (status == kLengthMismatch) {
        buffer.resize(buffer.size() * 2);
        status = NtQuerySystemInformation(SystemHandleInformation, buffer.data(), buffer.size(),
                                          nullptr);
    }
    if (status != 0)
        return -1;
    const auto* table = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buffer.data());
    long count = 0;
    for (ULONG i = 0; i < table->Count; ++i)
        if (table->Handle[i].OwnerPid == pid)
            ++count;
    return count;
}

// A process's thread count, from a snapshot of the system's threads.
long ThreadCount(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    long count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == pid)
            ++count;
    CloseHandle(snapshot);
    return count;
}

void RunCommandLine(std::string command_line) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi)) {
        std::printf("not started %lu\n", GetLastError());
        return;
    }
    DWORD code = 0;
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code))
        std::printf("%lu\n", code);
    else
        std::printf("still running\n");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// The long form of an ASCII path (a short one, say), in UTF-8: its
// characters may lie outside the ANSI code page.
void PrintLongPath(const std::string& path) {
    wchar_t wide[MAX_PATH], long_path[MAX_PATH];
    char utf8[4 * MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    const DWORD length = GetLongPathNameW(wide, long_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH ||
        !WideCharToMultiByte(CP_UTF8, 0, long_path, -1, utf8, sizeof utf8, nullptr, nullptr)) {
        std::printf("not found %lu\n", GetLastError());
        return;
    }
    std::printf("%s\n", utf8);
}

// Runs one command; false once asked to quit.
bool Run(const std::vector<std::string>& words) {
    if (words.empty())
        return true;
    const std::string& verb = words[0];
    auto arg = [&](size_t i) { return i < words.size() ? words[i].c_str() : "0"; };
    if (verb == "quit")
        return false;
    if (verb == "windows")
        EnumWindows(PrintTopLevel, 0);
    else if (verb == "children")
        EnumChildWindows(ParseHwnd(arg(1)), PrintChild, 0);
    else if (verb == "text")
        std::printf("%s\n", Escaped(TextOf(ParseHwnd(arg(1)))).c_str());
    else if (verb == "rect") {
        RECT r{};
        GetWindowRect(ParseHwnd(arg(1)), &r);
        std::printf("%ld\t%ld\t%ld\t%ld\n", r.left, r.top, r.right, r.bottom);
    } else if (verb == "post")
        std::printf("%d\n", PostMessageA(ParseHwnd(arg(1)), static_cast<UINT>(Number(arg(2))),
                                         Number(arg(3)), static_cast<LPARAM>(Number(arg(4)))) ? 1 : 0);
    else if (verb == "focus")
        std::printf("%#" PRIxPTR "\n", Address(ThreadInfoOf(ParseHwnd(arg(1))).hwndFocus));
    else if (verb == "modal") {
        const DWORD flags = ThreadInfoOf(ParseHwnd(arg(1))).flags;
        std::printf("%d\t%d\n", flags & GUI_INMENUMODE ? 1 : 0, flags & GUI_INMOVESIZE ? 1 : 0);
    } else if (verb == "proc-address")
        std::printf("%#" PRIxPTR "\n", reinterpret_cast<uintptr_t>(
                                            GetProcAddress(GetModuleHandleA(arg(1)), arg(2))));
    else if (verb == "now")
        PrintNow();
    else if (verb == "sample")
        SampleCaption(ParseHwnd(arg(1)), Number(arg(2)));
    else if (verb == "lag")
        CaptionLag(ParseHwnd(arg(1)), Number(arg(2)));
    else if (verb == "close-clock")
        CloseClock(Number(arg(1)));
    else if (verb == "storm") {
        std::vector<HWND> targets;
        for (size_t i = 3; i < words.size(); ++i)
            targets.push_back(ParseHwnd(arg(i)));
        if (!targets.empty())
            Storm(Number(arg(1)), Number(arg(2)), targets);
    } else if (verb == "hold-window")
        HoldWindow(arg(1));
    else if (verb == "drop-window")
        DestroyWindow(held_window);
    else if (verb == "raise-window") {
        ShowWindow(held_window, SW_SHOWNORMAL);
        SetWindowPos(held_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(held_window);
    }
    else if (verb == "handles")
        std::printf("%ld\n", HandleCount(Number(arg(1))));
    else if (verb == "threads")
        std::printf("%ld\n", ThreadCount(Number(arg(1))));
    else if (verb == "hold-process")
        std::printf("%d\n", HoldProcess(Number(arg(1))) ? 1 : 0);
    else if (verb == "exit-code")
        PrintExitCode(Number(arg(1)), Number(arg(2)));
    else if (verb == "run" || verb == "long-path") {
        std::string rest;  // the words after the verb, one space apart
        for (size_t i = 1; i < words.size(); ++i)
            rest += (i > 1 ? " " : "") + words[i];
        if (verb == "run")
            RunCommandLine(rest);
        else
            PrintLongPath(rest);
    }
    else
        std::printf("unknown command %s\n", verb.c_str());
    std::printf(".\n");
    std::fflush(stdout);
    return true;
}

std::vector<std::string> Split(const char* line) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = line; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += *p;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        Run(std::vector<std::string>(argv + 1, argv + argc));
        return 0;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, stdin))
        if (!Run(Split(line)))
            break;
    return 0;
}
