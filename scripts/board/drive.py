#!/usr/bin/python3
"""drive.py: the board's steps, against the arm64 machine that scripts/board/vm started.
The kiosk check's driver (../shared/kiosk-vm/drive.py, or KIOSK_VM_CHECK) gives the means
(its agent in the machine, QEMU's screendumps, keys and clicks) and the kiosk's own steps
a0-h; this adds what the board must show besides:

  install  the arm64 package installed by apt from the .deb brought in, as an operator does
  a0-h     the kiosk check's steps: enable, timed first picture, pictures replaced, Escape,
           a click, stop, a crash, a broken picture
  seccomp  the decoding child's system-call filter on an arm64 kernel: the filter's own
           tests, and the installed check's decode of every fixture against this
           machine's verdicts: no SIGSYS
  memory   the kiosk's peak with three 12-megapixel photos and with three 48-megapixel
           ones, the machine's least available memory meanwhile, no OOM kill; and one
           48-megapixel load fitted to 4096 and to 2048 pixels a side

One PASS/FAIL line a step; screendumps, journals and outputs in $BOARD_VM_DIR/out/.
"""
import os
import re
import sys
import time

WORK = os.environ.setdefault("BOARD_VM_DIR", "/tmp/board-vm")
os.environ["KIOSK_VM_DIR"] = WORK  # where the kiosk check's driver finds run/, img/, out/
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("KIOSK_VM_CHECK", os.path.join(HERE, "../../../shared/kiosk-vm")))
import drive as kiosk  # noqa: E402
from drive import Agent, QMP, Screen, fmt, log, save, thumb, verdict, write  # noqa: E402
from PIL import Image  # noqa: E402

PICTURES = f"{WORK}/pictures"  # this machine's copy of what the board has in /root/board
UNIT = kiosk.UNIT
CGROUP = f"/sys/fs/cgroup/system.slice/{UNIT}.service"


def connect():
    return Agent(f"{kiosk.RUN}/agent.sock"), QMP(f"{kiosk.RUN}/qmp.sock")


def hang_up(agent):
    """Ends the agent's connection: the machine's port and QEMU's socket take one at a time.
    The agent in the machine opens its port again some 0.3 s after the end, and what is
    sent before that is lost: the next connection waits for it."""
    agent.f.close()
    agent.s.close()
    time.sleep(3)


def install(agent):
    t = time.monotonic()
    status, out = agent.run("systemctl is-system-running --wait; systemctl --failed --no-legend", timeout=3600)
    log(f"boot: the agent answered after {time.monotonic() - t:.0f} s; system {out.splitlines()[0] if out else '?'}")
    log("board: " + agent.out("uname -m; dpkg --print-architecture; nproc; grep MemTotal /proc/meminfo; "
                              "cat /sys/class/drm/card0/device/uevent | grep DRIVER").replace("\n", "; "))
    t = time.monotonic()
    status, out = agent.run("cd /root && apt-get install -y -q /root/vitrine_*_arm64.deb 2>&1", timeout=1800)
    took = time.monotonic() - t
    write("install.txt", out)
    state = agent.out("dpkg-query -W -f='${Package} ${Version} ${Architecture} ${Status}\\n' vitrine")
    verdict("install", status == 0 and "install ok installed" in state and " arm64 " in state,
            f"apt-get install /root/vitrine_*_arm64.deb with no network: status {status} in {took:.0f} s; {state}; "
            f"{kiosk.OUT}/install.txt")


def check_lines(text):
    """The check's verdicts, 'FOLDER/NAME' -> its line, from lines '== FOLDER' and 'NAME: ...'."""
    verdicts, folder = {}, None
    for line in text.splitlines():
        if line.startswith("== "):
            folder = line[3:].strip()
        elif folder and re.match(r"vistal\d\.jpg: ", line):
            name, _, rest = line.partition(": ")
            verdicts[f"{folder}/{name}"] = rest
    return verdicts


def seccomp(agent):
    # The filter's own tests, cross-built for arm64: the calls outside the allow-list kill
    # the child, the child reads and sends, every fixture decodes confined as in the program.
    tests = ("*/OutsideTheAllowList.*:*/OpeningToWrite.*:Confinement.LetsTheChildReadFilesAndSendPixels:"
             "Confinement.EveryFixtureDecodesTheSameConfinedAsInTheProgram:"
             "ChildPool.TheWaitingChildIsConfinedBeforeItIsHandedAnyWork:ChildStart.TheLimitsAreInForceBeforeTheWorkIsRead")
    t = time.monotonic()
    status, out = agent.run(f"cd /src/build-arm64/tests && ./confinement_test --gtest_filter='{tests}' 2>&1", timeout=3600)
    took = time.monotonic() - t
    write("seccomp-confinement-test.txt", out)
    passed = re.search(r"\[  PASSED  \] (\d+) test", out)
    failed = re.findall(r"\[  FAILED  \] (\S+)", out)
    log(f"seccomp: confinement_test on arm64: status {status}, {passed[1] if passed else 0} passed, "
        f"{len(set(failed))} failed {sorted(set(failed))} in {took:.0f} s")
    status2, out2 = agent.run("cd /src/build-arm64/tests && ./header_reader_test "
                              "--gtest_filter='*LeaveToTheDecoder*:*AgreesWithTheDecodedBitmap*:*RefusesWhatTheDecoderWouldRefuse*' 2>&1",
                              timeout=3600)
    write("seccomp-header-reader-test.txt", out2)
    passed2 = re.search(r"\[  PASSED  \] (\d+) test", out2)
    log(f"seccomp: the header readers against the confined decoder on arm64: status {status2}, "
        f"{passed2[1] if passed2 else 0} passed")

    # The installed check on every fixture, three to a folder, and this machine's verdicts on
    # the same folders: the same pictures show, none ends in SIGSYS, and the kernel logs no
    # filter's kill while it runs.
    since = float(agent.out("date +%s.%N"))
    t = time.monotonic()
    status3, out3 = agent.run("cd /root/board/formats && for d in [0-9]*; do echo \"== $d\"; vitrine-check \"$PWD/$d\"; done 2>&1",
                              timeout=3600)
    took3 = time.monotonic() - t
    write("seccomp-check-arm64.txt", out3)
    kills = agent.out(f"journalctl -k --no-pager -o cat --since=@{since:.6f} | grep -c 'type=1326' || true")
    # A show's place left empty in the last folder is no fixture.
    with open(f"{PICTURES}/formats/names.txt") as f:
        names = dict(line.rstrip("\n").split(" ", 1) for line in f)
    board = {k: v for k, v in check_lines(out3).items() if k in names}
    with open(f"{PICTURES}/formats/verdicts-amd64.txt") as f:
        here = {k: v for k, v in check_lines(f.read()).items() if k in names}
    shows = lambda v: v.endswith(": shows")  # noqa: E731
    differ = sorted(k for k in here if k not in board or shows(here[k]) != shows(board[k]))
    sigsys = sorted(k for k, v in board.items() if "SIGSYS" in v)
    for k in differ:
        log(f"seccomp:   {names.get(k, k)}: amd64 '{here[k]}' | arm64 '{board.get(k, 'no line')}'")
    formats = sorted({m[1] for m in (re.match(r"found, regular file, (.+?) \d+x\d+", v) for v in board.values()) if m})
    verdict("seccomp", status == 0 and status2 == 0 and not failed and not differ and not sigsys and kills == "0"
            and len(board) == len(here) > 0,
            f"confinement_test {passed[1] if passed else 0} passed, {len(set(failed))} failed; header readers against "
            f"the confined decoder {passed2[1] if passed2 else 0} passed; vitrine-check on {len(board)} fixtures "
            f"({sum(map(shows, board.values()))} show) in {took3:.0f} s: {len(differ)} verdicts unlike amd64's, "
            f"{len(sigsys)} SIGSYS, {kills} kernel seccomp kills; formats named: {', '.join(formats)}; "
            f"{kiosk.OUT}/seccomp-*.txt")


def memory_of(agent, qmp, screen, label, folder):
    """Shows the three photos of FOLDER in the kiosk and reads the peaks once all three are on screen."""
    refs = {f"{label}-{n}": f"{PICTURES}/{folder}/vistal{n}.jpg" for n in (1, 2, 3)}
    screen.shot()
    # Another size's photos look the same in a thumbnail: only these are to be told apart.
    screen.refs = {k: v for k, v in screen.refs.items() if not re.fullmatch(r"\d+MP-\d", k)}
    for key, path in refs.items():
        with Image.open(path) as im:
            im.draft("RGB", (im.size[0] // 8, im.size[1] // 8))
            screen.refs[key] = thumb(im.convert("RGB").resize(screen.size, Image.BILINEAR))
    inv0 = agent.out(f"systemctl show -p InvocationID --value {UNIT}")
    # The three photos renamed in at once; the folder's watch restarts the kiosk on them.
    vt = float(agent.out(f"for n in 1 2 3; do cp /root/board/{folder}/vistal$n.jpg /var/lib/vitrine/.vistal$n.jpg.new; done; "
                         f"date +%s.%N; for n in 1 2 3; do mv -f /var/lib/vitrine/.vistal$n.jpg.new {kiosk.PICS}/vistal$n.jpg; done"))
    agent.sync()
    t0 = agent.to_host(vt)
    # Free memory sampled in the machine every half second while the photos load and show.
    agent.run("rm -f /run/board-free; (while :; do awk '/MemAvailable/ {print $2}' /proc/meminfo >>/run/board-free; "
              "sleep 0.5; done) >/dev/null 2>&1 & echo $! >/run/board-free.pid")
    while time.monotonic() - t0 < 200 * kiosk.SCALE:
        if agent.out(f"systemctl show -p InvocationID --value {UNIT}") not in ("", inv0):
            break
        time.sleep(1)
    shown = []
    _, t3, im, got, d = screen.wait_for(f"{label}-3", t0, 200)
    shown.append((got, t3))
    save(im, f"memory-{label}-3")
    for n in (2, 1):
        t = time.monotonic()
        qmp.click(int(screen.size[0] * 0.75), int(screen.size[1] * 0.5), screen.size)
        _, tn, im, got, d = screen.wait_for(f"{label}-{n}", t, 60)
        shown.append((got, tn))
        save(im, f"memory-{label}-{n}")
    figures = agent.out(
        "kill $(cat /run/board-free.pid); p=$(pgrep -x -u vitrine vitrine | head -1); "
        "echo viewer $(awk '/VmHWM/ {print $2}' /proc/$p/status); "
        f"echo unit $(($(cat {CGROUP}/memory.peak) / 1024)); "
        "echo least $(sort -n /run/board-free | head -1); echo total $(awk '/MemTotal/ {print $2}' /proc/meminfo); "
        f"echo oom $(journalctl -k --no-pager -o cat --since=@{vt:.6f} | grep -ci 'out of memory\\|oom-kill\\|invoked oom-killer')")
    # What the operator is told of each photo: the check's verdicts and the viewer's lines.
    told = agent.out(f"journalctl --no-pager -o cat --since=@{vt:.6f} -u {UNIT} | grep -E 'vistal[123]\\.jpg' | tail -6")
    write(f"memory-{label}-journal.txt", told)
    log(f"memory-{label}: the journal on the photos:\n  " + told.replace("\n", "\n  "))
    f = dict(line.split() for line in figures.splitlines() if len(line.split()) == 2)
    mib = lambda k: int(f.get(k, "0") or 0) // 1024  # noqa: E731
    all_shown = all(t is not None for _, t in shown)
    verdict(f"memory-{label}", all_shown and f.get("oom") == "0",
            f"three {label} photos, each on screen after " + ", ".join(f"{fmt(t)} ({g})" for g, t in shown)
            + f"; the viewer's peak {mib('viewer')} MiB, the kiosk's (cage, Xwayland, viewer, its children) {mib('unit')} MiB; "
            f"the machine's least available memory {mib('least')} of {mib('total')} MiB; {f.get('oom', '?')} OOM lines; "
            f"{kiosk.OUT}/memory-{label}-*.png")


def fitted(agent):
    """One 48-megapixel load fitted to a board's textures through ofTextureLimit (fit_load), its peak."""
    lines = []
    for side in (0, 4096, 2048):
        out = agent.out(
            f"systemd-run --quiet --scope --unit=board-fit-{side} -p MemoryAccounting=yes bash -c '"
            f"s=$(date +%s.%N); /src/build-arm64/bench/fit_load /root/board/photos48/vistal1.jpg {side}; r=$?; "
            f"echo status $r seconds $(awk -v s=$s -v e=$(date +%s.%N) \"BEGIN {{print e - s}}\") "
            f"peak $(($(cat /sys/fs/cgroup/system.slice/board-fit-{side}.scope/memory.peak) / 1048576))'", timeout=1800)
        lines.append(f"fit {side or 'whole'}: {out.replace(chr(10), ' ')}")
        log("memory: " + lines[-1])
    ok = all(" status 0 " in f" {ln} " for ln in lines)
    verdict("memory-fit", ok, "one 48-megapixel load (vitrine_runtime's ofLoadPicturePixels, each in a scope of its own, "
            "peak MiB of the scope): " + "; ".join(lines))


def main():
    os.makedirs(kiosk.OUT, exist_ok=True)
    agent = Agent(f"{kiosk.RUN}/agent.sock")
    install(agent)
    hang_up(agent)
    # The kiosk check's own steps; it reads the boot and the machine's speed itself.
    kiosk.main()
    time.sleep(3)  # the kiosk check's connection ended with it: see hang_up
    agent, qmp = connect()
    agent.sync()
    seccomp(agent)
    agent.run(f"systemctl reset-failed {UNIT}; systemctl start {UNIT}", timeout=600)
    screen = Screen(qmp)
    memory_of(agent, qmp, screen, "12MP", "photos12")
    memory_of(agent, qmp, screen, "48MP", "photos48")
    agent.run(f"systemctl stop {UNIT}", timeout=600)
    fitted(agent)
    write("journal-board.txt", agent.out("journalctl --no-pager -b -o short-precise"))
    log("board summary:")
    for line in kiosk.results:
        log("  " + line)
    return 0 if kiosk.results and all(" PASS " in line for line in kiosk.results) else 1


if __name__ == "__main__":
    sys.exit(main())
