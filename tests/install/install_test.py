#!/usr/bin/env python3
"""The install step as an administrator runs it, into a temporary prefix:

    install_test.py CMAKE BUILD OBJDUMP ADDR2LINE EXPORTCHECK PROBE CONTROL CLIENT OUT

- the prefix holds exactly the files listed below;
- no installed library has a debug section and each is under 4 MB, yet an
  address in it reads as its function through the debug link to the file
  beside it;
- every installed library exports what the lists of the built ones say
  (exportcheck under Wine);
- a C client linked with the import libraries runs against the installed
  libraries;
- each installed library is loaded and freed 300 times (unload_probe, Api.dll
  starting on an installation written with the records kit) and the process
  heaps keep less than 1 KB a cycle, while the probe sees the C++ runtime's
  pool that a library linked the same way keeps when it gives nothing back.
"""
import os
import shutil
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from records import domain_entry, scramble, settings_record, write  # noqa: E402
from wine_com import SOURCE, run, win, wine_env  # noqa: E402

LIBRARIES = {"Api.dll": "tests/api/exports.txt", "VelmoraCOM.dll": "tests/sender/com/exports.txt",
             "Pellacor.dll": "tests/installer/pellacor_exports.txt",
             "Tavisheen.dll": "tests/installer/tavisheen_exports.txt", "DB.dll": "tests/backend/exports.txt"}
FILES = {"bin/" + name + suffix for name in LIBRARIES for suffix in ("", ".debug")} | {
    "include/Api.h", "include/Pellacor.h", "include/Tavisheen.h", "include/TolumCOM.idl",
    "include/VelmoraCOM.idl", "include/APIConst.inc", "lib/Api.lib", "lib/Pellacor.lib", "lib/Tavisheen.lib",
    "lib/TolumCOM.tlb", "lib/VelmoraCOM.tlb", "examples/walkthrough.vbs"}
CYCLES, BOUND = 300, 1024

failures = []


def check(condition, message):
    print(("ok   " if condition else "FAIL ") + message)
    if not condition:
        failures.append(message)


def sections(objdump, path):
    out = subprocess.run([objdump, "-h", path], capture_output=True, text=True, check=True).stdout
    return {m.group(1) for m in re.finditer(r"^\s*\d+\s+(\S+)", out, re.M)}


def export_address(objdump, path, name):
    """The address the library's export `name` has at its preferred base."""
    out = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", out, re.M).group(1), 16)
    table = re.findall(r"\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-fA-F]+) Export RVA", out)
    rvas = {int(i): int(rva, 16) for i, rva in table}
    index = re.search(r"^\s*\[\s*(\d+)\] %s$" % re.escape(name), out, re.M)
    return base + rvas[int(index.group(1))] if index else None


def main():
    cmake, build, objdump, addr2line, exportcheck, probe, control, client, out = sys.argv[1:10]
    shutil.rmtree(out, ignore_errors=True)
    prefix, host = os.path.join(out, "prefix"), os.path.join(out, "host")
    installed = subprocess.run([cmake, "--install", build, "--prefix", prefix], capture_output=True, text=True)
    check(installed.returncode == 0, "cmake --install " + installed.stderr.strip())
    found = {os.path.relpath(os.path.join(d, f), prefix).replace(os.sep, "/")
             for d, _, files in os.walk(prefix) for f in files}
    check(found == FILES, "installed files: missing %s, extra %s" % (sorted(FILES - found), sorted(found - FILES)))

    env = wine_env(probe)
    for name, exports in LIBRARIES.items():
        dll = os.path.join(prefix, "bin", name)
        if not os.path.exists(dll):
            continue
        names = sections(objdump, dll)
        debug = sorted(s for s in names if s.startswith((".debug", ".zdebug")))
        check(not debug, "%s has no debug sections %s" % (name, debug))
        size = os.path.getsize(dll)
        check(size < 4 << 20, "%s is %d bytes" % (name, size))
        # A crash address in the stripped library reads as its function
        # through the debug link (the library itself has no symbols left).
        first = next(line.split()[0] for line in open(os.path.join(SOURCE, exports)) if line[0].isalpha()
                     and not line.startswith("import "))
        address = export_address(objdump, dll, first)
        where = subprocess.run([addr2line, "-f", "-e", dll, "%x" % (address or 0)], capture_output=True,
                               text=True).stdout.split("\n")[0]
        check(where.split("@")[0] == first, "%s: the address of %s reads as %r" % (name, first, where))
        code, text = run(env, exportcheck, win(dll), win(os.path.join(SOURCE, exports)))
        check(code == 0, "%s exports what the built library does: %s" % (name, text.strip().splitlines()[-1:]))

    # The C client beside the installed libraries (the folder is searched first).
    bin_client = os.path.join(prefix, "bin", "import_client.exe")
    shutil.copy(client, bin_client)
    code, text = run(env, bin_client)
    os.remove(bin_client)
    check(code == 0 and "import client: ok" in text, text.strip())

    # Api.dll starts on the folder of its host program: an installation with
    # one domain; the anti-spam rules are on by default.
    write(os.path.join(host, "config", "settings.cfg"), scramble(bytes(settings_record(domains=1))))
    write(os.path.join(host, "config", "domains.cfg"), domain_entry("unload.test"))
    write(os.path.join(host, "Spam", "Rules", "local.cf"), b"body UNLOAD_A /unload/i\r\nscore UNLOAD_A 2\r\n")
    for program in (probe, control):
        shutil.copy(program, host)
    # One process for each library: a load that starts the statically linked
    # threads runtime for its thread (every 32-bit library; Api.dll and
    # VelmoraCOM.dll in both builds) takes a TLS index that the runtime never
    # gives back, and a process has about a thousand.
    for name in LIBRARIES:
        code, text = run(env, win(os.path.join(host, os.path.basename(probe))), str(CYCLES), str(BOUND),
                         win(os.path.join(host, os.path.basename(control))), win(os.path.join(prefix, "bin", name)))
        print(text.rstrip())
        check(code == 0 and "2 passed, 0 failed" in text, "loads and unloads of %s leave nothing" % name)

    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
