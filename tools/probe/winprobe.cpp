// winprobe: looks at and pokes other programs' windows the way any Win32
// program can (EnumWindows, GetWindowText, PostMessage), for the end-to-end
// tests and the run script. Reads one command a line from standard input,
// its words separated by tabs (a word may hold spaces, in UTF-8), or takes
// one command from its arguments, and answers with lines of tab-separated
// fields ended by a line holding a single ".".
//
// Its commands, with their arguments and answers, are the rows of
// winprobe_commands.h; `help` lists them, and so does any unknown command.
#include <windows.h>
#include <commctrl.h>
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
uintptr_t ParseNumber(const char* s) {
    if constexpr (sizeof(uintptr_t) == sizeof(unsigned long))
        return std::strtoul(s, nullptr, 0);
    else
        return std::strtoull(s, nullptr, 0);
}

// A command's words, its name first. A missing word reads as "0".
class Words {
public:
    explicit Words(const std::vector<std::string>& words) : words_(words) {}

    size_t Count() const { return words_.size(); }
    const char* Text(size_t i) const { return i < words_.size() ? words_[i].c_str() : "0"; }
    uintptr_t Number(size_t i) const { return ParseNumber(Text(i)); }
    HWND Hwnd(size_t i) const { return reinterpret_cast<HWND>(Number(i)); }

    // The words from the i-th on, one space apart: a path or a command line.
    std::string From(size_t i) const {
        std::string rest;
        for (size_t j = i; j < words_.size(); ++j)
            rest += (j > i ? " " : "") + words_[j];
        return rest;
    }

private:
    const std::vector<std::string>& words_;
};

// A line's words are separated by tabs, so that one word may hold spaces
// (a title, a path); the line's end is no part of its last word.
std::vector<std::string> Split(const char* line) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = line; *p; ++p) {
        if (*p == '\t' || *p == '\n' || *p == '\r') {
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

// Texts cross the probe's pipe in UTF-8 and the Windows calls in UTF-16:
// a title or a path may hold any letter, whatever the ANSI code page.
std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    wide.resize(length > 0 ? length - 1 : 0);
    return wide;
}

std::string Utf8(const wchar_t* wide) {
    std::string utf8(4 * std::wcslen(wide) + 1, '\0');
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0],
                                           static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(length > 0 ? length - 1 : 0);
    return utf8;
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
    wchar_t text[512] = L"";
    GetWindowTextW(hwnd, text, static_cast<int>(std::size(text)));
    return Utf8(text);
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
                IsIconic(hwnd) ? 1 : 0, Address(GetWindow(hwnd, GW_OWNER)), ClassOf(hwnd).c_str(),
                Escaped(TextOf(hwnd)).c_str());
    return TRUE;
}

BOOL CALLBACK PrintChild(HWND hwnd, LPARAM) {
    std::printf("%#" PRIxPTR "\t%d\t%#lx\t%s\t%s\n", Address(hwnd), GetDlgCtrlID(hwnd),
                static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_STYLE)), ClassOf(hwnd).c_str(),
                Escaped(TextOf(hwnd)).c_str());
    return TRUE;
}

void ListWindows(const Words&) {
    EnumWindows(PrintTopLevel, 0);
}

void ListChildren(const Words& words) {
    EnumChildWindows(words.Hwnd(1), PrintChild, 0);
}

// The texts of a list view's items, one a line. A list view writes an
// item's text where a pointer in the message points, in its own process:
// the probe lends it memory there for the while.
void ListItems(const Words& words) {
    const HWND list = words.Hwnd(1);
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process)
        return;
    constexpr int kChars = 1024;
    LVITEMW item{};
    wchar_t text[kChars];
    char* lent = static_cast<char*>(
        VirtualAllocEx(process, nullptr, sizeof item + sizeof text, MEM_COMMIT, PAGE_READWRITE));
    DWORD_PTR count = 0;
    if (lent)
        SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    for (DWORD_PTR i = 0; i < count; ++i) {
        item.pszText = reinterpret_cast<wchar_t*>(lent + sizeof item);
        item.cchTextMax = kChars;
        DWORD_PTR length = 0;
        WriteProcessMemory(process, lent, &item, sizeof item, nullptr);
        SendMessageTimeoutW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(lent),
                            SMTO_ABORTIFHUNG, 5000, &length);
        ReadProcessMemory(process, lent + sizeof item, text, sizeof text, nullptr);
        text[length < kChars ? length : kChars - 1] = L'\0';
        std::printf("%s\n", Escaped(Utf8(text)).c_str());
    }
    if (lent)
        VirtualFreeEx(process, lent, 0, MEM_RELEASE);
    CloseHandle(process);
}

void PrintText(const Words& words) {
    std::printf("%s\n", Escaped(TextOf(words.Hwnd(1))).c_str());
}

void PrintRect(const Words& words) {
    RECT r{};
    GetWindowRect(words.Hwnd(1), &r);
    std::printf("%ld\t%ld\t%ld\t%ld\n", r.left, r.top, r.right, r.bottom);
}

void PrintFocus(const Words& words) {
    std::printf("%#" PRIxPTR "\n", Address(ThreadInfoOf(words.Hwnd(1)).hwndFocus));
}

void PrintModal(const Words& words) {
    const DWORD flags = ThreadInfoOf(words.Hwnd(1)).flags;
    std::printf("%d\t%d\n", flags & GUI_INMENUMODE ? 1 : 0, flags & GUI_INMOVESIZE ? 1 : 0);
}

void Post(const Words& words) {
    const BOOL posted = PostMessageA(words.Hwnd(1), static_cast<UINT>(words.Number(2)),
                                     words.Number(3), static_cast<LPARAM>(words.Number(4)));
    std::printf("%d\n", posted ? 1 : 0);
}

void PrintProcAddress(const Words& words) {
    const FARPROC function = GetProcAddress(GetModuleHandleA(words.Text(1)), words.Text(2));
    std::printf("%#" PRIxPTR "\n", reinterpret_cast<uintptr_t>(function));
}

void PrintNow(const Words&) {
    SYSTEMTIME local, universal;
    const DWORD ticks = GetTickCount();
    GetLocalTime(&local);
    GetSystemTime(&universal);
    std::printf("%lu\t%02d:%02d:%02d.%03d\t%02d:%02d:%02d.%03d\n", ticks, local.wHour,
                local.wMinute, local.wSecond, local.wMilliseconds, universal.wHour,
                universal.wMinute, universal.wSecond, universal.wMilliseconds);
}

// Polls every millisecond, up to ms, until seen() holds: whether it did.
template <typename Seen>
bool SeenWithin(DWORD ms, Seen seen) {
    timeBeginPeriod(1);
    const DWORD start = GetTickCount();
    bool held = seen();
    while (!held && GetTickCount() - start < ms) {
        Sleep(1);
        held = seen();
    }
    timeEndPeriod(1);
    return held;
}

// Polls the window's text every millisecond for `ms` and hands each change
// from `last` on to `changed`.
template <typename OnChange>
void WatchCaption(HWND hwnd, std::string last, DWORD ms, OnChange changed) {
    SeenWithin(ms, [&] {
        const std::string text = TextOf(hwnd);
        if (text != last)
            changed(last = text);
        return false;
    });
}

void SampleCaption(const Words& words) {
    const HWND hwnd = words.Hwnd(1);
    // The text printed first is the one the watch compares with: read
    // again, a change between the two reads went unprinted.
    const std::string first = TextOf(hwnd);
    std::printf("%lu\t%s\n", GetTickCount(), first.c_str());
    WatchCaption(hwnd, first, words.Number(2), [](const std::string& text) {
        std::printf("%lu\t%s\n", GetTickCount(), text.c_str());
    });
}

unsigned MillisecondOfDay(const SYSTEMTIME& t) {
    return ((t.wHour * 60u + t.wMinute) * 60u + t.wSecond) * 1000u + t.wMilliseconds;
}

// Seconds of the day that a caption ending in "HH:MM:SS" shows, or -1.
long CaptionSecondOfDay(const std::string& text) {
    unsigned h, m, s;
    if (text.size() < 8 ||
        std::sscanf(text.c_str() + text.size() - 8, "%2u:%2u:%2u", &h, &m, &s) != 3)
        return -1;
    return static_cast<long>((h * 60 + m) * 60 + s);
}

void CaptionLag(const Words& words) {
    const HWND hwnd = words.Hwnd(1);
    WatchCaption(hwnd, TextOf(hwnd), words.Number(2), [](const std::string& text) {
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

// The window's text once it is other than the one given, or once ms have
// passed; nothing once the window has gone. A wait for the clock's first
// caption ends as it is written, whatever it says.
void AwaitText(const Words& words) {
    const HWND hwnd = words.Hwnd(1);
    const std::string unlike = words.Text(3);
    SeenWithin(words.Number(2), [&] { return !IsWindow(hwnd) || TextOf(hwnd) != unlike; });
    if (IsWindow(hwnd))
        std::printf("%s\n", Escaped(TextOf(hwnd)).c_str());
}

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

void HoldProcessCommand(const Words& words) {
    std::printf("%d\n", HoldProcess(words.Number(1)) ? 1 : 0);
}

void PrintExitCode(DWORD pid, DWORD ms) {
    HANDLE process = HeldProcess(pid);
    DWORD code = 0;
    if (!process)
        std::printf("not held\n");
    else if (WaitForSingleObject(process, ms) == WAIT_OBJECT_0 &&
             GetExitCodeProcess(process, &code))
        std::printf("%lu\n", code);
    else
        std::printf("still running\n");
}

void ExitCode(const Words& words) {
    PrintExitCode(words.Number(1), words.Number(2));
}

// Top-level windows: of a process (0: of any), of a class (nullptr: of
// any), and with a text that begins with a prefix (nullptr: any text).
struct WindowSearch {
    DWORD pid;
    const char* cls;
    const char* prefix;
    std::vector<HWND> found;
};

BOOL CALLBACK SeekWindow(HWND hwnd, LPARAM search_address) {
    auto& search = *reinterpret_cast<WindowSearch*>(search_address);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if ((!search.pid || pid == search.pid) && (!search.cls || ClassOf(hwnd) == search.cls) &&
        (!search.prefix || TextOf(hwnd).rfind(search.prefix, 0) == 0))
        search.found.push_back(hwnd);
    return TRUE;
}

std::vector<HWND> WindowsOf(DWORD pid, const char* cls, const char* prefix) {
    WindowSearch search{pid, cls, prefix, {}};
    EnumWindows(SeekWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WindowOf(DWORD pid, const char* cls) {
    const std::vector<HWND> found = WindowsOf(pid, cls, nullptr);
    return found.empty() ? nullptr : found.front();
}

// The windows of a class (whose text begins with TITLE, when given), as
// `windows` lists them, once there is one, or none once ms have passed: a
// wait for a window ends as it appears.
void AwaitWindow(const Words& words) {
    const char* title = words.Count() > 3 ? words.Text(3) : nullptr;
    std::vector<HWND> found;
    SeenWithin(words.Number(1), [&] {
        found = WindowsOf(0, words.Text(2), title);
        return !found.empty();
    });
    for (HWND hwnd : found)
        PrintTopLevel(hwnd, 0);
}

// Only the clock of the process named, never another copy in the prefix:
// its main window gets the Exit command; a copy that refused has only its
// box, which gets its OK button.
void CloseClock(const Words& words) {
    const DWORD pid = words.Number(1);
    HoldProcess(pid);
    if (HWND main = WindowOf(pid, PENDRILLO_MAIN_CLASS))
        PostMessageA(main, WM_COMMAND, IDM_EXIT, 0);
    else if (HWND box = WindowOf(pid, PENDRILLO_BOX_CLASS))
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    else {
        std::printf("no clock running\n");
        return;
    }
    PrintExitCode(pid, words.Number(2));
}

// Identifiers the program knows, and their neighbours.
const WPARAM kInteresting[] = {0,
                               1,
                               2,
                               3,
                               IDM_ABOUT,
                               IDM_ABOUT + 1,
                               IDM_EXIT - 1,
                               IDM_EXIT,
                               IDM_TESTSOUND,
                               IDM_TESTSOUND + 1,
                               0xFFFF};

WPARAM RandomIdentifier(unsigned (*next)()) {
    const WPARAM low =
        next() % 2 ? kInteresting[next() % std::size(kInteresting)] : next() % 0x10000;
    const WPARAM high = next() % 3 == 0 ? 0 : (next() % 0x10000) << 16;
    return high | low;
}

void PostRandomMessages(unsigned count, unsigned seed, const std::vector<HWND>& targets) {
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

void Storm(const Words& words) {
    std::vector<HWND> targets;
    for (size_t i = 3; i < words.Count(); ++i)
        targets.push_back(words.Hwnd(i));
    if (!targets.empty())
        PostRandomMessages(words.Number(1), words.Number(2), targets);
}

HWND held_window;

void HoldWindow(const Words& words) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ProbeForeignWindow";
    RegisterClassW(&wc);
    held_window =
        CreateWindowExW(0, wc.lpszClassName, Wide(words.Text(1)).c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                        10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    std::printf("%#" PRIxPTR "\n", Address(held_window));
}

void DropWindow(const Words&) {
    DestroyWindow(held_window);
}

void RaiseWindow(const Words&) {
    ShowWindow(held_window, SW_SHOWNORMAL);
    SetWindowPos(held_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(held_window);
}

// A named mutex held by a process of its own, as a running clock holds its
// own: 1 if the probe made it, 0 if another process already holds it.
HANDLE held_mutex;

void HoldMutex(const Words& words) {
    held_mutex = CreateMutexA(nullptr, FALSE, words.Text(1));
    std::printf("%d\n", held_mutex && GetLastError() != ERROR_ALREADY_EXISTS ? 1 : 0);
}

void DropMutex(const Words&) {
    CloseHandle(held_mutex);
    held_mutex = nullptr;
}

// A file opened with no sharing, as a program that keeps it in use holds
// it: nobody else can open it meanwhile, for writing or deleting.
HANDLE held_file = INVALID_HANDLE_VALUE;

void HoldFile(const Words& words) {
    held_file =
        CreateFileA(words.From(1).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held_file == INVALID_HANDLE_VALUE)
        std::printf("not opened %lu\n", GetLastError());
    else
        std::printf("1\n");
}

void DropFile(const Words&) {
    CloseHandle(held_file);
    held_file = INVALID_HANDLE_VALUE;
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

void PrintHandleCount(const Words& words) {
    std::printf("%ld\n", HandleCount(words.Number(1)));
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

void PrintThreadCount(const Words& words) {
    std::printf("%ld\n", ThreadCount(words.Number(1)));
}

// Waits up to ms for the process to end, meanwhile answering what is sent
// to the probe's own window (a held one), as the thread of any program with
// a window does: the program waited for may send it a message and wait for
// the answer. True once the process has ended.
bool WaitAnswering(HANDLE process, DWORD ms) {
    const DWORD start = GetTickCount();
    for (DWORD spent = 0; spent < ms; spent = GetTickCount() - start) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, ms - spent, QS_ALLINPUT);
        if (woke != WAIT_OBJECT_0 + 1)
            return woke == WAIT_OBJECT_0;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    return false;
}

// The command line comes in UTF-8 and goes as UTF-16: a path in it may
// hold any letter, as a user's typed line does, whatever the ANSI code page.
void RunCommandLine(const Words& words) {
    std::wstring command_line = Wide(words.From(1));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi)) {
        std::printf("not started %lu\n", GetLastError());
        return;
    }
    DWORD code = 0;
    if (WaitAnswering(pi.hProcess, 120000) && GetExitCodeProcess(pi.hProcess, &code))
        std::printf("%lu\n", code);
    else
        std::printf("still running\n");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// The long form of an ASCII path (a short one, say), in UTF-8: its
// characters may lie outside the ANSI code page.
void PrintLongPath(const Words& words) {
    wchar_t wide[MAX_PATH], long_path[MAX_PATH];
    char utf8[4 * MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, words.From(1).c_str(), -1, wide, MAX_PATH);
    const DWORD length = GetLongPathNameW(wide, long_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH ||
        !WideCharToMultiByte(CP_UTF8, 0, long_path, -1, utf8, sizeof utf8, nullptr, nullptr)) {
        std::printf("not found %lu\n", GetLastError());
        return;
    }
    std::printf("%s\n", utf8);
}

// Milliseconds on the performance counter since `start`: one clock for the
// start and the sight, finer than the tick count's steps.
double MsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

// A program's full path and its folder, for its working folder, from a
// path in UTF-8, relative to the probe's own working folder or full: the
// checkout's folders may hold any letter. False if it names no file's place.
bool FullPathOf(const std::string& utf8, std::wstring& full, std::wstring& folder) {
    wchar_t wide[MAX_PATH], resolved[MAX_PATH];
    wchar_t* name = nullptr;
    if (!MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide, MAX_PATH))
        return false;
    const DWORD length = GetFullPathNameW(wide, MAX_PATH, resolved, &name);
    if (length == 0 || length >= MAX_PATH || !name)
        return false;
    full.assign(resolved);
    folder.assign(resolved, name);
    return true;
}

// Starts a program and times it to its first caption. The program is held
// for exit-code and left running: its caller closes it. It gets no
// standard streams: under Wine its Unix side would otherwise inherit the
// probe's output, and whoever reads the probe's answers to their end would
// wait for the program to end too.
void StartToCaption(const Words& words) {
    const DWORD ms = words.Number(1);
    const std::string prefix = words.From(3);
    std::wstring exe, folder;
    if (!FullPathOf(words.Text(2), exe, folder)) {
        std::printf("not started %lu\n", GetLastError());
        return;
    }
    std::wstring command_line = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;  // and none given
    PROCESS_INFORMATION pi{};
    timeBeginPeriod(1);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    if (CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                       folder.c_str(), &si, &pi)) {
        CloseHandle(pi.hThread);
        held_processes.emplace_back(pi.dwProcessId, pi.hProcess);
        const bool seen = SeenWithin(
            ms, [&] { return !WindowsOf(pi.dwProcessId, nullptr, prefix.c_str()).empty(); });
        const double elapsed = MsSince(start);
        if (seen)
            std::printf("%.1f\t%lu\n", elapsed, pi.dwProcessId);
        else
            std::printf("not seen %lu\n", pi.dwProcessId);
    } else {
        std::printf("not started %lu\n", GetLastError());
    }
    timeEndPeriod(1);
}

bool quit_asked = false;

void Quit(const Words&) {
    quit_asked = true;
}

void PrintUsage(const Words&);

struct Command {
    const char* name;
    void (*handler)(const Words&);
    const char* arguments;
    const char* answer;
    int seconds;     // how long the harness waits for the answer,
    int word;        // and longer by the number in this word (0: none)
    int per_second;  // divided by this
};

// Only a command with a row can run, and a handler without one fails the
// build as an unused function.
const Command kCommands[] = {
#define PROBE_COMMAND(name, handler, arguments, answer, seconds, word, per_second) \
    {name, handler, arguments, answer, seconds, word, per_second},
#include "winprobe_commands.h"
#undef PROBE_COMMAND
};

// The i-th word (from 1) of a command's synopsis, whose words a space parts.
std::string SynopsisWord(const char* arguments, int i) {
    std::string synopsis = arguments;
    size_t start = 0;
    for (int j = 1; j < i; ++j)
        start = synopsis.find(' ', start) + 1;
    return synopsis.substr(start, synopsis.find(' ', start) - start);
}

// A command's deadline as the harness reckons it: "30 s + MS/1000 s".
std::string DeadlineOf(const Command& command) {
    std::string deadline = std::to_string(command.seconds) + " s";
    if (command.word)
        deadline += " + " + SynopsisWord(command.arguments, command.word) + "/" +
                    std::to_string(command.per_second) + " s";
    return deadline;
}

// One line a command: its synopsis, its answer and its deadline.
void PrintUsage(const Words&) {
    for (const Command& command : kCommands)
        std::printf("%s%s%s\t%s\t%s\n", command.name, *command.arguments ? " " : "",
                    command.arguments, command.answer, DeadlineOf(command).c_str());
}

const Command* CommandNamed(const std::string& name) {
    for (const Command& command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

// Runs one command; false once asked to quit.
bool Run(const std::vector<std::string>& words) {
    if (words.empty())
        return true;
    if (const Command* command = CommandNamed(words[0])) {
        command->handler(Words(words));
    } else {
        std::printf("unknown command %s\n", words[0].c_str());
        PrintUsage(Words(words));
    }
    if (quit_asked)
        return false;
    std::printf(".\n");
    std::fflush(stdout);
    return true;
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
