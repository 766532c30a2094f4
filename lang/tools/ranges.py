#!/usr/bin/python3
"""Print the ids of the range table (run by hand while writing the string tables)."""
import re, sys
text = open(sys.argv[1], encoding='utf-8').read()
start = text.index('| Ids | Role | Examples |')
end = text.index('**Interfaces**', start)
ids = []
for line in text[start:end].splitlines()[2:]:
    if not line.startswith('|'):
        continue
    cell = line.split('|')[1]
    for part in cell.split(','):
        part = part.strip()
        m = re.fullmatch(r'(\d+)-(\d+)', part)
        if m:
            ids += range(int(m[1]), int(m[2]) + 1)
        elif part.isdigit():
            ids.append(int(part))
print(len(ids), len(set(ids)))
print(' '.join(map(str, sorted(ids))))
