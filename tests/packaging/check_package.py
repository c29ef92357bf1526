#!/usr/bin/env python3
"""Checks what the desktop gets from the package.

    check_package.py <source dir> <build dir>

The desktop entry and the metainfo pass the desktop's validators; `cpack`
makes a .deb whose dependencies were read from the program's shared
libraries, and which holds the program, the entry, the metainfo and an icon
in the hicolor theme at each size it claims.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile


def run(cmd, **kw):
    res = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if res.returncode != 0:
        sys.exit(f"FAIL: {' '.join(cmd)} ended with {res.returncode}:\n{res.stdout}{res.stderr}")
    return res.stdout


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def media_packages(src):
    """The GStreamer packages of tools/install-deps.sh's run set."""
    with open(os.path.join(src, "tools", "install-deps.sh")) as f:
        script = f.read()
    block = re.search(r"^run_pkgs=\((.*?)^\)", script, re.M | re.S)
    if not block:
        sys.exit("FAIL: no run_pkgs in tools/install-deps.sh")
    words = [w for line in block.group(1).splitlines()
             for w in line.split("#")[0].split()]
    found = [w for w in words if w.startswith("gstreamer1.0-")]
    # The decoders and parsers that AAC and Opus streams need, and a sink
    # that is heard, at the least.
    for need in ("gstreamer1.0-libav", "gstreamer1.0-plugins-bad", "gstreamer1.0-pulseaudio"):
        if need not in found:
            sys.exit(f"FAIL: tools/install-deps.sh does not install {need}: {found}")
    return found


def main():
    src, build = sys.argv[1], sys.argv[2]
    for tool in ("desktop-file-validate", "appstreamcli", "cpack", "dpkg-deb", "dpkg-shlibdeps"):
        if not shutil.which(tool):
            sys.exit(f"FAIL: {tool} is missing (tools/install-deps.sh test installs it)")
    entry = os.path.join(src, "packaging", "com.telva.desktop.desktop")
    meta = os.path.join(src, "packaging", "com.telva.desktop.metainfo.xml")
    run(["desktop-file-validate", entry])
    run(["appstreamcli", "validate", "--no-net", meta])

    with tempfile.TemporaryDirectory() as out:
        run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out])
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        if len(debs) != 1:
            sys.exit(f"FAIL: cpack made {debs}")
        deb = os.path.join(out, debs[0])
        fields = run(["dpkg-deb", "-f", deb])
        depends = re.search(r"^Depends: (.*)$", fields, re.M)
        depends = depends.group(1) if depends else ""
        # Versioned entries are what dpkg-shlibdeps writes; a hand-written list has none.
        for lib in ("libwebkit2gtk-4.1-0 (>=", "libgtk-3-0 (>=", "libc6 (>="):
            if lib not in depends:
                sys.exit(f"FAIL: Depends lacks {lib}: {depends!r}")
        # The media plug-ins that tools/install-deps.sh gives the program to
        # run are hard dependencies of the package too.
        # An entry may name alternatives ("a | b"): each counts.
        entries = {alt.strip().split(" ")[0] for d in depends.split(",") for alt in d.split("|")}
        for plugin in media_packages(src):
            if plugin not in entries:
                sys.exit(f"FAIL: Depends lacks {plugin}, which the program runs with: {depends!r}")

        tree = os.path.join(out, "tree")
        run(["dpkg-deb", "-x", deb, tree])
        need = ["usr/bin/telva", "usr/share/applications/com.telva.desktop.desktop",
                "usr/share/metainfo/com.telva.desktop.metainfo.xml"]
        for path in need:
            if not os.path.isfile(os.path.join(tree, path)):
                sys.exit(f"FAIL: the package lacks /{path}")
        if not os.access(os.path.join(tree, "usr/bin/telva"), os.X_OK):
            sys.exit("FAIL: /usr/bin/telva is not executable")
        icons = os.path.join(tree, "usr/share/icons/hicolor")
        sizes = []
        for d in sorted(os.listdir(icons)):
            with open(os.path.join(icons, d, "apps", "com.telva.desktop.png"), "rb") as f:
                got = png_size(f.read(32))
            want = tuple(int(n) for n in d.split("x"))
            if got != want:
                sys.exit(f"FAIL: icon in {d} is {got}")
            sizes.append(d)
        if len(sizes) < 3:
            sys.exit(f"FAIL: icons only at {sizes}")
        print(f"{debs[0]}: Depends: {depends}")
        print(f"icons: {', '.join(sizes)}")


if __name__ == "__main__":
    main()
