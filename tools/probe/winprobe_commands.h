// winprobe's commands, one row each. The probe dispatches and lists its
// commands from here, and the harness (probe_commands.py) reads from here how
// long to wait for each answer, so that a command, its usage and its deadline
// cannot drift apart.
//
//   PROBE_COMMAND(name, handler, arguments, answer, seconds, word, per_second)
//
// `handler` is the probe's function that runs the command. The harness waits
// `seconds` for the answer; when `word` is not 0 it waits longer by the
// number in that word of the command (word 0 is the name) divided by
// `per_second`: 1000 for a command that takes milliseconds.
//
// The Python side reads these rows with a regular expression: keep the
// texts plain string literals (no double quotes or backslashes inside) and
// the numbers plain decimals. The formatter leaves the rows as they are:
// each keeps its three numbers together on its last line.

// clang-format off
PROBE_COMMAND("windows", ListWindows, "",
              "hwnd pid visible enabled iconic owner class title, one line a top-level window",
              30, 0, 1)
PROBE_COMMAND("children", ListChildren, "HWND", "hwnd id style class text, one line a child",
              30, 0, 1)
PROBE_COMMAND("items", ListItems, "HWND",
              "the texts of a list view's items (of any program's), one a line", 30, 0, 1)
PROBE_COMMAND("text", PrintText, "HWND", "the window's text", 30, 0, 1)
PROBE_COMMAND("rect", PrintRect, "HWND", "left top right bottom of the window, on the screen",
              30, 0, 1)
PROBE_COMMAND("focus", PrintFocus, "HWND",
              "the window with the keyboard focus in HWND's thread", 30, 0, 1)
PROBE_COMMAND("modal", PrintModal, "HWND",
              "whether HWND's thread tracks a menu and whether it moves or sizes a window: "
              "0 or 1 each",
              30, 0, 1)
PROBE_COMMAND("post", Post, "HWND MSG WPARAM LPARAM",
              "1 if the message was posted, else 0; numbers in C notation (0x.. allowed)",
              30, 0, 1)
PROBE_COMMAND("proc-address", PrintProcAddress, "DLL NAME",
              "where a system DLL's function lies (the same in every process of the prefix)",
              30, 0, 1)
PROBE_COMMAND("now", PrintNow, "", "tick count and local and universal time", 30, 0, 1)
PROBE_COMMAND("sample", SampleCaption, "HWND MS",
              "caption changes seen over MS ms, polled every millisecond: tick-count caption",
              30, 2, 1000)
PROBE_COMMAND("lag", CaptionLag, "HWND MS",
              "for each change of a time caption (ending in HH:MM:SS) seen over MS ms, how many "
              "ms after the true start of that second on the local clock it was seen",
              30, 2, 1000)
PROBE_COMMAND("await-text", AwaitText, "HWND MS TEXT",
              "the window's text once it is other than TEXT, polled every millisecond for up to "
              "MS ms; nothing once the window has gone",
              30, 2, 1000)
PROBE_COMMAND("await-window", AwaitWindow, "MS CLASS [TITLE]",
              "the top-level windows of the class (whose text begins with TITLE, when given), as "
              "windows lists them, once there is one, polled every millisecond for up to MS ms",
              30, 1, 1000)
PROBE_COMMAND("close-clock", CloseClock, "PID MS",
              "asks the clock of that process to close, as its Exit command does (a copy that "
              "refused: its box, as its OK button does), and says its exit code as exit-code "
              "does",
              30, 2, 1000)
PROBE_COMMAND("storm", Storm, "N SEED HWND...",
              "posts N random WM_TIMER and WM_COMMAND messages to the windows: any identifier, "
              "high words included, but never the exact Exit or About command, waiting whenever "
              "a queue is full; says how many the queues took",
              30, 1, 100)
PROBE_COMMAND("hold-window", HoldWindow, "TITLE",
              "creates a never-shown window of another class with that title, kept until "
              "drop-window: its hwnd",
              30, 0, 1)
PROBE_COMMAND("drop-window", DropWindow, "", "destroys the held window", 30, 0, 1)
PROBE_COMMAND("raise-window", RaiseWindow, "", "shows the held window on top of the others",
              30, 0, 1)
PROBE_COMMAND("hold-mutex", HoldMutex, "NAME",
              "creates the named mutex and keeps it until drop-mutex: 1, or 0 if it existed "
              "already",
              30, 0, 1)
PROBE_COMMAND("drop-mutex", DropMutex, "", "lets go of the held mutex", 30, 0, 1)
PROBE_COMMAND("hold-file", HoldFile, "PATH...",
              "opens the file (the words joined by single spaces) with no sharing and keeps it "
              "open until drop-file: 1, or not opened and the error",
              30, 0, 1)
PROBE_COMMAND("drop-file", DropFile, "", "closes the held file", 30, 0, 1)
PROBE_COMMAND("handles", PrintHandleCount, "PID", "how many handles the process holds", 30, 0, 1)
PROBE_COMMAND("threads", PrintThreadCount, "PID", "how many threads the process runs", 30, 0, 1)
PROBE_COMMAND("hold-process", HoldProcessCommand, "PID",
              "keeps the process open, so that its exit code can be read once it has ended: "
              "1 or 0",
              30, 0, 1)
PROBE_COMMAND("exit-code", ExitCode, "PID MS",
              "waits up to MS ms for a held process to end: its exit code, or still running "
              "(not held for a process not held)",
              30, 2, 1000)
PROBE_COMMAND("run", RunCommandLine, "COMMAND LINE...",
              "runs the words (in UTF-8), joined by single spaces, as one command line the way "
              "the shell runs a command (quotes and all), and waits up to two minutes: its exit code, "
              "still running, or not started and the error",
              130, 0, 1)
PROBE_COMMAND("long-path", PrintLongPath, "PATH...",
              "the long form of an ASCII path (the words joined by single spaces), in UTF-8",
              30, 0, 1)
PROBE_COMMAND("start-to-caption", StartToCaption, "MS EXE_PATH PATTERN...",
              "starts the program (a path without spaces, in UTF-8, full or from the probe's "
              "working folder) in its own folder and polls its top-level windows every "
              "millisecond, up to MS ms, for a text starting with the pattern (the words joined "
              "by single spaces): ms from just before the start to the first sight, and the "
              "pid; or not seen PID (or not started and the error). The program is held, as "
              "hold-process holds it, and left running",
              30, 1, 1000)
PROBE_COMMAND("help", PrintUsage, "", "these lines: command, answer, deadline", 30, 0, 1)
PROBE_COMMAND("quit", Quit, "", "ends the probe, without an answer", 30, 0, 1)
// clang-format on
