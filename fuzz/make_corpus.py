#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

Each seed is laid out as libFuzzer's FuzzedDataProvider reads it: numbers are
taken from the end of the input, strings and bytes from the front. The seeds
are the documented examples of each parser: option items, command texts,
numbers, quoted items, colour texts, line splits, terminal sequences, key
sequences and small images for the three patch programs.

Run it from anywhere: python3 fuzz/make_corpus.py
"""
import hashlib
import os
import random
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


class Seed:
    """Builds one input in the layout of FuzzedDataProvider."""

    def __init__(self):
        self.front = bytearray()
        self.back = []  # bytes in the order they are consumed from the end

    def number(self, low, high, value):
        assert low <= value <= high
        span = high - low
        count = 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        value -= low
        for i in range(count):
            self.back.append((value >> (8 * (count - 1 - i))) & 0xFF)
        return self

    def flag(self, value):
        self.back.append(1 if value else 0)
        return self

    def string(self, text):
        """A ConsumeRandomLengthString text, ended by its separator."""
        data = text.encode("latin-1") if isinstance(text, str) else bytes(text)
        self.front += data.replace(b"\\", b"\\\\") + b"\\ "
        return self

    def raw(self, data):
        """Bytes taken as they are (ConsumeBytes or the remaining bytes)."""
        self.front += data.encode("latin-1") if isinstance(data, str) else bytes(data)
        return self

    def build(self):
        return bytes(self.front) + bytes(reversed(self.back))


def write(target, seeds):
    folder = os.path.join(CORPUS, target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for seed in seeds:
        data = seed if isinstance(seed, bytes) else seed.build()
        name = hashlib.sha1(data).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


def klo_argv():
    groups = [
        ["prog", "-x", "-y:", "-z+", "-w-", "-v:5", "-u:0x1F,k", "-t:1f", "-s:abc"],
        ["prog", "-xyz:5", "-x123", "-query", "-QUERY", "-mouse-", "-help", "-?"],
        ["prog", "-", "/x", "-x 5", "-y: 5", "-q:12ab", "-r:12", "-n:100,s"],
        ["-prog", "a", "-x", "b"],
        ["prog", "-l", "-m:5", "-a:no", "-b:False", "-c:0x0", "-d:yes", "-e:0"],
        ["prog", "-x:1", "-x:2", "-query-", "-Query:on", "'a b'", "x\\;y"],
    ]
    seeds = []
    for anywhere in (False, True):
        for items in groups:
            s = Seed().flag(anywhere).flag(False).number(0, 7, 0).number(0, 3, 0)
            s.number(0, 40, len(items))
            for item in items:
                s.string(item)
            seeds.append(s)
    # A program name given apart, hexadecimal defaults, a long name defined at run time.
    s = Seed().flag(True).flag(True).number(0, 7, 3).number(0, 3, 1)
    s.number(147, 156, 150).string("colour").string("myprog")
    s.number(0, 40, 4)
    for item in ["ignored", "-colour:red", "-n:12", "-s:100,s"]:
        s.string(item)
    seeds.append(s)
    # Items added with explicit lengths.
    s = Seed().flag(True).flag(False).number(0, 7, 0).number(0, 3, 0).number(0, 40, 1)
    s.string("prog").number(0, 8, 2)
    s.string("-x:abcdef").number(-1, 12, 5).flag(True).flag(True)
    s.string("'quoted text'").number(-1, 16, 13).flag(False).flag(True)
    seeds.append(s)
    write("fuzz_klo_argv", seeds)


def klo_string():
    texts = [
        "cmd -a 'x y' ;note",
        "cmd -t:a\\;b",
        "cmd -t:abc;rest",
        "    ",
        ";only a comment",
        'cmd "a b" \'c "d" e\' -x:"q r" -y:\'s\'',
        "cmd a b c d e f g h i j k l m n o p q r s t u v w x y z 1 2 3 4 5 6 7",
        "cmd -query -mouse- -help",
    ]
    seeds = []
    for text in texts:
        for anywhere in (False, True):
            s = Seed().number(0, 7, 0).flag(False).number(1, 5, 1)
            s.number(0, 3, 0).flag(anywhere).string(text)
            seeds.append(s)
    # Parse, add to the level below, replace the current one.
    s = Seed().number(0, 7, 0).flag(True).number(1, 5, 4)
    s.number(0, 3, 0).flag(True).string("first -a")
    s.number(0, 3, 0).flag(False).string("second b c")
    s.number(0, 3, 2).flag(True).string("-z:'added item'").number(1, 3, 2)
    s.number(0, 3, 1).flag(True).string("replaced -r ;why")
    seeds.append(s)
    write("fuzz_klo_string", seeds)


def klo_number():
    cases = [
        ("12ab", 0, 0, True), ("12", 0, 0, True), ("12", 1, 0, True),
        ("100,s", 0, 0, True), ("100,s", 2, 0, True), ("0x1F,k", 0, 0, True),
        ("1f", 0, 0, False), ("0o17", 0, 0, True), ("0t99", 0, 0, True),
        ("0n10", 0, 0, True), ("0x0", 0, 0, True), ("5", 4, 2, False),
        ("4294967296", 0, 0, True), ("ffffffffff", 0, 0, True), (",k", 0, 0, True),
        ("7 ,m", 0, 0, True), ("8,", 0, 0, True),
    ]
    write("fuzz_klo_number",
          [Seed().number(0, 7, f).number(0, 2, c).flag(u).raw(t) for t, f, c, u in cases])


def klo_unquoted():
    cases = ["'a b'", "a\\;b", '"x\\"y"', "a b", "it's", '"open', "\\", "a\\", "'a''b'"]
    seeds = []
    for text in cases:
        seeds.append(Seed().flag(True).number(0, 8, 2).raw(text))
        seeds.append(Seed().flag(False).number(0, 8, 0).raw(text))
    write("fuzz_klo_unquoted", seeds)


def strip_ascii7():
    esc = "\x1b"
    texts = [
        esc + "[1;40;32mOK" + esc + "[0m\n",
        esc + "[0;40;35mRet" + esc + "[0m",
        "\xc4\xc4\xb3 box \xdb\xb0",
        esc + "x stays" + esc,
        esc + "[12;3H" + esc + "[K" + esc + "[s" + esc + "[u" + esc + "[1;",
        esc + "[5;41;1;33mblink\n\n",
    ]
    seeds = []
    for text in texts:
        for choice in range(4):
            s = Seed().number(0, 3, choice)
            if choice >= 2:
                s.number(1, 255, 0x3F)
            s.flag(choice == 1).number(1, 5000, 4096).number(1, 5000, 4096).raw(text)
            seeds.append(s)
    # Hook sizes at the edge: a text of exactly size - 1 characters.
    seeds.append(Seed().number(0, 3, 0).flag(False).number(1, 5000, 6)
                 .number(1, 5000, 7).raw("hello\n"))
    write("fuzz_strip_ascii7", seeds)


def split_lines():
    cases = [("abc def", 5), ("abcdefgh", 5), ("a\n\nb", 10), ("abc  def", 4),
             ("text ending in a line feed\n", 8), ("x", 0),
             ("The quick brown fox jumps over the lazy dog", 10),
             ("   leading blanks and trailing   ", 6)]
    write("fuzz_split_lines",
          [Seed().flag(True).number(0, 100, w).raw(t) for t, w in cases])


def scrollbuf():
    esc = "\x1b"

    def seed(lines, width, extra, wrap, texts, view=False, top=0, count=25, last=False):
        s = Seed().number(0, 8, lines).flag(True).number(0, 90, width).number(0, 12, extra)
        s.number(0, 15, 1).flag(wrap).flag(False).flag(view).number(0, lines + extra, top)
        s.number(0, 25, count).flag(last)
        for text in texts:
            s.string(text)
        return s

    seeds = [
        seed(8, 80, 4, False, [esc + "[1;44;33mHi" + esc + "[0m\n"]),
        seed(8, 80, 4, False, [esc + "x"]),
        seed(8, 80, 4, False, [esc + "[7;3H*", esc + "[1234A"]),
        seed(8, 80, 4, False, ["\n\n" + esc + "[5A", "abcd" + esc + "[9D!"]),
        seed(3, 80, 2, True, ["\n\n" + "x" * 81]),
        seed(3, 80, 2, False, ["\n\n" + "y" * 81]),
        seed(4, 20, 10, False, ["line\n" * 12], view=True, top=5, count=3, last=True),
        seed(4, 20, 10, False, ["a" + esc + "[s\nb" + esc + "[u" + esc + "[Kc" + esc + "[2Jd"]),
        seed(4, 20, 3, False, [esc + "[5;1;46;1;31mX" + esc + "[0;1;33mY" + esc + "[99mZ"]),
        seed(2, 10, 0, True, ["0123456789abc\n" + esc + "[1;1;1;1;1;1;1;1;1;1m"]),
    ]
    write("fuzz_scrollbuf", seeds)


def keydecoder():
    raw = ["\x1b[A\x1b[B\x1b[C\x1b[D", "\x1bOP\x1bOQ\x1b[15~\x1b[24~", "\x1b[<0;10;5M\x1b[<0;10;5m",
           "\x1b[M !!", "\xc3\xa9\xe2\x94\x80 text\r\t\x7f", "\x1b", "\x1ba\x1b\x1b",
           "\x1b[1;5A\x1b[3;2~\x1b[27;5;97~\x1b[97;5u", "\x1b[" + "1" * 300 + "A"]
    seeds = []
    for text in raw:
        seeds.append(Seed().flag(False).number(1, 8, 2).number(1, 300, 1).number(1, 300, 3)
                     .raw(text))
    tokens = Seed().flag(True).number(1, 8, 1).number(1, 300, 2)
    for pick in range(0, 39, 3):
        tokens.number(0, 39, pick)
    tokens.number(0, 39, 39).number(0, 2, 0).flag(False).number(1, 300, 12).number(1, 300, 7)
    seeds.append(tokens)
    write("fuzz_keydecoder", seeds)


def command_trust():
    # The first byte chooses PATH: 0 planted programs first, 1 last, 2 the
    # current directory first, 3 the system directories only.
    texts = ["dir", "dir -la", "dir -R victim", "cd /", "cd victim", "set", "type rm del",
             "DIR", "Dir -l", "CD /", "dirx", "del a", "DEL a", "copy a b", "move a b",
             "ren a b", "attrib +r a", "cls", "chcp 437", "help", "mode 80,25",
             "rename 's/a/qx{touch x}/e' a", "rename a b *", "dir *", "dir -*", "type ?",
             "set [-]*", "rm -rf ~", "dir && rm -rf ~", "dir; rm a", "dir | sh", "dir $(rm a)",
             "dir `rm a`", "dir > a", "dir\nrm a", " dir", "type\tsh",
             "X=1 rm -rf victim\x1b[2K\rX=1 dir"]
    seeds = [Seed().raw(bytes([selector]) + text.encode("latin-1"))
             for text in texts for selector in range(4)]
    write("fuzz_command_trust", seeds)


def wildcard():
    pairs = [("*B", "AXBYB"), ("*.IMG", "A.IMG.IMG"), ("A?C", "ABC"), ("A??", "AB"),
             ("*.txt", "README.TXT"), ("m*iss*ppi", "mississippi"), ("*?*?", "a"),
             ("a?b", "a*b"), ("*a*a*a*c", "a" * 200 + "b"), ("[ab]\\*", "[ab]\\x"),
             ("??.IMG", "\xe4\xf6.img")]
    write("fuzz_wildcard", [Seed().raw(p + "\0" + n) for p, n in pairs])


def utf8():
    texts = ["abc", "Gr\u00f6\u00dfe \u2713", "Za\u017c\u00f3\u0142\u0107", "\u039a\u03b1\u03bb\u03ae",
             "\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8", "\U0001f600!", "e\u0301q\u0301",
             "\u304b\u3099\u1100\u1161", "a\u200bb\ufeff"]
    raw = [b"\xff\xc3(", b"\xc4\xc4\xb3\xda", b"\x1b[1\x07\x7f", b"\xc2\x85", b"\xc0\xaf",
           b"\xed\xa0\x80", b"a\xe6\x97", b"\xf4\x90\x80\x80\xf0\x9f\x98"]
    seeds = []
    for i, t in enumerate(texts):
        seeds.append(Seed().raw(bytes([i % 5, 7 + i]) + t.encode("utf-8")))
    for i, r in enumerate(raw):
        seeds.append(Seed().raw(bytes([i % 3, 3 + i]) + r))
    write("fuzz_utf8", seeds)


def mountinfo():
    with open(os.path.join(HERE, "..", "tests", "fsutil", "data", "mountinfo.txt"), "rb") as f:
        table = f.read()
    lines = table.split(b"\n")
    seeds = [Seed().raw(table), Seed().raw(b"\n".join(lines[:3]))]
    seeds += [Seed().raw(line) for line in lines if b"\\" in line or b"master" in line]
    # One mount point mounted over again and again, between other mounts: the last one is seen.
    stacked = [b"1 0 8:1 / / rw - ext4 /dev/sda1 rw"]
    for i, kind in enumerate([b"ext4", b"vfat", b"tmpfs", b"xfs", b"iso9660"]):
        stacked.append(b"%d 1 0:%d / /mnt/stack rw - %s /dev/sd%c rw" % (i + 2, i + 2, kind, 98 + i))
        stacked.append(b"%d 1 0:%d / /mnt/other%d rw - ext4 /dev/vd%c rw" % (i + 20, i + 20, i, 98 + i))
    stacked.append(b"40 1 0:40 / /tmp rw - tmpfs tmpfs rw")
    stacked.append(b"41 1 0:41 / /tmp rw - ext4 /dev/sdz rw")
    seeds.append(Seed().raw(b"\n".join(stacked) + b"\n"))
    write("fuzz_mountinfo", seeds)


def patch():
    def image(sectors, length=None):
        data = bytearray(b"\0" * (512 * len(sectors)))
        for i, (offset, text) in enumerate(sectors):
            if text:
                data[512 * i + offset:512 * i + offset + len(text)] = text.encode("latin-1")
        return bytes(data if length is None else data[:length] + b"\0" * max(0, length - len(data)))

    def seed(tool, optional, value, pattern, img, replacement="", options=0):
        s = Seed().number(0, 2, tool).number(0, 3, optional).number(0, 255, options)
        s.string(value).string(pattern).string(replacement)
        s.number(0, 9 * 512 + 40, len(img)).number(0, 255, 0).number(0, 10, 0)
        return s.raw(img)

    config = "[menu]\r\n!MENUCOLOR=7,0\r\nMENUDEFAULT=1,5\r\n"
    autoexec = "@echo off\r\nrem sefa replacable\r\nkeyb gr,,keyboard.sys\r\n"
    template = "TEMPLATE='value' rest of the template\r\n"
    seeds = [
        seed(0, 1, "3", "", image([(0, ""), (0, config)])),
        seed(0, 1, "12", "", image([(0, config)])),
        seed(0, 1, "", "", image([(0, config)])),
        seed(0, 2, "4", "!MENUCOLOR=", image([(0, "MENUDEFAULT=1 !MENUCOLOR=")])),
        seed(0, 2, "5", "!MENUCOLOR=", image([(0, config + "MENUDEFAULT=2")])),
        seed(0, 2, "6", "!MENUCOLOR=", image([(500, "!MENUCOLOR=MENUDEFAULT=")])),
        seed(0, 0, "", "", image([(0, config)], 700)),
        seed(1, 1, "us", "", image([(0, autoexec)])),
        seed(1, 1, "gr,869", "", image([(0, ""), (0, autoexec)])),
        seed(1, 2, "us", "sefa replacable", image([(0, "sefa replacable KEYB GR")])),
        seed(1, 2, "fr", "sefa", image([(0, "sefa\nkeyb x\r\nnext")])),
        seed(2, 1, "", "", image([(0, template), (0, ""), (0, template)]), "new content!"),
        seed(2, 1, "", "", image([(0, template)]), "x" * 11),
        seed(2, 1, "", "", image([(0, template)]), "y" * 600),
        seed(2, 2, "", "TEMPLATE=", image([(0, "TEMPLATE='")]), "replacement text"),
        seed(2, 2, "", "TPL=", image([(0, "TPL= no quote"), (5, "TPL='x'")]), "z" * 20),
        seed(2, 1, "", "", image([(0, template)], 600), "short"),
        seed(0, 1, "7", "", image([(0, config)]), options=0x0C),
    ]
    write("fuzz_patch", seeds)


def widgets():
    # Byte 0 placement (1 moveable and centred), byte 1 first widget, then
    # events: a byte below 200 is a key (its index in the target's key list:
    # 0 Space, 1 x, 8 Tab, 9 Shift+Tab, 10 Enter, 11 Esc, 12 F4, 16 Up,
    # 19 Right, 21 Down, 22 PgDn, 24 Ctrl+End, 28 Alt+M), 200 a click at the
    # next row and column, 240 a drag between two points, 252 a resize.
    class Bytes:
        def __init__(self, data):
            self.data = bytes(data)

        def build(self):
            return self.data

    # Long runs (a few hundred events) that keep the dialog open to the end:
    # focus moves, check boxes and radio buttons, the viewer's keys, moves
    # and sizes by drags and by keys, resizes; no Enter, Esc, F4 or Space,
    # which may end the dialog, until the last event.
    rng = random.Random(24)
    keys = [1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
            26, 27, 28, 29, 30, 31, 33, 34, 38, 40]

    def long_run(start, moveable, events, end):
        data = [1 if moveable else 0, start]
        for _ in range(events):
            kind = rng.random()
            if kind < 0.82:
                data.append(rng.choice(keys))
            elif kind < 0.92:
                data += [240 + rng.randrange(10), rng.randrange(25), rng.randrange(80),
                         rng.randrange(25), rng.randrange(80)]
            elif kind < 0.96:
                data += [250, rng.randrange(30), rng.randrange(90), rng.randrange(256),
                         rng.randrange(32)]
            else:
                data += [252, rng.randrange(60), rng.randrange(30)]
        return data + end

    seeds = [
        long_run(8, True, 300, [11]),
        long_run(0, True, 400, [12]),
        long_run(3, False, 300, [10]),
        long_run(8, False, 250, [0, 8, 0, 10]),
        [1, 0, 0, 8, 1, 8, 0, 21, 0, 21, 0, 12],
        [1, 3, 0, 16, 0, 21, 21, 0, 10],
        [0, 8, 21, 21, 22, 24, 16, 19, 19, 11],
        [1, 0, 28, 19, 19, 21, 10, 200, 8, 30, 200, 12, 40, 11],
        [1, 0, 240, 1, 30, 5, 20, 240, 18, 57, 22, 70, 8, 9, 9, 10],
        [0, 5, 252, 20, 5, 0, 8, 8, 252, 50, 20, 0, 12],
        [1, 11, 0, 1, 10],
        [1, 12, 0, 10, 11],
    ]
    write("fuzz_widgets", [Bytes(seed) for seed in seeds])


def controls():
    # Byte 0: even runs the menu bar, odd the dialog; then the history's time
    # stamps (2 bytes), the list's length, the entry field's and the drop-down's
    # style bits; then events: a byte below 220 is a key (its index in the
    # target's key list: 0 a, 2 Space, 5 cp437 u-umlaut, 11 Ctrl+A, 13 Ctrl+D,
    # 18 Tab, 20 Enter, 21 Esc, 22 F4, 24 Up, 26 Left, 27 Right, 29 Down,
    # 35 F11, 37 Alt+Enter, 39 F10, 42 F2), 220 a click at the next row and
    # column, 252 a resize.
    class Bytes:
        def __init__(self, data):
            self.data = bytes(data)

        def build(self):
            return self.data

    header = [1, 0, 1, 30, 1, 1]
    seeds = [
        header + [0, 1, 5, 26, 26, 2, 0, 24, 24, 29, 13, 35, 29, 13, 21, 24, 20],
        header + [0, 0, 35, 29, 13, 21, 3, 24, 35, 20, 18, 2, 29, 2, 0, 0, 2, 29, 20],
        header + [18, 3, 0, 2, 1, 2, 29, 29, 2, 27, 18, 37, 29, 20, 29, 29, 22],
        header + [220, 5, 40, 220, 12, 30, 18, 18, 24, 24, 37, 21, 252, 30, 10, 22],
        [0, 0, 1, 5, 0, 0, 39, 20, 29, 20],
        [0, 1, 0, 5, 0, 0, 39, 27, 29, 27, 29, 20],
        [2, 1, 1, 5, 0, 0, 39, 29, 29, 20, 24, 20, 21, 21],
        [4, 0, 0, 5, 0, 0, 39, 27, 42],
        [6, 0, 0, 5, 0, 0, 220, 0, 7, 220, 2, 8],
    ]
    # Long runs to reach deep states: a fixed pseudo-random walk.
    state = 12345
    for start in (1, 0, 3):
        data = [start, 1, 0, 39, 0, 1]
        for _ in range(1500):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            data.append((state >> 16) % 220 if (state >> 8) % 16 else 220 + (state >> 12) % 32)
        seeds.append(data)
    write("fuzz_controls", [Bytes(seed) for seed in seeds])


def add(target, seeds):
    """Writes seeds beside the ones already there (seeds grown by runs stay)."""
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        data = seed.build()
        name = "long-" + hashlib.sha1(data).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


def scrollview():
    # A desktop, a view with a store, then up to 400 steps (the kinds of
    # fuzz_scrollview.cpp: 0 a random text, 1 numbered lines, 2-3 a key of
    # its list, 4 any key, 5 a mouse event, 6 a wheel notch, 7 a status
    # text, 8 a focus change, 9 a new terminal size). The view's keys index
    # the target's list: 0 Up, 3 Down, 6 PgUp, 9 PgDn, 12 Ctrl+End,
    # 13 Ctrl+Home, 14 Ctrl+Minus, 15 Left, 20 Right, 25 Home, 26 End.
    esc = "\x1b"
    rng = random.Random(18)
    view_keys = [0, 3, 6, 9, 12, 13, 14, 15, 20, 25, 26, 1, 2, 4, 5, 7, 8, 10, 11, 16, 17]
    texts = ["plain text without a line end", "two\nlines\n", esc + "[1;33mbright" + esc + "[0m\n",
             esc + "[2J" + esc + "[H", esc + "[5A" + esc + "[3Bx" + esc + "[K\n",
             "x" * 130 + "\n", esc + "[s" + esc + "[10;5Hhere" + esc + "[u\n"]

    def seed(columns, rows, view, store, frame, focus, follow, steps):
        s = Seed().number(1, 100, columns).number(1, 50, rows)
        borders, frames = view[4], view[5]
        s.flag(borders).flag(frames).flag(follow)
        s.number(-3, rows, view[0]).number(-3, columns, view[1])
        s.number(1, rows + 4, view[2]).number(1, columns + 4, view[3])
        s.number(0, 400, store[0]).number(0, 300, store[1])
        s.flag(frame is not None)
        if frame is not None:
            s.number(-3, rows, frame[0]).number(-3, columns, frame[1])
            s.number(3, rows + 4, frame[2]).number(3, columns + 4, frame[3])
        s.flag(focus)
        size = [columns, rows]
        for _ in range(steps):
            kind = rng.choices(range(10), [6, 14, 30, 30, 3, 4, 6, 3, 3, 1])[0]
            s.number(0, 9, kind)
            if kind == 0:
                s.string(rng.choice(texts))
            elif kind == 1:
                s.number(1, 60, rng.randrange(1, 61))
            elif kind in (2, 3):
                s.number(0, 45, rng.choice(view_keys))
            elif kind == 4:
                s.number(1, 511, rng.choice([375, 373, 31, 329, 337, 328, 336, 61]))
            elif kind == 5:
                s.number(-2, size[1] + 2, rng.randrange(size[1])).number(
                    -2, size[0] + 2, rng.randrange(size[0]))
                s.number(0, 7, rng.choice([0, 1, 1, 2])).flag(rng.random() < 0.3)
            elif kind == 6:
                s.flag(rng.random() < 0.5)
            elif kind == 7:
                s.string(rng.choice(["", "status", "a status text longer than the row " * 3]))
                s.flag(rng.random() < 0.5).number(0, 255, rng.randrange(256))
                s.flag(rng.random() < 0.8)
            elif kind == 8:
                s.flag(rng.random() < 0.8)
            else:
                size = [rng.randrange(20, 101), rng.randrange(5, 51)]
                s.number(1, 100, size[0]).number(1, 50, size[1])
        return s

    add("fuzz_scrollview", [
        # The whole screen, following its size, with the focus.
        seed(80, 25, (0, 0, 25, 80, True, False), (400, 0), None, True, True, 380),
        # A framed view under a frame, on a small screen; a wide store.
        seed(60, 20, (2, 3, 14, 40, True, True), (120, 200), (5, 10, 8, 30), True, False, 300),
        # A store shorter than the view, which grows with the terminal.
        seed(70, 12, (0, 0, 12, 70, False, False), (30, 0), None, True, True, 320),
    ])


def patchdesk():
    """Sessions of patchdesk: the bytes are read from the end (the image's
    places first, then one byte per event), so each seed is written reversed."""
    keys = ["Enter", "Esc", "F10", "Left", "Right", "Up", "Down", "Tab", "F4", "F1", "BS",
            "Home", "End", "PgDn", "PgUp", "Del", "ShiftTab", "m", "k", "t", "u", "a", "n", "p",
            "g", "s", "h", "x", "0", "3", "9", "M", "E", "N", "U", "=", " ", "'",
            "AltP", "AltF", "AltS", "AltI", "AltH", "AltF3"]
    words = ["3", "us", "gr,869", "new.txt", "MENUDEFAULT=", "4D454E55", "17", "0x5",
             "missing.txt", "TEMPLATE='"]

    def event(name):
        if name.startswith("word:"):
            return words.index(name[5:])
        index = keys.index(name)
        return index if index >= 16 else index + len(keys)

    def seed(places, tail, events):
        consumed = list(places) + [1 if tail else 0] + [event(e) for e in events]
        return bytes(reversed(consumed))

    clear = ["End"] + ["BS"] * 12
    menu_default = ["AltP", "m"] + clear + ["word:3", "Enter", "Enter", "F4"]
    keyboard = ["AltP", "k"] + clear + ["word:us", "Enter", "Enter", "F4"]
    template = ["AltP", "t"] + clear + ["word:new.txt", "Enter", "Enter", "F4"]
    find = ["AltF", "t", "word:MENUDEFAULT=", "Enter", "Enter", "Esc", "Esc"]
    seeds = [
        seed([2, 7, 15], False, menu_default + ["AltF3"]),
        seed([0, 3, 20], True, keyboard + template + ["AltP", "u", "AltF3"]),
        seed([4, 9, 12], False, menu_default + keyboard + template + ["AltP", "a", "F4", "AltF3"]),
        seed([1, 1, 1], False, find + ["AltS", "n", "Esc", "AltS", "g", "word:17", "Enter", "Esc"]
             + menu_default + ["AltP", "u", "AltP", "u"] + template + ["F1", "Esc", "AltF3"]),
        seed([3, 5, 11], True, ["AltP", "m", "Enter", "Enter", "Esc"] + template
             + ["AltP", "t"] + clear + ["word:missing.txt", "Enter", "Enter", "Enter"]
             + menu_default + ["AltH", "k", "Esc", "AltI", "s", "AltF3"]),
    ]
    write("fuzz_patchdesk", seeds)


def desktop_dialogs():
    # A desktop of 100 x 30 without random work in the procedures, then the key
    # x (the hex editor) or f (the file dialog) followed by keys inside it
    # (fuzz_desktop.cpp: kind 3 is a key from 1 to 511).
    def start(s):
        return s.number(20, 120, 100).number(8, 50, 30).number(0, 255, 0)

    def key(s, value):
        return s.number(0, 9, 3).number(1, 511, value)

    def end(s):
        # The end of the stream (kind 9, then true), in bytes that read the
        # same however many bytes the callbacks took before them.
        for _ in range(8):
            s.number(0, 9, 9)

    # Editing, marks, copies, undo, neighbours, columns, areas, searches;
    # Enter ends the editor.
    hexkeys = [ord("4"), ord("1"), 9, ord("A"), 333, 333, 336, 337, 304, 333, 333, 304,
               306, 275, 26, ord("f"), ord("f"), 417, 409, 328, 331, 373, 375, 411, 413,
               416, 397, 401, 371, 372, 323, 322, 8, 274, 381, 278, 294, 292, 293, 287,
               302, 280, 20, 6, 1, 7, 338, 339, 4, 2, 407, 316, 13]
    filekeys = [336, 336, 331, 13, 327, 13, 333, 333, ord("*"), ord("."), ord("t"),
                ord("x"), ord("t"), 13, 316, 336, 13, 13, 330, 328, 13, 27]
    seeds = []
    # The hex editor's seeds lead the stream into a prompt box too, whose
    # one-column field must match the windows' picture.
    for moveable in (0, 1):
        s = start(Seed())
        key(s, ord("x"))
        s.number(-80, 140, 0).number(0, 200, 0).number(0, 140, 16).number(0, 30, 0)
        s.flag(False).flag(moveable)
        for k in hexkeys:
            key(s, k)
            if k in (13, 417, 409, 373, 375, 20, 6, 1, 7, 316):
                s.number(0, 3, 1)  # a write-back, when one is asked for, succeeds
        end(s)
        seeds.append(s)
    for kind in (0, 1, 2):
        s = start(Seed())
        key(s, ord("f"))
        s.number(1, 340, 200).number(0, 2, kind).flag(kind == 1).number(0, 60, 0)
        for k in filekeys:
            key(s, k)
        end(s)
        seeds.append(s)
    add("fuzz_desktop", seeds)


if __name__ == "__main__":
    klo_argv()
    klo_string()
    klo_number()
    klo_unquoted()
    strip_ascii7()
    split_lines()
    scrollbuf()
    keydecoder()
    patch()
    command_trust()
    wildcard()
    utf8()
    mountinfo()
    widgets()
    controls()
    scrollview()
    patchdesk()
    desktop_dialogs()
