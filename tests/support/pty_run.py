#!/usr/bin/env python3
"""Runs a program with a pseudo-terminal as its standard input and standard error (its controlling
terminal, as in an interactive shell) and a pipe as its standard output, answers its password
prompt, and prints what happened as one JSON object:

  prompted          the prompt appeared on the terminal
  prompts           how many times it appeared
  echoOffAtPrompt   the terminal's ECHO flag was off when the prompt had appeared (each time)
  echoOffWhenSent   ECHO was off when the answer was typed (waited for up to 2 seconds; each time)
  echoRestored      ECHO was on again once the program had ended
  exitCode          the exit status, or null when a signal ended the program
  signal            the signal that ended it, or null
  timedOut          the program was killed after the timeout
  terminal, stdout  what the program wrote there, one code point per byte (Latin-1)

With --stdin FILE, standard input is that file instead; the pseudo-terminal stays the controlling
terminal and standard error. With --stdout-on-terminal, standard output is the pseudo-terminal too,
as in an interactive shell; everything is then in "terminal". With --columns N the terminal is N
columns wide (else the pseudo-terminal's default, which tells no width).

Usage: pty_run.py [--prompt TEXT] [--send TEXT] [--timeout SECONDS] [--stdin FILE]
                  [--stdout-on-terminal] [--columns N] -- PROGRAM [ARGUMENT...]
--send is typed as it is (a newline, or a control character such as ^C or ^D, included). Given
more than once, each answers the next appearance of the prompt, in order; a prompt past the last
answer gets none.
"""

import argparse
import fcntl
import json
import os
import pty
import select
import signal
import struct
import sys
import termios
import time


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prompt", default="Password: ")
    parser.add_argument("--send", action="append")
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--stdin", default=None)
    parser.add_argument("--stdout-on-terminal", action="store_true")
    parser.add_argument("--columns", type=int, default=0)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no program given")

    master, slave = pty.openpty()
    if options.columns > 0:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, options.columns, 0, 0))
    out_read, out_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            os.close(out_read)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            if options.stdin is None:
                os.dup2(slave, 0)
            else:
                os.dup2(os.open(options.stdin, os.O_RDONLY), 0)
            os.dup2(slave if options.stdout_on_terminal else out_write, 1)
            os.dup2(slave, 2)
            os.close(slave)
            os.close(out_write)
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    os.close(out_write)
    # The slave stays open here too, so that its settings can be read after the program ended.

    prompt = options.prompt.encode()
    terminal = b""
    stdout = b""
    answers = options.send if options.send is not None else [""]
    answered = 0
    result = {"prompted": False, "prompts": 0, "echoOffAtPrompt": None, "echoOffWhenSent": None}
    deadline = time.monotonic() + options.timeout
    status = None
    open_fds = [master, out_read]

    def collect(wait):
        nonlocal terminal, stdout
        readable, _, _ = select.select(open_fds, [], [], wait)
        for fd in readable:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                open_fds.remove(fd)
            elif fd == master:
                terminal += data
            else:
                stdout += data

    while status is None and time.monotonic() < deadline:
        collect(0.02)
        result["prompts"] = terminal.count(prompt)
        if answered < min(result["prompts"], len(answers)):
            result["prompted"] = True
            off = not echo_on(slave)
            result["echoOffAtPrompt"] = off and result["echoOffAtPrompt"] is not False
            # Typed too early, the answer would be echoed, or flushed by the program's own
            # change of the settings: give echo a moment to go off.
            settled = min(deadline, time.monotonic() + 2.0)
            while echo_on(slave) and time.monotonic() < settled:
                time.sleep(0.005)
            off = not echo_on(slave)
            result["echoOffWhenSent"] = off and result["echoOffWhenSent"] is not False
            os.write(master, answers[answered].encode())
            answered += 1
        waited, raw = os.waitpid(pid, os.WNOHANG)
        if waited == pid:
            status = raw

    result["timedOut"] = status is None
    if status is None:
        os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
    while out_read in open_fds:
        collect(1.0)
    while True:  # whatever is left on the terminal, without waiting for more
        readable, _, _ = select.select([master], [], [], 0.05)
        if not readable:
            break
        data = os.read(master, 65536)
        if not data:
            break
        terminal += data

    result["prompts"] = terminal.count(prompt)
    result["echoRestored"] = echo_on(slave)
    result["exitCode"] = os.WEXITSTATUS(status) if os.WIFEXITED(status) else None
    result["signal"] = os.WTERMSIG(status) if os.WIFSIGNALED(status) else None
    result["terminal"] = terminal.decode("latin-1")
    result["stdout"] = stdout.decode("latin-1")
    json.dump(result, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
