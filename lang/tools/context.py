#!/usr/bin/python3
"""Show, per text number, the sentences of the documents that use it
(run by hand while writing the string tables)."""
import re, sys, subprocess
ranges = set(map(int, subprocess.run(['/usr/bin/python3', 'ranges.py', sys.argv[1]],
             capture_output=True, text=True).stdout.split('\n')[1].split())) | {3137}
hits = {}
for path in sys.argv[1:]:
    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        if not re.search(r'\btexts?\b', line):
            continue
        for m in re.finditer(r'\b(\d{1,4})\b', line):
            k = int(m[1])
            if k in ranges and re.search(r'\btexts?\b', line[max(0, m.start()-200):m.start()]):
                hits.setdefault(k, []).append(f'{path[-11:-3]}:{n}: ' + line[max(0, m.start()-100):m.end()+160].strip())
for k in sorted(ranges):
    print(f'== {k}')
    for h in hits.get(k, [])[:6]:
        print('   ' + h)
