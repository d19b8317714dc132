#!/usr/bin/env python3
"""Build the bundled Nomyx sample data set from the avclass500 data.

Reads NOMYX.CFG, NOMYX.DAT and NOMYX.PRV from a source directory (default:
../shared/data/avclass500 relative to the repository root) and writes a
smaller set to data/NOMYX.CFG, data/NOMYX.DAT and data/NOMYX.PRV:

* columns: a fixed list of well-known products, sorted case-insensitively;
* rows: those with at least MIN_FILLED of the kept columns filled, exact
  duplicates (same names in every kept column) dropped, then the first
  MAX_ROWS in source order;
* PRV first column: the full SHA-256, or its first 32 hex digits for every
  row if any full-hash line would be longer than MAX_LINE.

Output is deterministic, with CR LF line ends.  Standard library only.

Usage: python3 tools/make_sample_data.py [SOURCE_DIR] [--out OUT_DIR]
"""

import argparse
import os
import sys

PRODUCTS = [
    "Avast", "AVG", "Avira", "ClamAV", "DrWeb", "Fortinet", "GData",
    "Ikarus", "McAfee", "Panda", "Sophos", "Symantec", "TrendMicro",
]
VERSION_LINE = "Version: avclass500 sample 2016-07-08"
MIN_FILLED = 4
MAX_ROWS = 300
MAX_LINE = 503          # DAT / PRV line, line end not counted
MAX_PRODUCT_LINE = 497
MAX_VERSION_TEXT = 102
MAX_VALUE = 256
SHORT_HASH = 32
EOL = b"\r\n"

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_SOURCE = os.path.join(REPO_ROOT, "..", "shared", "data", "avclass500")
DEFAULT_OUT = os.path.join(REPO_ROOT, "data")


def read_lines(path):
    """Return the non-empty lines of a file, CR LF or LF, as str."""
    with open(path, "rb") as f:
        data = f.read().decode("utf-8")
    return [l for l in data.replace("\r\n", "\n").split("\n") if l]


def split_row(line, path):
    if len(line) < 2 or line[0] != "|" or line[-1] != "|":
        sys.exit("%s: malformed line: %r" % (path, line[:60]))
    return line[1:-1].split("|")


def join_row(cells):
    for c in cells:
        if any(ch in c for ch in "|\r\n\0"):
            sys.exit("bad character in value %r" % c)
        if len(c.encode("utf-8")) > MAX_VALUE:
            sys.exit("value longer than %d bytes: %r" % (MAX_VALUE, c[:60]))
    return "|" + "|".join(cells) + "|"


def blen(s):
    return len(s.encode("utf-8"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("source", nargs="?", default=DEFAULT_SOURCE,
                    help="directory holding the source NOMYX.* files")
    ap.add_argument("--out", default=DEFAULT_OUT,
                    help="output directory (default: data/ in the repo)")
    args = ap.parse_args()

    src = args.source
    cfg = read_lines(os.path.join(src, "NOMYX.CFG"))
    src_products = split_row(cfg[1], "NOMYX.CFG")
    dat = [split_row(l, "NOMYX.DAT")
           for l in read_lines(os.path.join(src, "NOMYX.DAT"))]
    prv = [split_row(l, "NOMYX.PRV")
           for l in read_lines(os.path.join(src, "NOMYX.PRV"))]
    if len(dat) != len(prv):
        sys.exit("NOMYX.DAT and NOMYX.PRV row counts differ")

    products = sorted(PRODUCTS, key=lambda p: (p.lower(), p))
    missing = [p for p in products if p not in src_products]
    if missing:
        sys.exit("products not in source: %s" % ", ".join(missing))
    idx = [src_products.index(p) for p in products]

    rows = []           # (sha256, kept cells)
    seen = set()
    for d, p in zip(dat, prv):
        if len(d) != len(src_products) or p[1:] != d:
            sys.exit("source DAT/PRV rows do not match")
        cells = tuple(d[i] for i in idx)
        if sum(1 for c in cells if c) < MIN_FILLED or cells in seen:
            continue
        seen.add(cells)
        rows.append((p[0], cells))
        if len(rows) == MAX_ROWS:
            break

    version_text = VERSION_LINE[len("Version: "):]
    product_line = join_row(products)
    assert blen(version_text) <= MAX_VERSION_TEXT
    assert blen(product_line) <= MAX_PRODUCT_LINE

    dat_lines = [join_row(c) for _, c in rows]
    prv_lines = [join_row((h,) + c) for h, c in rows]
    if max(blen(l) for l in prv_lines) > MAX_LINE:
        prv_lines = [join_row((h[:SHORT_HASH],) + c) for h, c in rows]
    for l in dat_lines + prv_lines:
        if blen(l) > MAX_LINE:
            sys.exit("line longer than %d bytes: %r" % (MAX_LINE, l[:60]))

    os.makedirs(args.out, exist_ok=True)
    for name, lines in (("NOMYX.CFG", [VERSION_LINE, product_line]),
                        ("NOMYX.DAT", dat_lines),
                        ("NOMYX.PRV", prv_lines)):
        with open(os.path.join(args.out, name), "wb") as f:
            for l in lines:
                f.write(l.encode("utf-8") + EOL)

    print("products: %d, rows: %d, max DAT line: %d, max PRV line: %d"
          % (len(products), len(rows), max(map(blen, dat_lines)),
             max(map(blen, prv_lines))))


if __name__ == "__main__":
    main()
