"""Windows' own numbers of the messages, commands and keys that the tests,
the benchmarks and make run send to a program, and Windows' own window
classes that the probe finds windows by."""

# The class of every dialog box: a message box's, and a dialog template's.
DIALOG_CLASS = "#32770"

IDOK = 1  # a box's OK button
WM_CLOSE = 0x10
WM_KEYDOWN = 0x100
WM_COMMAND = 0x111
WM_SYSCOMMAND = 0x112
WM_TIMER = 0x113
WM_SYSKEYDOWN = 0x104
VK_F4 = 0x73
BM_CLICK = 0xF5
WM_EXITMENULOOP = 0x212
WM_EXITSIZEMOVE = 0x232
SC_MOVE = 0xF010
SC_KEYMENU = 0xF100
SC_CLOSE = 0xF060
SC_RESTORE = 0xF120
VK_RETURN = 0x0D
VK_ESCAPE = 0x1B
