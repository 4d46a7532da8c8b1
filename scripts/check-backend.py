#!/usr/bin/env python3
"""The back end's layout rules, checked on the sources (see docs/architecture.md):

- OS calls and OS headers only in backend/src/platform/;
- includes point downwards: platform/ includes no folder of ours, lib/ only lib/ and platform/,
  nothing outside app/ includes app/, and GTK/WebKit only in shell/ (and the child views that the
  shell hosts);
- threads start only through platform/thread (`platform::Thread`, `SizedThread`) or a queue of the
  worker pool: no `std::thread`, `std::jthread` or `std::async` in backend/src outside platform/
  (the tests may start their own threads, to drive callers at once);
- no thread is detached (`.detach()`), in the sources or the tests;
- every event the sources send is a declared one (`app.emit(PtyExit{...})`, lib/event.hpp): the
  untyped form `emit_untyped(name, json)` only where the name is not ours to declare.

Runs its own cases first, so a check that stopped finding anything fails too.
Usage: check-backend.py [repo-root]     check-backend.py --self-test
"""
import os
import re
import sys
import tempfile

# Headers that only platform/ may include.
OS_HEADERS = re.compile(
    r"^(unistd|fcntl|spawn|signal|csignal|dirent|poll|pty|termios|pwd|grp|netdb|dlfcn|pthread|sched|utmp|"
    r"ifaddrs|sys/[\w/]+|netinet/[\w/]+|arpa/[\w/]+|linux/[\w/]+)\.?h?$"
)
# Calls that only platform/ may make. Written `::name(` or, for names nothing else uses, bare.
QUALIFIED_CALLS = (
    "open openat close read write pread pwrite stat lstat fstat fstatat access faccessat kill pipe pipe2 dup dup2 "
    "dup3 fcntl ioctl poll ppoll select socket bind listen accept accept4 connect setsockopt getsockopt chdir "
    "mkdir rmdir unlink unlinkat rename renameat fsync fdatasync ftruncate truncate chmod fchmod chown fchown "
    "readlink symlink link realpath opendir readdir closedir getpid getppid getuid geteuid setsid setpgid "
    "sigaction sigprocmask signal mkfifo mkstemp mkostemp eventfd inotify_init1 isatty"
).split()
BARE_CALLS = (
    "fork vfork execv execve execvp execvpe execl execlp posix_spawn posix_spawnp waitpid waitid wait4 "
    "pipe2 setenv unsetenv putenv clearenv pthread_sigmask pthread_kill pidfd_open close_range"
).split()
CALL_RE = re.compile(
    r"(?<![\w.>])::\s*(" + "|".join(QUALIFIED_CALLS) + r")\s*\("
    r"|(?<![\w.>:])(?:::\s*)?(" + "|".join(BARE_CALLS) + r")\s*\("
    r"|(?<![\w.>:])(environ)\b"
)
DETACH_RE = re.compile(r"\.\s*detach\s*\(\s*\)")
# A thread made by hand; `std::thread::hardware_concurrency()` and `std::thread::id` start none.
THREAD_RE = re.compile(r"(?<![\w:])std\s*::\s*(thread|jthread|async)\b(?!\s*::)")
UNTYPED_EMIT_RE = re.compile(r"\bemit_untyped\s*\(")
# Where an event may go out by a name and a JSON payload: the page's own events, which
# plugin:event|emit passes on, and the preview's gate, which holds declared events it encoded
# with encode_event before it sends them.
UNTYPED_EMITTERS = {"src/lib/app_handle.hpp", "src/shell/plugins/event.cpp", "src/preview/devtools/bridge.cpp"}
LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.M)
UI_HEADER = re.compile(r"^(gtk|gdk|gdk-pixbuf|webkit2|webkit|JavaScriptCore|jsc|libsoup)/")

AREAS_OF_OURS = None  # the folders of backend/src, found at run time
UI_AREAS = {"shell", "preview", "academy"}  # the shell and the child views it hosts

# What may stay until the work on it lands: (path under backend/, rule) -> why. Each entry names
# a file that still breaks a rule on purpose; remove it when the file is fixed.
ALLOWED = {}


def strip_code(text):
    """The text with comments and string and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i + 2)
            delim = text[i + 2 : k] if k >= 0 else ""
            end = text.find(")" + delim + '"', k)
            j = n if end < 0 else end + len(delim) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def check_file(rel, text, areas):
    """Findings as (rule, line, message) for one file; rel is the path under backend/."""
    found = []
    parts = rel.split("/")
    in_src = parts[0] == "src"
    area = parts[1] if in_src and len(parts) > 2 else None
    code = strip_code(text)
    if in_src and area != "platform":
        for m in SYSTEM_INCLUDE.finditer(code):
            if OS_HEADERS.match(m.group(1)):
                found.append(("os", line_of(code, m.start()), f"OS header <{m.group(1)}> outside platform/"))
        for m in CALL_RE.finditer(code):
            name = m.group(1) or m.group(2) or m.group(3)
            found.append(("os", line_of(code, m.start()), f"OS call {name} outside platform/"))
        for m in THREAD_RE.finditer(code):
            found.append(
                ("thread", line_of(code, m.start()), f"std::{m.group(1)} outside platform/; use platform/thread or a queue")
            )
    if in_src:
        for m in LOCAL_INCLUDE.finditer(text):
            target = m.group(1).split("/")[0]
            if target not in areas:
                continue
            where = line_of(text, m.start())
            if area == "platform" and target != "platform":
                found.append(("include", where, f'platform/ includes "{m.group(1)}"'))
            elif area == "lib" and target not in ("lib", "platform"):
                found.append(("include", where, f'lib/ includes "{m.group(1)}"'))
            elif target == "app" and area != "app":
                found.append(("include", where, f'{area}/ includes "{m.group(1)}"'))
        if area not in UI_AREAS and area != "app":
            for m in SYSTEM_INCLUDE.finditer(code):
                if UI_HEADER.match(m.group(1)):
                    found.append(("include", line_of(code, m.start()), f"{area}/ includes <{m.group(1)}>"))
    for m in DETACH_RE.finditer(code):
        found.append(("detach", line_of(code, m.start()), "a thread is detached; join it instead"))
    if in_src and rel not in UNTYPED_EMITTERS:
        for m in UNTYPED_EMIT_RE.finditer(code):
            found.append(("event", line_of(code, m.start()), "an event sent by name; declare it with MORIV_EVENT"))
    return found


def check_tree(backend, allowed):
    """Every finding under backend/src and backend/tests that the allow-list does not excuse."""
    areas = {d for d in os.listdir(os.path.join(backend, "src")) if os.path.isdir(os.path.join(backend, "src", d))}
    problems, used = [], set()
    for top in ("src", "tests"):
        for dirpath, _, files in os.walk(os.path.join(backend, top)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".hpp", ".h", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, backend).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for rule, line, message in check_file(rel, text, areas):
                    if (rel, rule) in allowed:
                        used.add((rel, rule))
                        continue
                    problems.append(f"backend/{rel}:{line}: {message}")
    stale = sorted(set(allowed) - used)
    return problems, stale


def self_test():
    """A small tree with one case of each rule, and the same shapes in forms that are fine."""
    files = {
        "src/platform/posix/ok.cpp": '#include <unistd.h>\nint f() { return ::close(3) + ::getpid(); }\n',
        "src/platform/bad.hpp": '#include "lib/json.hpp"\n',
        "src/lib/bad.cpp": '#include "ssh/session.hpp"\n#include "platform/thread.hpp"\n',
        "src/ssh/bad.cpp": (
            "#include <sys/socket.h>\n"
            "#include <fcntl.h>\n"
            "void f() { int fd = ::socket(1, 2, 3); ::close(fd); }\n"
            "void g() { pid_t p = fork(); waitpid(p, nullptr, 0); }\n"
            "extern char** environ;\n"
            '#include "app/run.hpp"\n'
        ),
        "src/ssh/fine.cpp": (
            '// ::close(fd) and fork() in a comment, <unistd.h> too\n'
            'const char* s = "::kill(1, 9) .detach()";\n'
            "/* ::open(\"x\")\n .detach() */\n"
            "void f(Sftp& sftp, File& file) { sftp.read(); file.close(); session->write(); hub_->detach(); }\n"
            'auto raw = R"(::stat(p) fork())";\n'
            "#include <string>\n#include <glib.h>\n"
        ),
        "src/db/bad.cpp": "#include <gtk/gtk.h>\n",
        "src/shell/ok.cpp": '#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n#include "lib/json.hpp"\n',
        "src/preview/ok.cpp": "#include <gtk/gtk.h>\n",
        "src/app/ok.cpp": '#include "app/run.hpp"\n#include "shell/window.hpp"\n',
        "src/terminal/bad.cpp": "void f() { std::thread([] {}).detach(); t.detach(); }\n",
        "src/terminal/excused.cpp": "void f() { t.detach(); }\n",
        "src/git/threads.cpp": (
            "std::thread reader;\n"
            "auto head = std::async([] { return 1; });\n"
            "void f() { std :: jthread t([] {}); }\n"
        ),
        "src/git/no_threads.cpp": (
            "unsigned n = std::thread::hardware_concurrency();\n"
            "std::thread::id who = std::this_thread::get_id();\n"
            "platform::Thread reader(\"r\", [] {});\n"
            "// std::thread in a comment\n"
            'const char* s = "std::async";\n'
            "my::std::thread_pool p; xstd::thread q;\n"
        ),
        "src/platform/posix/runner.cpp": "std::thread t([] {});\nauto f = std::async([] {});\n",
        "tests/ssh/ok_test.cpp": (
            "#include <unistd.h>\nvoid f() { ::close(::socket(1, 2, 3)); fork(); }\n"
            "void g() { std::thread t([] {}); t.join(); auto a = std::async([] {}); }\n"
        ),
        "tests/ssh/bad_test.cpp": "void f() { std::thread([] {}).detach(); }\n",
        "src/chat/bad_event.cpp": (
            'void f(AppHandle& app) { app.emit(ChatDone{"claude"}); app.emit_untyped("chat-done", {}); }\n'
        ),
        "src/shell/plugins/event.cpp": 'void f(AppHandle& app) { app.emit_untyped(name, payload); }\n',
    }
    want = sorted(
        [
            'backend/src/platform/bad.hpp:1: platform/ includes "lib/json.hpp"',
            'backend/src/lib/bad.cpp:1: lib/ includes "ssh/session.hpp"',
            "backend/src/ssh/bad.cpp:1: OS header <sys/socket.h> outside platform/",
            "backend/src/ssh/bad.cpp:2: OS header <fcntl.h> outside platform/",
            "backend/src/ssh/bad.cpp:3: OS call socket outside platform/",
            "backend/src/ssh/bad.cpp:3: OS call close outside platform/",
            "backend/src/ssh/bad.cpp:4: OS call fork outside platform/",
            "backend/src/ssh/bad.cpp:4: OS call waitpid outside platform/",
            "backend/src/ssh/bad.cpp:5: OS call environ outside platform/",
            'backend/src/ssh/bad.cpp:6: ssh/ includes "app/run.hpp"',
            "backend/src/db/bad.cpp:1: db/ includes <gtk/gtk.h>",
            "backend/src/terminal/bad.cpp:1: std::thread outside platform/; use platform/thread or a queue",
            "backend/src/terminal/bad.cpp:1: a thread is detached; join it instead",
            "backend/src/terminal/bad.cpp:1: a thread is detached; join it instead",
            "backend/src/git/threads.cpp:1: std::thread outside platform/; use platform/thread or a queue",
            "backend/src/git/threads.cpp:2: std::async outside platform/; use platform/thread or a queue",
            "backend/src/git/threads.cpp:3: std::jthread outside platform/; use platform/thread or a queue",
            "backend/tests/ssh/bad_test.cpp:1: a thread is detached; join it instead",
            "backend/src/chat/bad_event.cpp:1: an event sent by name; declare it with MORIV_EVENT",
        ]
    )
    allowed = {("src/terminal/excused.cpp", "detach"): "case", ("src/gone.cpp", "os"): "stale case"}
    with tempfile.TemporaryDirectory() as tmp:
        for rel, text in files.items():
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        problems, stale = check_tree(tmp, allowed)
    ok = True
    if sorted(problems) != want:
        ok = False
        for p in sorted(set(want) - set(problems)):
            print(f"self-test: not found: {p}", file=sys.stderr)
        for p in sorted(set(problems) - set(want)):
            print(f"self-test: found wrongly: {p}", file=sys.stderr)
    if stale != [("src/gone.cpp", "os")]:
        ok = False
        print(f"self-test: stale allow-list entries: {stale}", file=sys.stderr)
    return ok


def main(argv):
    if not self_test():
        print("check-backend: the self-test failed", file=sys.stderr)
        return 1
    if argv[1:2] == ["--self-test"]:
        print("check-backend: self-test passed")
        return 0
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems, stale = check_tree(os.path.join(root, "backend"), ALLOWED)
    for p in problems:
        print(p, file=sys.stderr)
    for rel, rule in stale:
        # Not a failure: the file was fixed; the entry should go.
        print(f"check-backend: note: allow-list entry ({rel}, {rule}) no longer needed", file=sys.stderr)
    if problems:
        print(f"check-backend: {len(problems)} problem(s); the rules are in docs/architecture.md", file=sys.stderr)
        return 1
    print("check-backend: OS calls, include directions, threads and events as the layout wants")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
