#!/usr/bin/python3
"""Collect the German wordings the documents quote next to text numbers
(run by hand while writing the string tables)."""
import re, sys, subprocess
ranges = set(map(int, subprocess.run(['/usr/bin/python3', 'ranges.py', sys.argv[1]],
             capture_output=True, text=True).stdout.split('\n')[1].split())) | {3137}
quotes = {}
for path in sys.argv[1:]:
    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        for m in re.finditer(r'\b(\d{1,4})\s*(?:\(|,\s*)?"((?:[^"\\]|\\.)*)"', line):
            k = int(m[1])
            if k in ranges:
                quotes.setdefault(k, set()).add(m[2])
for k in sorted(quotes):
    for q in sorted(quotes[k]):
        print(f'{k}\t{q}')
