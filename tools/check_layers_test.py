#!/usr/bin/python3
"""The layer check against small fixture trees, each with one fault or none."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

LAYERS = """
testing: testing
shared: panel
shell: shell uses shared
bridge: bridge uses shared
mail-base noqt: mail/base
mail noqt: mail uses mail-base
mail-programs noqt: mail/cmd uses mail
"""

# A tree that keeps the layers: the shell and the bridge over the wire header,
# a mail package over the base, a program over the package, and a test.
FILES = {
    'panel/wire.h': '#pragma once\n',
    'shell/shell.h': '#pragma once\n#include "panel/wire.h"\n',
    'shell/shell.cpp': '#include "shell/shell.h"\n#include <QObject>\n',
    'bridge/relay.h': '#pragma once\n',
    'bridge/relay.cpp': '#include "bridge/relay.h"\n#include "panel/wire.h"\n',
    'mail/base/error.h': '#pragma once\n',
    'mail/base/error.cpp': '#include "mail/base/error.h"\n',
    'mail/store/store.h': '#pragma once\n#include "mail/base/error.h"\n',
    'mail/store/store.cpp': '#include "mail/store/store.h"\n',
    'mail/cmd/main.cpp': '#include "mail/store/store.h"\n',
    'mail/cmd/fixtures/helper.h': '#pragma once\n',
    'mail/store/store_test.cpp': '#include "mail/store/store.h"\n#include "testing/support.h"\n',
    'testing/support.h': '#pragma once\n',
    'testing/support.cpp': '#include "testing/support.h"\n',
}

TARGETS = {
    'wire': ('INTERFACE_LIBRARY', 'panel', [], []),
    'shell_lib': ('STATIC_LIBRARY', 'shell', ['shell.cpp', 'shell.h'], ['wire', 'Qt6::Core']),
    'relay_lib': ('STATIC_LIBRARY', 'bridge', ['relay.cpp'], ['wire']),
    'base': ('STATIC_LIBRARY', 'mail/base', ['error.cpp'], []),
    'store': ('STATIC_LIBRARY', 'mail/store', ['store.cpp'], ['base']),
    'mail': ('EXECUTABLE', 'mail/cmd', ['main.cpp'], ['store']),
    'support': ('STATIC_LIBRARY', 'testing', ['support.cpp'], []),
    'store_test': ('EXECUTABLE', 'mail/store', ['store_test.cpp'], ['store', 'support']),
}
TESTS = {'store_test'}


def graph_text(root, targets, tests, private=()):
    """The target graph as CMake writes it; links in private are PRIVATE, the rest PUBLIC."""
    lines = []
    for name, (kind, folder, sources, links) in sorted(targets.items()):
        lines.append(f'target\t{name}\t{kind}\t{os.path.join(root, folder)}\t{"ON" if name in tests else "NOTFOUND"}')
        lines.extend(f'SOURCES\t{name}\t{source}' for source in sources)
        for link in links:
            if kind != 'INTERFACE_LIBRARY':
                lines.append(f'LINK_LIBRARIES\t{name}\t{link}')
            linked = f'$<LINK_ONLY:{link}>' if (name, link) in private else link
            lines.append(f'INTERFACE_LINK_LIBRARIES\t{name}\t{linked}')
    return '\n'.join(lines) + '\n'


def findings(files=None, targets=None, tests=TESTS, private=(), layers=LAYERS):
    with tempfile.TemporaryDirectory() as root:
        for path, text in (FILES if files is None else files).items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w', encoding='utf-8') as file:
                file.write(text)
        graph = check_layers.read_graph(graph_text(root, TARGETS if targets is None else targets, tests, private))
        return check_layers.Checker(graph, check_layers.Layers(layers), root).run()


def changed(mapping, **changes):
    copy = dict(mapping)
    copy.update(changes)
    return copy


class LayerCheck(unittest.TestCase):
    def test_a_tree_that_keeps_the_layers_passes(self):
        self.assertEqual(findings(), [])

    def test_faults_are_found(self):
        cases = [
            ('a link loop',
             dict(targets=changed(TARGETS, base=('STATIC_LIBRARY', 'mail/base', ['error.cpp'], ['store']))),
             'targets in a loop: base -> store (links); store -> base (links)'),
            ('a loop made by an include',
             dict(files=changed(FILES, **{'mail/base/error.cpp': '#include "mail/store/store.h"\n'})),
             'targets in a loop: base -> store (mail/base/error.cpp includes "mail/store/store.h"); store -> base (links)'),
            ('an upward edge',
             dict(targets=changed(TARGETS, relay_lib=('STATIC_LIBRARY', 'bridge', ['relay.cpp'], ['wire', 'shell_lib']))),
             'relay_lib (bridge): uses shell_lib (shell), which bridge may not use (links)'),
            ('an include of a target not linked',
             dict(files=changed(FILES, **{'bridge/relay.cpp': '#include "shell/shell.h"\n'})),
             'relay_lib: bridge/relay.cpp includes "shell/shell.h", a header of shell_lib, which relay_lib does not link'),
            ('an include through a private link',
             dict(files=changed(FILES, **{'mail/cmd/main.cpp': '#include "mail/base/error.h"\n'}),
                  private={('store', 'base')}),
             'mail: mail/cmd/main.cpp includes "mail/base/error.h", a header of base, which mail does not link'),
            ('an include of a header-only target not linked',
             dict(files=changed(FILES, **{'mail/store/store.cpp': '#include "panel/wire.h"\n'})),
             'store: mail/store/store.cpp includes "panel/wire.h", a header of wire, which store does not link'),
            ("an include of a package's main header, which has no source of its name",
             dict(files=changed(FILES, **{'mail/store/store.h': '#pragma once\n', 'mail/store/api.h': '#pragma once\n',
                                          'mail/base/error.cpp': '#include "mail/store/api.h"\n'})),
             'base: mail/base/error.cpp includes "mail/store/api.h", a header of store, which base does not link'),
            ('an include of a header of no target from a group below',
             dict(files=changed(FILES, **{'mail/store/store.cpp': '#include "mail/cmd/fixtures/helper.h"\n'})),
             'store (mail): mail/store/store.cpp includes "mail/cmd/fixtures/helper.h", a header of mail-programs, '
             'which mail may not use'),
            ('Qt through another target',
             dict(targets=changed(TARGETS, base=('STATIC_LIBRARY', 'mail/base', ['error.cpp'], ['qtlib']),
                                  qtlib=('STATIC_LIBRARY', 'mail/base', [], ['Qt6::Gui'])),),
             'base (mail-base): links Qt (Qt6::Gui), which its group must not'),
            ('product code using test code',
             dict(targets=changed(TARGETS, store=('STATIC_LIBRARY', 'mail/store', ['store.cpp'], ['base', 'support']))),
             'store (mail): uses support (testing), which mail may not use (links)'),
            ('a package using a program',
             dict(targets=changed(TARGETS, store=('STATIC_LIBRARY', 'mail/store', ['store.cpp'], ['base', 'mail']))),
             'store: uses the program mail (links); programs come last'),
            ('a folder without a layer',
             dict(targets=changed(TARGETS, extra=('STATIC_LIBRARY', 'elsewhere', [], []))),
             'extra: its folder elsewhere has no layer in tools/layers.txt'),
        ]
        for name, arguments, expected in cases:
            with self.subTest(name):
                self.assertIn(expected, findings(**arguments))

    def test_a_test_helper_header_serves_the_tests_beside_it(self):
        # A header-only helper in a package folder, used by a test there that
        # does not link the package.
        files = changed(FILES, **{'mail/store/fake.h': '#pragma once\n#include "testing/support.h"\n',
                                  'mail/store/fake_test.cpp': '#include "mail/store/fake.h"\n'})
        targets = changed(TARGETS, fake_test=('EXECUTABLE', 'mail/store', ['fake_test.cpp'], ['support']))
        self.assertEqual(findings(files=files, targets=targets, tests={'store_test', 'fake_test'}), [])

    def test_tests_may_use_the_test_helpers(self):
        self.assertEqual(findings(tests=TESTS), [])
        self.assertIn('store_test (mail): uses support (testing), which mail may not use (links)',
                      findings(tests=set()))

    def test_a_layer_may_only_use_layers_above_it(self):
        for text, message in [
            ('low: a uses high\nhigh: b\n', 'low uses high, which is not declared above it'),
            ('a: x\nb: x\n', 'the folder x is already in a'),
            ('a: x\na: y\n', 'the group a is declared twice'),
            ('a x\n', 'cannot read'),
        ]:
            with self.subTest(text):
                with self.assertRaises(check_layers.LayerError) as raised:
                    check_layers.Layers(text)
                self.assertIn(message, str(raised.exception))

    def test_the_deepest_folder_decides(self):
        layers = check_layers.Layers(LAYERS)
        self.assertEqual(layers.group_of('mail/cmd/vesk-mail'), 'mail-programs')
        self.assertEqual(layers.group_of('mail/store'), 'mail')
        self.assertEqual(layers.group_of('mailbox'), None)


if __name__ == '__main__':
    unittest.main()
