#!/usr/bin/env python3
# Copyright 2026 the Kelp Studio authors. SPDX-License-Identifier: GPL-3.0-or-later
"""Writes tests/fixtures/css/peer-verdicts.tsv: what a second, independent CSS
validator (the npm package csstree-validator, run as a black box through npx)
reports on each style sheet of tests/fixtures/css. The CSS checker's comparison
test reads the file, so the tests need neither the network nor Node.

Run by hand after a sheet is added or changed (it needs npx and the npm registry):
    python3 tools/checker/peer_css_verdicts.py
Each line is: sheet, first line, last line, message (tab-separated); a sheet the
peer finds clean has one line with "-" in place of the lines."""

import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
SHEETS = os.path.join(ROOT, 'tests', 'fixtures', 'css')
OUT = os.path.join(SHEETS, 'peer-verdicts.tsv')
PEER = 'csstree-validator@4.0.1'
# "file":12.3-12.9: error: message   (the end may be missing: "file":170.2: error: ...)
LINE = re.compile(r'^"(?P<file>[^"]+)":(?P<line>\d+)\.\d+(?:-(?P<end>\d+)\.\d+)?: error: (?P<message>.*)$')


def verdicts(path):
    run = subprocess.run(['npx', '--yes', PEER, '-r', 'gnu', path], capture_output=True, text=True)
    found = []
    current = None
    for line in (run.stdout + run.stderr).splitlines():
        m = LINE.match(line)
        if m:
            current = [int(m.group('line')), int(m.group('end') or m.group('line')), m.group('message')]
            found.append(current)
        elif current is not None:
            # A message that runs over lines (a value holding a line break).
            current[2] += ' ' + line.strip()
    if run.returncode != 0 and not found:
        sys.exit('%s failed on %s: %s' % (PEER, path, run.stderr.strip()))
    return sorted(found)


def main():
    rows = ['# Written by tools/checker/peer_css_verdicts.py with %s; do not edit.' % PEER]
    for name in sorted(os.listdir(SHEETS)):
        if not name.endswith('.css'):
            continue
        found = verdicts(os.path.join(SHEETS, name))
        if not found:
            rows.append('%s\t-\t-\t-' % name)
        for first, last, message in found:
            rows.append('%s\t%d\t%d\t%s' % (name, first, last, message.replace('\t', ' ')))
    with open(OUT, 'w', encoding='utf-8') as f:
        f.write('\n'.join(rows) + '\n')
    print('%d sheets, %d verdicts' % (len({r.split('\t')[0] for r in rows[1:]}), sum(1 for r in rows[1:] if '\t-\t' not in r)))


if __name__ == '__main__':
    main()
