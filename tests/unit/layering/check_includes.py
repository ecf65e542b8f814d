#!/usr/bin/env python3
"""Fails when a library includes what its layer may not use, when two units anywhere in the tree
include each other in a circle, or when parts of the DVD source do.

The DVD source and the shared records must build and be tested without a display and without
FFmpeg, and the engine without Qt; the compiler cannot see that, since every library shares the
project root as include root. So this reads every #include of the libraries (and of the tests,
which must not lean on benchmark code) and names each one that crosses a line. Within dvdsource/
the concern folders (disc/, stream/, mpeg2/ ...) must not include each other in a circle, nor may
two modules of different folders; the top folder (session, status, host services, sinks) is the
face and the common ground every concern may use. Across the whole tree no units may include each
other in a circle, a unit being a header and its source together (a.h and a.cpp): a circle means
neither can be understood, tested or replaced without the other. The engine reaches the DVD source
through that face alone: an include of convert/ that names a file below dvdsource/'s top folder
fails, so that what the engine needs of the reader or the decoders is offered there first.

Usage: check_includes.py SOURCE_DIR
"""
import os
import re
import sys

QT = re.compile(r'^(Q[A-Za-z]|qt|Qt)')
FFMPEG = re.compile(r'^(libav|libsw|libpostproc)')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# What each folder may include of the project's own folders; None: any of them.
OWN = {
    'common': {'common'},
    'platform': {'platform'},
    'dvdsource': {'common', 'platform', 'dvdsource'},
    'convert': {'common', 'platform', 'dvdsource', 'convert'},
    'app': None,
    'tools': None,
    'bench': None,
    'tests': None,
}
PROJECT_FOLDERS = {'common', 'platform', 'dvdsource', 'convert', 'app', 'tools', 'bench', 'tests',
                   'resources'}
NO_QT = {'common', 'platform', 'dvdsource', 'convert'}   # convert's Qt views live in qt/ folders
NO_FFMPEG = {'common', 'platform', 'dvdsource'}
# Folders that may include of dvdsource/ only its top folder, the face.
DVDSOURCE_FACE_ONLY = {'convert'}
# Benchmarks are measuring programs, not test support: a test needing demultiplexed video takes it
# from FFmpeg, not from a benchmark's parser.
NO_BENCH = {'tests'}


def offences(root):
    for top, allowed in OWN.items():
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs[:] = [d for d in dirs if not (top == 'tests' and d == 'fixtures')]
            toolkit_view = '/qt' in folder[len(base):] + '/'
            for name in files:
                if not name.endswith(('.h', '.hpp', '.c', '.cc', '.cpp')):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        where = f'{rel}:{number}: #include {kind}{target}{">" if kind == "<" else chr(34)}'
                        if top in NO_QT and not toolkit_view and QT.match(target):
                            yield f'{where}: Qt in {top}/'
                        if top in NO_FFMPEG and FFMPEG.match(target):
                            yield f'{where}: FFmpeg in {top}/'
                        if kind != '"':
                            continue
                        resolved = os.path.normpath(os.path.join(os.path.dirname(rel), target))
                        first = target.split('/')[0]
                        from_root = os.path.normpath(target)
                        if first not in PROJECT_FOLDERS:
                            from_root = resolved  # relative to the including file
                            first = resolved.split('/')[0]
                        if first not in PROJECT_FOLDERS:
                            continue
                        if top in NO_BENCH and first == 'bench':
                            yield f'{where}: benchmark code in {top}/'
                        if allowed is not None and first not in allowed:
                            yield f'{where}: {first}/ in {top}/'
                        if (top in DVDSOURCE_FACE_ONLY and first == 'dvdsource'
                                and len(from_root.split('/')) > 2):
                            yield f'{where}: below dvdsource/\'s face in {top}/'


def dvdsource_includes(root):
    """(including module, included module) pairs, modules named by path without extension."""
    base = os.path.join(root, 'dvdsource')
    for folder, _, files in os.walk(base):
        for name in files:
            path = os.path.join(folder, name)
            module = os.path.splitext(os.path.relpath(path, root))[0]
            with open(path, encoding='utf-8', errors='replace') as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and m.group(1) == '"' and m.group(2).startswith('dvdsource/'):
                        target = os.path.splitext(m.group(2))[0]
                        if target != module:
                            yield module, target


def circles(edges):
    """Every strongly connected set of more than one node."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in list(edges):
        if v not in index:
            visit(v)
    return found


def unit_includes(root):
    """(including unit, included unit) pairs over every folder of the tree, a unit named by its
    path without extension, so that a header and its source are one. Only includes that name a
    file of the tree count, taken from the root or else beside the including file."""
    for top in OWN:
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs[:] = [d for d in dirs if not (top == 'tests' and d == 'fixtures')]
            for name in files:
                if not name.endswith(('.h', '.hpp', '.c', '.cc', '.cpp')):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root)
                unit = os.path.splitext(rel)[0]
                with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if not m or m.group(1) != '"':
                            continue
                        target = m.group(2)
                        for candidate in (target, os.path.join(os.path.dirname(rel), target)):
                            candidate = os.path.normpath(candidate)
                            if os.path.isfile(os.path.join(root, candidate)):
                                included = os.path.splitext(candidate)[0]
                                if included != unit:
                                    yield unit, included
                                break


def unit_circle_offences(root):
    units = {}
    for a, b in unit_includes(root):
        units.setdefault(a, set()).add(b)
    for group in circles(units):
        links = [f'{a} -> {b}' for a in group for b in sorted(units.get(a, ())) if b in group]
        yield 'units include each other in a circle: ' + ', '.join(links)


def concern(module):
    parts = module.split('/')
    return parts[1] if len(parts) > 2 else None  # None: the top folder


def circle_offences(root):
    modules, concerns = {}, {}
    for a, b in dvdsource_includes(root):
        modules.setdefault(a, set()).add(b)
        ca, cb = concern(a), concern(b)
        if ca and cb and ca != cb:
            concerns.setdefault(ca, set()).add(cb)
    for group in circles(modules):
        if len({concern(m) for m in group}) > 1:
            yield 'modules of different concerns include each other: ' + ', '.join(group)
    for group in circles(concerns):
        links = [f'{a}/ -> {b}/' for a in group for b in sorted(concerns.get(a, ())) if b in group]
        yield 'dvdsource concerns include each other: ' + ', '.join(links)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../..')
    root = os.path.abspath(root)
    found = list(offences(root)) + list(circle_offences(root)) + list(unit_circle_offences(root))
    for o in found:
        print(o)
    if found:
        print(f'{len(found)} include(s) or circle(s) cross a layer')
        return 1
    print('every include keeps to its layer; no circles between units or the DVD source\'s concerns')
    return 0


if __name__ == '__main__':
    sys.exit(main())
