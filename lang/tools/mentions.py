#!/usr/bin/python3
"""List text numbers the documents name outside the range table, with their
context (run by hand while writing the string tables)."""
import re, sys, subprocess
ranges = set(map(int, subprocess.run(['/usr/bin/python3', 'ranges.py', sys.argv[1]],
             capture_output=True, text=True).stdout.split('\n')[1].split()))
found = {}
for path in sys.argv[1:]:
    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        for m in re.finditer(r'\b(?:language )?texts? ((?:\d{1,4}(?:\s*(?:"[^"]*"|\([^)]*\)))?(?:\s*(?:,|and|or|to|-|\+)\s*)?)+)', line):
            for num in re.findall(r'(?<![\d.,:])\d{1,4}(?![\d:,.]\d)', re.sub(r'"[^"]*"|\([^)]*\)', '', m.group(1))):
                found.setdefault(int(num), []).append(f'{path}:{n}')
for k in sorted(found):
    mark = '' if k in ranges else '  <-- outside the range table'
    print(k, len(found[k]), found[k][:3], mark)
