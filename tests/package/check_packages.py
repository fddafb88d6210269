#!/usr/bin/env python3
"""The packages as players get them (./make-packages), each unpacked into a
fresh folder and run from there.

linux:   the tar.gz holds what it should: every file the install rules put
         in (cmake --install of the build tree) and no other; its program
         run headless for 600 frames writes the build tree's hash lines;
         under Xvfb its launcher draws its first frame with its own fonts
         (it names them; a missing one is said) and keeps their glyphs in
         the player's cache folder, and the launcher's and the game's
         windows carry the program's icon. All run as a player who cannot
         write to the package's folder (as root: the user nobody; else the
         folder is made read-only), so the settings must go to the player's
         data folder.
windows: the ZIP holds what it should (every file the install rules of the
         cross build put in and no other, a windowed program carrying its
         icon, the DLLs it needs); under Wine its program writes the same
         hash lines, and under Wine and Xvfb its launcher draws its first
         frame, with its settings beside it.

  check_packages.py --packages build/packages --linux-program build/release/tobrin
                    --rom IMAGE [--wine cmake/wine-run --wine-prefix build/windows/wine]
                    [--displays 980-989] [--only linux|windows]
"""
import argparse
import glob
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

FRAMES = 600
NOBODY = 65534


def fail(text):
    print("FAILED: " + text)
    sys.exit(1)


def tail(text, n=3000):
    return text[-n:]


def output_of_killed(proc):
    """What a program that did not end wrote, once it is killed with its
    session (SDL shows an error box from a child process, which holds the
    output open)."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except OSError:
        proc.kill()
    try:
        return proc.communicate(timeout=10)[0]
    except subprocess.TimeoutExpired:
        return "(its output stays open: a child of it still runs)"


def run(cmd, env=None, timeout=300, cwd=None):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                       env=env, timeout=timeout, cwd=cwd)
    return r.returncode, r.stdout


def fresh_folder(name):
    d = tempfile.mkdtemp(prefix=f"tobrin-{name}-")
    os.chmod(d, 0o755)
    return d


def one_package(folder, pattern):
    found = sorted(glob.glob(os.path.join(folder, pattern)))
    if len(found) != 1:
        fail(f"expected one {pattern} in {folder}, found {found}")
    return found[0]


def top_folder(root):
    entries = os.listdir(root)
    if len(entries) != 1 or not os.path.isdir(os.path.join(root, entries[0])):
        fail(f"the package does not unpack into one folder: {entries}")
    return os.path.join(root, entries[0])


def expect_files(top, names):
    missing = [n for n in names if not os.path.isfile(os.path.join(top, n))]
    if missing:
        fail(f"the package lacks {missing}")


def files_under(top):
    """Every file and link below `top`, as paths relative to it."""
    found = set()
    for d, _, names in os.walk(top):
        for n in names:
            found.add(os.path.relpath(os.path.join(d, n), top).replace(os.sep, "/"))
    return found


def expect_installed_files(top, build, what):
    """The package holds what the build tree's install rules put in (the
    program, its assets with every font, the licences ...), no more and no
    less: a folder an install rule takes only where it exists (the fonts)
    must not go missing unseen."""
    if not os.path.isfile(os.path.join(build, "cmake_install.cmake")):
        print(f"{what}: no build tree at {build}, its install rules are not compared")
        return
    prefix = tempfile.mkdtemp(prefix="tobrin-install-")
    try:
        status, text = run(["cmake", "--install", build, "--prefix", prefix])
        if status != 0:
            fail(f"{what}: cmake --install {build} ended with status {status}:\n{tail(text)}")
        installed, packaged = files_under(prefix), files_under(top)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    missing, extra = sorted(installed - packaged), sorted(packaged - installed)
    if missing or extra:
        fail(f"{what}: the package differs from what the install rules put in:\n  missing: {missing}\n"
             f"  not installed: {extra}")
    fonts = sorted(f for f in installed if f.startswith("assets/fonts/"))
    if not fonts:
        fail(f"{what}: the install rules put in no fonts (assets/fonts): the build tree has none")
    print(f"{what}: the {len(installed)} files the install rules put in, fonts {', '.join(fonts)}")


def expect_fonts_found(text, what):
    """The launcher's line that names its fonts: each found, none drawn in
    ImGui's own bitmap font."""
    lines = [line for line in text.splitlines() if line.startswith("[kui] font files:")]
    if not lines:
        fail(f"{what}: the launcher did not say which fonts it draws with:\n{tail(text)}")
    if " missing (" in lines[0] or "bitmap font" in lines[0]:
        fail(f"{what}: the launcher lacks fonts: {lines[0]}")
    print(f"{what}: {lines[0]}")


def hash_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def compare_hashes(reference, lines, what):
    if len(reference) != FRAMES:
        fail(f"the build tree's run wrote {len(reference)} hash lines, not {FRAMES}")
    for i, (a, b) in enumerate(zip(reference, lines)):
        if a != b:
            fail(f"{what}: line {i + 1} differs\n  build tree: {a}\n  package:    {b}")
    if len(lines) != len(reference):
        fail(f"{what}: {len(lines)} hash lines, the build tree {len(reference)}")
    print(f"{what}: {len(lines)} hash lines, the same as the build tree's")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


class Xvfb:
    """An X server on the first free display of the range given."""

    def __init__(self, first, last):
        self.proc = None
        self.display = ""
        if not shutil.which("Xvfb"):
            return
        for n in range(first, last + 1):
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            # -noreset: a server that resets when its last client leaves
            # refuses a program that connects meanwhile ("x11 not available").
            proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten",
                                     "tcp", "-ac", "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{n}") or proc.poll() is not None:
                    break
                time.sleep(0.05)
            if proc.poll() is None:
                self.proc, self.display = proc, f":{n}"
                return

    def stop(self):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def launcher_env(base, display, shot, x11=True, hold=0):
    env = dict(base)
    env.update({"DISPLAY": display, "SDL_AUDIODRIVER": "dummy", "TOBRIN_NO_LAUNCHER": "",
                "LNG_SCRIPT": f"wait:4;shot:{shot};" + (f"wait:{hold};" if hold else "") + "quit"})
    # Under Wine SDL draws through the system's own windows.
    if x11:
        env["SDL_VIDEODRIVER"] = "x11"
    else:
        env.pop("SDL_VIDEODRIVER", None)
    return env


def check_shot(path, what, keep):
    size = png_size(path) if os.path.isfile(path) else None
    if not size:
        fail(f"{what}: no picture of the launcher's first frame at {path}")
    if size[0] < 640 or size[1] < 480:
        fail(f"{what}: the launcher's picture is {size[0]} x {size[1]}")
    # Kept beside the packages for a look.
    shutil.copyfile(path, keep)
    print(f"{what}: the launcher's first frame, {size[0]} x {size[1]} ({keep})")


# ---- Linux ------------------------------------------------------------------


def window_icon(proc, display):
    """The size of the icon of `proc`'s window while it runs ("" when it has
    none, None without the X tools)."""
    if not shutil.which("xprop") or not shutil.which("xdotool"):
        return None
    env = {**os.environ, "DISPLAY": display}
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and proc.poll() is None:
        found = subprocess.run(["xdotool", "search", "--pid", str(proc.pid)], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout.split()
        for window in found:
            out = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
            values = out.split("=", 1)[1].replace(",", " ").split() if "=" in out else []
            if len(values) >= 2 and values[0].isdigit() and values[1].isdigit():
                return f"{values[0]} x {values[1]}"
        time.sleep(0.2)
    return ""


def check_linux(a, reference, xvfb):
    package = one_package(a.packages, "tobrin-*-linux-*.tar.gz")
    root = fresh_folder("linux")
    player_home = fresh_folder("home")
    try:
        with tarfile.open(package) as t:
            if hasattr(tarfile, "data_filter"):
                t.extractall(root, filter="data")
            else:
                t.extractall(root)
        top = top_folder(root)
        expect_files(top, ["tobrin", "README.txt", "tobrin.desktop", "tobrin.png", "assets/img/icon.png",
                           "assets/img/pad.tga", "assets/fonts/LatoLatin-Regular.ttf", "licenses/Dear-ImGui.txt",
                           "licenses/SDL2.txt"])
        expect_installed_files(top, a.linux_build, "Linux package")
        if not os.access(os.path.join(top, "tobrin"), os.X_OK):
            fail("the package's program is not executable")
        with open(os.path.join(top, "tobrin.desktop")) as f:
            desktop = f.read()
        for key in ("Type=Application", "Exec=tobrin", "Icon=tobrin"):
            if key not in desktop:
                fail(f"the desktop entry lacks {key}")

        # The player cannot write into the package's folder.
        if os.geteuid() == 0:
            os.chown(player_home, NOBODY, NOBODY)
            prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
        else:
            prefix = []
            for d, _, _ in os.walk(top):
                os.chmod(d, os.stat(d).st_mode & ~(stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH))
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = player_home
        env["TOBRIN_NO_LAUNCHER"] = "1"

        rom = os.path.join(top, os.path.basename(a.rom))
        if not os.path.isfile(rom):
            rom = a.rom
        out = os.path.join(player_home, "hashes.txt")
        status, text = run(prefix + [os.path.join(top, "tobrin"), rom, "--headless", "--frames", str(FRAMES),
                                     "--hash-out", out], env=env, cwd=player_home)
        if status != 0:
            fail(f"the Linux package's headless run ended with status {status}:\n{tail(text)}")
        compare_hashes(reference, hash_lines(out), "Linux package, headless")

        if not xvfb.display:
            print("Linux package: no Xvfb, the launcher's run is skipped")
            return
        shot = os.path.join(player_home, "launcher.png")
        # The window is held open a while, for its icon to be read.
        proc = subprocess.Popen(prefix + [os.path.join(top, "tobrin")],
                                env=launcher_env(env, xvfb.display, shot, hold=240), cwd=player_home,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                                start_new_session=True)
        icon = window_icon(proc, xvfb.display)
        try:
            text = proc.communicate(timeout=180)[0]
        except subprocess.TimeoutExpired:
            fail(f"the Linux package's launcher did not end:\n{tail(output_of_killed(proc))}")
        status = proc.returncode
        if status != 0:
            fail(f"the Linux package's launcher ended with status {status}:\n{tail(text)}")
        check_shot(shot, "Linux package", os.path.join(a.packages, "launcher-linux.png"))
        expect_fonts_found(text, "Linux package")
        # The fonts' glyphs are kept in the player's cache folder (the
        # package's is not the player's to write).
        caches = glob.glob(os.path.join(player_home, ".cache/Tobrin/launcher-fonts-*.cache"))
        if not caches:
            fail(f"the Linux package's launcher kept no font cache in {player_home}/.cache/Tobrin:\n{tail(text)}")
        print(f"Linux package: the launcher's font cache, {', '.join(os.path.basename(c) for c in caches)}")
        if icon is None:
            print("Linux package: xprop or xdotool is missing, the window's icon is not read")
        elif not icon:
            fail("the Linux package's launcher window has no icon")
        else:
            print(f"Linux package: the launcher window's icon, {icon}")
        # The game window carries the icon too.
        game_env = launcher_env(env, xvfb.display, shot)
        game_env.update({"TOBRIN_NO_LAUNCHER": "1"})
        game_env.pop("LNG_SCRIPT")
        proc = subprocess.Popen(prefix + [os.path.join(top, "tobrin"), rom, "--exit-after", "300"], env=game_env,
                                cwd=player_home, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                errors="replace", start_new_session=True)
        game_icon = window_icon(proc, xvfb.display)
        try:
            game_text = proc.communicate(timeout=180)[0]
        except subprocess.TimeoutExpired:
            fail(f"the Linux package's game window did not end:\n{tail(output_of_killed(proc))}")
        if proc.returncode != 0:
            fail(f"the Linux package's game window ended with status {proc.returncode}:\n{tail(game_text)}")
        if game_icon == "":
            fail("the Linux package's game window has no icon")
        if game_icon:
            print(f"Linux package: the game window's icon, {game_icon}")
        settings = os.path.join(player_home, ".local/share/Tobrin/config.ini")
        if not os.path.isfile(settings):
            fail(f"the settings are not in the player's data folder ({settings}):\n{tail(text)}")
        if os.path.exists(os.path.join(top, "config.ini")):
            fail("the settings were written into the package's folder")
        print("Linux package: the settings went to the player's data folder")
    finally:
        subprocess.run(["chmod", "-R", "u+w", root], stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(player_home, ignore_errors=True)


# ---- Windows ----------------------------------------------------------------


def pe_facts(path):
    """The subsystem of a PE program and the resource types it carries."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail(f"{path} is not a PE program")
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    types = set()
    table = optional + optional_size
    for i in range(sections):
        s = table + 40 * i
        name = data[s:s + 8].rstrip(b"\0")
        virtual_address, raw_size, raw_offset = struct.unpack_from("<III", data, s + 12)
        if name != b".rsrc":
            continue
        count = sum(struct.unpack_from("<HH", data, raw_offset + 12))
        for k in range(count):
            ident, _ = struct.unpack_from("<II", data, raw_offset + 16 + 8 * k)
            if not ident & 0x80000000:
                types.add(ident)
    return subsystem, types


def check_windows(a, reference, xvfb):
    package = one_package(a.packages, "tobrin-*-windows-*.zip")
    root = fresh_folder("windows")
    try:
        with zipfile.ZipFile(package) as z:
            z.extractall(root)
        top = top_folder(root)
        expect_files(top, ["tobrin.exe", "SDL2.dll", "README.txt", "assets/img/icon.png", "assets/img/pad.tga",
                           "assets/fonts/LatoLatin-Regular.ttf", "licenses/Dear-ImGui.txt", "licenses/SDL2.txt"])
        expect_installed_files(top, a.windows_build, "Windows package")
        exe = os.path.join(top, "tobrin.exe")
        subsystem, types = pe_facts(exe)
        if subsystem != 2:
            fail(f"tobrin.exe is not a windowed program (subsystem {subsystem})")
        for kind, what in ((14, "icon"), (24, "manifest")):
            if kind not in types:
                fail(f"tobrin.exe carries no {what} in its resources")
        print("Windows package: a windowed program with its icon and manifest")

        env = dict(os.environ)
        env.update({"WINEPREFIX": a.wine_prefix, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="})
        rom = os.path.join(top, os.path.basename(a.rom))
        if not os.path.isfile(rom):
            rom = a.rom
        out = os.path.join(root, "hashes.txt")
        status, text = run([a.wine, exe, rom, "--headless", "--frames", str(FRAMES), "--hash-out", out], env=env,
                           cwd=root)
        if status != 0:
            fail(f"the Windows package's headless run ended with status {status}:\n{tail(text)}")
        compare_hashes(reference, hash_lines(out), "Windows package under Wine, headless")

        if not xvfb.display:
            print("Windows package: no Xvfb, the launcher's run is skipped")
            return
        shot = os.path.join(root, "launcher.png")
        status, text = run([a.wine, exe], env=launcher_env(env, xvfb.display, "Z:" + shot, x11=False), cwd=root, timeout=240)
        if status != 0:
            fail(f"the Windows package's launcher ended with status {status}:\n{tail(text)}")
        check_shot(shot, "Windows package under Wine", os.path.join(a.packages, "launcher-windows.png"))
        if not os.path.isfile(os.path.join(top, "config.ini")):
            fail(f"the settings are not beside the Windows program:\n{tail(text)}")
        print("Windows package: the settings went beside the program")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--packages", required=True)
    p.add_argument("--linux-program", required=True)
    p.add_argument("--rom", required=True)
    p.add_argument("--wine")
    p.add_argument("--wine-prefix")
    p.add_argument("--displays", default="980-989")
    p.add_argument("--only", choices=["linux", "windows"])
    p.add_argument("--windows-build", help="the cross build's tree (default: windows beside the Linux build's)")
    a = p.parse_args()
    a.packages = os.path.abspath(a.packages)
    a.rom = os.path.abspath(a.rom)
    a.linux_program = os.path.abspath(a.linux_program)
    a.linux_build = os.path.dirname(a.linux_program)
    a.windows_build = os.path.abspath(a.windows_build or os.path.join(os.path.dirname(a.linux_build), "windows"))
    if a.wine:
        a.wine = os.path.abspath(a.wine)
    if a.wine_prefix:
        a.wine_prefix = os.path.abspath(a.wine_prefix)

    reference_dir = fresh_folder("reference")
    try:
        out = os.path.join(reference_dir, "hashes.txt")
        status, text = run([a.linux_program, a.rom, "--headless", "--frames", str(FRAMES), "--hash-out", out],
                           env={**os.environ, "TOBRIN_NO_LAUNCHER": "1"}, cwd=reference_dir)
        if status != 0:
            fail(f"the build tree's headless run ended with status {status}:\n{tail(text)}")
        reference = hash_lines(out)
    finally:
        shutil.rmtree(reference_dir, ignore_errors=True)

    first, last = (int(x) for x in a.displays.split("-"))
    xvfb = Xvfb(first, last)
    try:
        if a.only != "windows":
            check_linux(a, reference, xvfb)
        if a.only != "linux":
            if not a.wine or not a.wine_prefix:
                fail("the Windows package needs --wine and --wine-prefix")
            check_windows(a, reference, xvfb)
    finally:
        xvfb.stop()
    print("the packages run as the build tree does")
    return 0


if __name__ == "__main__":
    sys.exit(main())
