#!/usr/bin/env python3
# Writes the seed corpus of fuzz/open_cd_fuzzer.cpp (in its input format)
# from images that genisoimage and the tests' make_image write: each form
# with its sheet, a sheet reached through a link, a track in a subfolder,
# an image beside the game folder and a CHD. Run by hand when the format
# changes; the seeds are kept in fuzz/corpus/open_cd.
# Usage: fuzz/make_open_cd_seeds.py build/default/make_image fuzz/corpus/open_cd
import os, subprocess, sys, tempfile, struct

NAMES = ["zn.cue", "zn.bin", "zn.iso", "zn.toc", "zn.ccd", "zn.img",
         "zn.sub", "zn.mds", "zn.mdf", "zn.nrg", "zn.ins", "zn.gog",
         "ZN.BIN", "Zn (Track 01).bin", "Zn (Track 02).bin", "sub",
         "sub/zn.bin", "sub/zn.cue", "game", "game/zn.iso", "zn.chd", "link"]

def le24(n):
    return bytes([n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF])

def runs(data, gap=32):
    # nonzero runs, merged over short gaps of zeros
    out = []
    i = 0
    n = len(data)
    while i < n:
        if data[i] == 0:
            i += 1
            continue
        j = i
        last = i
        while j < n and j - last <= gap:
            if data[j] != 0:
                last = j
            j += 1
        out.append((i, data[i:last + 1]))
        i = last + 1
    return out

def file_entry(name, data):
    assert len(data) <= 1 << 20, (name, len(data))
    e = bytes([0, NAMES.index(name)]) + le24(len(data))
    pieces = []
    for at, chunk in runs(data):
        pieces.append((at, chunk))
    # at most 7 patches: merge when more
    while len(pieces) > 15:
        # merge the two closest neighbours
        best = min(range(len(pieces) - 1), key=lambda k: pieces[k + 1][0] - (pieces[k][0] + len(pieces[k][1])))
        a, b = pieces[best], pieces[best + 1]
        merged = data[a[0]:b[0] + len(b[1])]
        pieces[best:best + 2] = [(a[0], merged)]
    e += bytes([len(pieces)])
    for at, part in pieces:
        e += le24(at) + le24(len(part)) + part
    return e

def link_entry(name, target):
    return bytes([1, NAMES.index(name), NAMES.index(target)])

def folder_entry(name):
    return bytes([2, NAMES.index(name)])

def seed(entries, open_index):
    return bytes([len(entries) - 1]) + b"".join(entries) + bytes([open_index])

def main():
    make_image, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as t:
        os.makedirs(f"{t}/cd/install")
        with open(f"{t}/cd/install/local.mix", "wb") as f:
            f.write(bytes((i * 7 + 3) % 251 + 1 for i in range(5000)))
        subprocess.check_call(["genisoimage", "-quiet", "-V", "ZN", "-no-pad", "-o", f"{t}/zn.iso", f"{t}/cd"])
        iso = open(f"{t}/zn.iso", "rb").read()
        def made(form):
            d = tempfile.mkdtemp(dir=t)
            subprocess.check_call([make_image, form, f"{t}/zn.iso", f"{d}/zn"], stdout=subprocess.DEVNULL)
            return {n: open(f"{d}/{n}", "rb").read() for n in os.listdir(d) if os.path.isfile(f"{d}/{n}")}
        seeds = {}
        seeds["iso"] = seed([file_entry("zn.iso", iso)], 0)
        f = made("cue-mode1-2352-pregap")
        seeds["cue-mode1-2352"] = seed([file_entry("zn.cue", f["zn.cue"]), file_entry("zn.bin", f["zn.bin"])], 0)
        # the sheet names ZN.BIN, found as zn.bin; the sheet reached through a link
        cue = f["zn.cue"].replace(b'"zn.bin"', b'"ZN.BIN"')
        seeds["cue-link-case"] = seed([file_entry("zn.cue", cue), file_entry("zn.bin", f["zn.bin"]),
                                       link_entry("zn.ins", "zn.cue")], 2)
        # a track in a subfolder
        cue = f["zn.cue"].replace(b'"zn.bin"', b'"sub/zn.bin"')
        seeds["cue-subfolder"] = seed([folder_entry("sub"), file_entry("zn.cue", cue),
                                       file_entry("sub/zn.bin", f["zn.bin"])], 1)
        f = made("toc-mode1")
        seeds["toc-mode1"] = seed([file_entry("zn.toc", f["zn.toc"]), file_entry("zn.bin", f["zn.bin"])], 0)
        raw = len(iso) // 2048 * 2352  # the data track alone, the audio behind it cut off
        f = made("ccd")
        seeds["ccd"] = seed([file_entry("zn.ccd", f["zn.ccd"]), file_entry("zn.img", f["zn.img"][:raw]),
                             file_entry("zn.sub", f["zn.sub"][:len(iso) // 2048 * 96])], 2)
        f = made("mds-2352")
        seeds["mds-2352"] = seed([file_entry("zn.mds", f["zn.mds"]), file_entry("zn.mdf", f["zn.mdf"][:raw])], 1)
        f = made("nrg-tao")
        seeds["nrg-tao"] = seed([file_entry("zn.nrg", f["zn.nrg"])], 0)
        f = made("gog")
        seeds["gog"] = seed([file_entry("zn.ins", f["zn.ins"]), file_entry("zn.gog", f["zn.gog"])], 1)
        # the search beside the game, and a CHD that is not read
        seeds["search-iso"] = seed([folder_entry("game"), file_entry("game/zn.iso", iso),
                                    file_entry("zn.chd", b"MComprHD" + bytes(100))], 2)
        for name, data in seeds.items():
            with open(f"{out}/{name}", "wb") as fh:
                fh.write(data)
            print(name, len(data))

main()
