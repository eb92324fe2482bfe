#pragma once
// The console program's standard streams: wide text out, and the line a question reads back.
//
// Linux writes UTF-8 bytes. Windows writes to a console window with WriteConsoleW, so that
// every character shows whatever the console's code page, and UTF-8 bytes to a file or pipe.

#include <string>
#include <string_view>

namespace velbrook {

enum class OutputStream { Out, Err };

// Writes all of `text`; false when the stream did not take it all (a closed pipe, a full disk).
[[nodiscard]] bool WriteText(OutputStream stream, std::wstring_view text);

// A closed standard output or error (| head) must not end the program: writing to it fails
// instead.
void KeepRunningWhenOutputCloses();

// Whether standard input, or standard error, is a terminal (on Windows, a console window).
[[nodiscard]] bool InputIsTerminal();
[[nodiscard]] bool ErrorIsTerminal();

// Written to standard error on a terminal: takes the cursor to the start of its line and
// clears the line.
[[nodiscard]] std::wstring ClearLineText();

// One line typed on the terminal, without its line end; what came before the end of the
// input, or nothing, when no full line could be read.
[[nodiscard]] std::wstring ReadTerminalLine();

}  // namespace velbrook
