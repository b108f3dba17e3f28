#!/usr/bin/python3
"""Checks the build's target graph against the declared layers.

Reads the target graph that CMake writes at configure time
(vesk-target-graph.tsv in the build folder: every target with its type,
folder, sources and links) and the layers in tools/layers.txt, scans the
#include "..." lines of every target's sources, and fails when

  - a target's folder has no layer;
  - a target links, or includes a header of, a target it may not use: one of
    a group its layer does not use, test code from product code, a program;
  - a source includes a header of a target that its own target does not link
    (directly, or through another target's public links);
  - a group that links no Qt does, even through another target;
  - targets depend on each other in a loop, by links or by includes.

Usage: check_layers.py <target graph> <layers file> <source folder> [<build folder>]
"""

import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = ('.cpp', '.cc', '.c')
TEST_SUPPORT_SUFFIXES = ('_testing', '_testkit')
TESTING_GROUP = 'testing'


class LayerError(Exception):
    pass


class Layers:
    """The groups of tools/layers.txt in their order, lowest first."""

    def __init__(self, text, where='layers'):
        self.order = []
        self.noqt = set()
        self.uses = {}
        self.folders = {}  # folder, relative to the source folder -> group
        line_pattern = re.compile(r'^([\w-]+)((?:[ \t]+noqt)?)[ \t]*:[ \t]*(.*)$')
        for number, raw in enumerate(text.splitlines(), 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            match = line_pattern.match(line)
            if not match:
                raise LayerError(f'{where}:{number}: cannot read "{raw.strip()}"')
            name, noqt, rest = match.group(1), match.group(2).strip(), match.group(3).split()
            if name in self.uses:
                raise LayerError(f'{where}:{number}: the group {name} is declared twice')
            folders, uses = (rest[:rest.index('uses')], rest[rest.index('uses') + 1:]) if 'uses' in rest else (rest, [])
            for used in uses:
                if used not in self.uses:
                    raise LayerError(f'{where}:{number}: {name} uses {used}, which is not declared above it')
            for folder in folders:
                folder = folder.strip('/')
                if folder in self.folders:
                    raise LayerError(f'{where}:{number}: the folder {folder} is already in {self.folders[folder]}')
                self.folders[folder] = name
            self.order.append(name)
            self.uses[name] = set(uses)
            if noqt:
                self.noqt.add(name)
        self.allowed = {}
        for name in self.order:  # lower groups are complete by now
            allowed = set(self.uses[name])
            for used in self.uses[name]:
                allowed |= self.allowed[used]
            self.allowed[name] = allowed

    def group_of(self, folder):
        """The group of the deepest declared folder holding folder (relative), or None."""
        parts = folder.strip('/').split('/') if folder.strip('/') else []
        for length in range(len(parts), 0, -1):
            group = self.folders.get('/'.join(parts[:length]))
            if group:
                return group
        return None

    def may_use(self, user, used, user_is_test):
        return used == user or used in self.allowed[user] or (user_is_test and used == TESTING_GROUP)


class Target:
    def __init__(self, name, kind, folder, test):
        self.name = name
        self.kind = kind
        self.folder = folder
        self.test = test
        self.sources = []
        self.links = []      # LINK_LIBRARIES: (name, link_only)
        self.interface = []  # INTERFACE_LINK_LIBRARIES: (name, link_only)


def link_entry(value):
    """(name, link only) of a link item; None for other generator expressions."""
    match = re.fullmatch(r'\$<LINK_ONLY:([^<>$]+)>', value)
    if match:
        return match.group(1), True
    if '$<' in value:
        return None
    return value, False


def read_graph(text):
    targets = {}
    for raw in text.splitlines():
        fields = raw.split('\t')
        if fields[0] == 'target' and len(fields) == 5:
            name, kind, folder, test = fields[1:]
            targets[name] = Target(name, kind, folder, test.upper() in ('ON', 'TRUE', '1'))
        elif len(fields) == 3 and fields[1] in targets:
            target = targets[fields[1]]
            if fields[0] == 'SOURCES':
                if '$<' not in fields[2]:
                    target.sources.append(os.path.normpath(os.path.join(target.folder, fields[2])))
            elif fields[0] in ('LINK_LIBRARIES', 'INTERFACE_LINK_LIBRARIES'):
                entry = link_entry(fields[2])
                if entry:
                    (target.links if fields[0] == 'LINK_LIBRARIES' else target.interface).append(entry)
    return targets


def is_qt(name):
    return name.startswith('Qt6::') or name.startswith('Qt::')


class Checker:
    def __init__(self, targets, layers, source_root, build_root=None):
        self.targets = targets
        self.layers = layers
        self.root = os.path.realpath(source_root)
        self.build = os.path.realpath(build_root) if build_root else None
        self.findings = set()
        self.edges = defaultdict(dict)  # user -> used -> why
        self.group = {}
        self.listed = defaultdict(set)  # file -> targets that list it
        for target in targets.values():
            for source in target.sources:
                self.listed[os.path.realpath(source)].add(target.name)
        self.sources_in = defaultdict(set)  # folder -> targets with sources right there
        for file, names in self.listed.items():
            self.sources_in[os.path.dirname(file)] |= names
        self.folders = defaultdict(list)  # folder -> targets defined there
        for target in targets.values():
            self.folders[os.path.realpath(target.folder)].append(target.name)

    def relative(self, path):
        return os.path.relpath(path, self.root)

    def in_tree(self, path):
        inside = path == self.root or path.startswith(self.root + os.sep)
        in_build = self.build and (path == self.build or path.startswith(self.build + os.sep))
        return inside and not in_build

    def is_test(self, name):
        target = self.targets[name]
        return target.test or name.endswith(TEST_SUPPORT_SUFFIXES) or self.group.get(name) == TESTING_GROUP

    def run(self):
        for name, target in sorted(self.targets.items()):
            group = self.layers.group_of(self.relative(os.path.realpath(target.folder)))
            if group is None:
                self.findings.add(f'{name}: its folder {self.relative(target.folder)} has no layer in tools/layers.txt')
            else:
                self.group[name] = group
        for name, target in sorted(self.targets.items()):
            for used, _ in target.links + target.interface:
                if used in self.targets:
                    self.edges[name].setdefault(used, 'links')
            self.check_includes(name)
        for user, used_targets in sorted(self.edges.items()):
            for used, why in sorted(used_targets.items()):
                self.check_edge(user, used, why)
        self.check_qt()
        self.check_loops()
        return sorted(self.findings)

    def preference(self, name):
        """Of several owners of a header, a library before a program, product code before tests."""
        return self.targets[name].kind == 'EXECUTABLE', self.is_test(name), name

    def visible(self, name):
        """Targets whose headers name may include: what it links, and their public links."""
        seen = set()
        frontier = [used for used, _ in self.targets[name].links + self.targets[name].interface]
        while frontier:
            used = frontier.pop()
            if used in seen or used not in self.targets:
                continue
            seen.add(used)
            frontier.extend(entry for entry, link_only in self.targets[used].interface if not link_only)
        return seen

    def owner(self, header):
        """The targets a header belongs to, or (None, group) for a header of no target.

        In this order: the targets that list the header, or its source file
        of the same name; a header-only target defined in the nearest folder
        that defines targets; the targets with sources in the header's own
        folder (a package's main header). A header in a folder without
        sources (a test fixture, say) belongs to no target, only to the group
        of its folder."""
        if header in self.listed:
            return self.listed[header], None
        stem = os.path.splitext(header)[0]
        for suffix in SOURCE_SUFFIXES:
            if stem + suffix in self.listed:
                return self.listed[stem + suffix], None
        folder = os.path.dirname(header)
        while self.in_tree(folder) and folder not in self.folders:
            folder = os.path.dirname(folder)
        header_only = {name for name in self.folders.get(folder, []) if self.targets[name].kind == 'INTERFACE_LIBRARY'}
        if header_only:
            return header_only, None
        neighbours = self.sources_in.get(os.path.dirname(header))
        if neighbours:
            return neighbours, None
        return None, self.layers.group_of(self.relative(os.path.dirname(header)))

    def resolve(self, including, text):
        for candidate in (os.path.join(self.root, text), os.path.join(os.path.dirname(including), text)):
            path = os.path.realpath(candidate)
            if os.path.isfile(path) and self.in_tree(path):
                return path
        return None

    def check_includes(self, name):
        if name not in self.group:
            return
        visible = self.visible(name)
        user_is_test = self.is_test(name)
        pending = [os.path.realpath(source) for source in self.targets[name].sources]
        scanned = set()
        while pending:
            path = pending.pop()
            if path in scanned or not self.in_tree(path) or not os.path.isfile(path):
                continue
            scanned.add(path)
            with open(path, encoding='utf-8', errors='replace') as file:
                text = file.read()
            for included in INCLUDE.findall(text):
                header = self.resolve(path, included)
                if header is None:
                    continue
                pending.append(header)
                owners, group = self.owner(header)
                why = f'{self.relative(path)} includes "{included}"'
                if owners is None:
                    if group is None:
                        self.findings.add(f'{name}: {why}, which lies in a folder with no layer')
                    elif not self.layers.may_use(self.group[name], group, user_is_test):
                        self.findings.add(f'{name} ({self.group[name]}): {why}, a header of {group}, '
                                          f'which {self.group[name]} may not use')
                    continue
                if name in owners:
                    continue
                reachable = owners & visible
                if reachable:
                    self.edges[name].setdefault(min(reachable, key=self.preference), why)
                else:
                    owner = min(owners, key=self.preference)
                    self.edges[name].setdefault(owner, why)
                    self.findings.add(f'{name}: {why}, a header of {owner}, which {name} does not link')

    def check_edge(self, user, used, why):
        if user not in self.group or used not in self.group:
            return
        target = self.targets[used]
        if target.kind == 'EXECUTABLE':
            self.findings.add(f'{user}: uses the program {used} ({why}); programs come last')
        if self.is_test(used) and not self.is_test(user):
            self.findings.add(f'{user}: product code uses the test code {used} ({why})')
        user_group, used_group = self.group[user], self.group[used]
        if not self.layers.may_use(user_group, used_group, self.is_test(user)):
            self.findings.add(f'{user} ({user_group}): uses {used} ({used_group}), which {user_group} may not use ({why})')

    def check_qt(self):
        for name in sorted(self.targets):
            if self.group.get(name) not in self.layers.noqt:
                continue
            seen, frontier = set(), [entry for entry, _ in self.targets[name].links + self.targets[name].interface]
            while frontier:
                used = frontier.pop()
                if used in seen:
                    continue
                seen.add(used)
                if is_qt(used):
                    self.findings.add(f'{name} ({self.group[name]}): links Qt ({used}), which its group must not')
                elif used in self.targets:
                    frontier.extend(entry for entry, _ in self.targets[used].interface)

    def check_loops(self):
        # Tarjan's strongly connected components, without recursion.
        index, low, on_stack, stack, counter = {}, {}, set(), [], [0]
        for start in sorted(self.targets):
            if start in index:
                continue
            work = [(start, iter(sorted(self.edges.get(start, {}))))]
            index[start] = low[start] = counter[0]
            counter[0] += 1
            stack.append(start)
            on_stack.add(start)
            while work:
                node, children = work[-1]
                child = next(children, None)
                if child is not None:
                    if child not in index:
                        index[child] = low[child] = counter[0]
                        counter[0] += 1
                        stack.append(child)
                        on_stack.add(child)
                        work.append((child, iter(sorted(self.edges.get(child, {})))))
                    elif child in on_stack:
                        low[node] = min(low[node], index[child])
                    continue
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    component = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        component.append(member)
                        if member == node:
                            break
                    if len(component) > 1:
                        self.findings.add(self.describe_loop(sorted(component)))

    def describe_loop(self, component):
        members = set(component)
        steps = []
        for user in component:
            for used, why in sorted(self.edges[user].items()):
                if used in members:
                    steps.append(f'{user} -> {used} ({why})')
        return 'targets in a loop: ' + '; '.join(steps)


def main(argv):
    if len(argv) not in (4, 5):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    graph_file, layers_file, source_root = argv[1:4]
    build_root = argv[4] if len(argv) == 5 else os.path.dirname(os.path.abspath(graph_file))
    try:
        with open(layers_file, encoding='utf-8') as file:
            layers = Layers(file.read(), layers_file)
        with open(graph_file, encoding='utf-8') as file:
            targets = read_graph(file.read())
    except (OSError, LayerError) as error:
        print(f'layer check: {error}', file=sys.stderr)
        return 2
    checker = Checker(targets, layers, source_root, build_root)
    findings = checker.run()
    if findings:
        print(f'layer check: {len(findings)} problem(s)')
        for finding in findings:
            print('  ' + finding)
        return 1
    edge_count = sum(len(used) for used in checker.edges.values())
    print(f'layer check: {len(targets)} targets and {edge_count} dependencies between them keep the layers '
          f'{" < ".join(layers.order)}, with no loop')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
