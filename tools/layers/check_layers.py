#!/usr/bin/env python3
"""Fails on an include that reaches from a lower layer up to a higher one.

The layers are listed in layers.txt beside this file, lowest first, one line a layer. A file
may include files of its own folder, of the folders below its layer, and nothing else;
folders that share a line are one layer but may not include each other; a sub-folder of a
listed folder that no line lists is a part of that folder's layer. Tests, benchmarks,
fuzz targets and tools sit above everything and are not checked. Runs in well under a second
and needs no build.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE = ('.h', '.hpp', '.cpp', '.cc', '.c')
# Where a quoted include is looked up, as the build's include path has them.
ROOTS = ('', 'ulra/src', 'zq/src', 'glintrove/src')
MODULES = ('ulra/src', 'zq/src', 'glintrove/src', 'native', 'host')
EXEMPT = {'tests', 'fuzz', 'testing'}


def read_layers(path):
    layers = []
    for raw in open(path, encoding='utf-8'):
        line = raw.split('#', 1)[0].split()
        if line:
            layers.append([f.rstrip('/') for f in line])
    return layers


def main(argv):
    top = os.path.abspath(argv[1]) if len(argv) > 1 else os.path.dirname(os.path.dirname(HERE))
    order = argv[2] if len(argv) > 2 else os.path.join(HERE, 'layers.txt')
    layers = read_layers(order)
    rank = {}
    for i, folders in enumerate(layers):
        for f in folders:
            if f in rank:
                print(f'{order}: {f} is listed twice')
                return 2
            rank[f] = i

    def folder_of(rel):
        # The deepest listed folder that holds the file.
        d = os.path.dirname(rel)
        while d:
            if d in rank:
                return d
            d = os.path.dirname(d)
        return None

    def parts_of(base):
        # A folder's own sub-folders that no line lists are parts of its layer (a large phase
        # split into files of its own), one level down.
        if not os.path.isdir(base):
            return []
        return sorted(s for s in os.listdir(base)
                      if os.path.isdir(os.path.join(base, s)) and s not in EXEMPT
                      and os.path.relpath(os.path.join(base, s), top) not in rank)

    checked, bad = 0, []
    for folder in rank:
        base = os.path.join(top, folder)
        if not os.path.isdir(base):
            bad.append(f'{folder}: listed in {os.path.relpath(order, top)} but missing')
            continue
        files = [(name, folder) for name in sorted(os.listdir(base))]
        for part in parts_of(base):
            files += [(f'{part}/{name}', f'{folder}/{part}')
                      for name in sorted(os.listdir(os.path.join(base, part)))]
        for name, here in files:
            rel = f'{folder}/{name}'
            if not name.endswith(SOURCE) or not os.path.isfile(os.path.join(top, rel)):
                continue
            checked += 1
            with open(os.path.join(top, rel), encoding='utf-8', errors='replace') as f:
                for n, text in enumerate(f, 1):
                    m = INCLUDE.match(text)
                    if not m:
                        continue
                    target = None
                    for r in ROOTS + (here,):
                        cand = os.path.normpath(os.path.join(r, m.group(1)))
                        if os.path.isfile(os.path.join(top, cand)):
                            target = cand
                            break
                    if target is None:
                        continue
                    to = folder_of(target)
                    if to is None:
                        if not target.startswith(('ulra/', 'zq/', 'glintrove/', 'native/', 'host/')):
                            continue
                        bad.append(f'{rel}:{n}: includes {m.group(1)}, which is in no layer')
                    elif to != folder and rank[to] >= rank[folder]:
                        how = 'its own layer' if rank[to] == rank[folder] else 'a higher layer'
                        bad.append(f'{rel}:{n}: includes {m.group(1)} from {how} ({to})')
    # A folder of code that no layer lists would escape the check.
    for module in MODULES:
        for d, subdirs, files in os.walk(os.path.join(top, module)):
            rel = os.path.relpath(d, top)
            subdirs[:] = [s for s in subdirs if s not in EXEMPT]
            part = os.path.dirname(rel) in rank and os.path.basename(rel) in parts_of(
                os.path.join(top, os.path.dirname(rel)))
            if rel not in rank and not part and any(f.endswith(SOURCE) for f in files):
                bad.append(f'{rel}: holds code but is in no layer')
    if bad:
        print('\n'.join(bad))
        print(f'layers: {len(bad)} include(s) against the order, {checked} files read')
        return 1
    print(f'layers: {checked} files in {len(layers)} layers, every include points down')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
