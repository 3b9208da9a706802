#pragma once

#include <QString>

// The password of an encrypted backup, from somewhere other than the command line (where every
// user of the machine could read it in the process list).
//
// With fromStandardInput, the first line of standard input without its line ending. Otherwise asks
// "Password: " with echo off on the terminal, and restores the terminal's settings on every path:
// on standard input when it is a terminal, else on the process's terminal (/dev/tty), if any, so
// that standard input and output can be in use by a pipe. An interrupt (Ctrl-C) at the prompt ends
// the prompt with its signal number in interruptedBy, so that the caller can clean up and then end
// by that signal.
//
// A line that holds a NUL byte is refused rather than cut at the NUL (a password cannot hold one,
// and a shorter one than was given must not open the archive): the result is then a null string
// and, when refusal is given, it receives the error line to print (without its line end), such as
// "Error: the password on standard input holds a NUL byte". refusal is cleared otherwise.
// With again, the terminal's prompt is preceded by "Wrong password, try again.".
// @return a null string when neither gives a password.
QString readPassword(bool fromStandardInput, int *interruptedBy, QString *refusal = nullptr,
                     bool again = false);

// Ends the process by the signal that interrupted the prompt, as if it had not been caught.
[[noreturn]] void endBySignal(int signalNumber);
