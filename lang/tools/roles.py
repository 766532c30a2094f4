#!/usr/bin/python3
"""For each id of the range table, show where the documents name the bare
number (run by hand while writing the string tables)."""
import re, sys, subprocess
ids = sorted(set(map(int, subprocess.run(['/usr/bin/python3', 'ranges.py', sys.argv[1]],
             capture_output=True, text=True).stdout.split('\n')[1].split())))
lines = []
for path in sys.argv[1:]:
    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        lines.append((path[-11:-3], n, line))
want = set(int(x) for x in sys.stdin.read().split())
for k in ids:
    if k not in want:
        continue
    print(f'== {k}')
    c = 0
    for p, n, line in lines:
        for m in re.finditer(rf'(?<![\d.,×x])\b{k}\b(?![\d×]| ×| x \d|,\d|\.\d| twips)', line):
            print(f'   {p}:{n}: ' + line[max(0, m.start()-90):m.end()+90].strip().replace('\n', ' '))
            c += 1
            break
        if c >= 3:
            break
