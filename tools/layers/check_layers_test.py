#!/usr/bin/env python3
"""The layer check passes on a tree whose includes point down and names each upward include."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layers.py')


def run(top, order):
    p = subprocess.run([sys.executable, CHECK, top, order], capture_output=True, text=True)
    return p.returncode, p.stdout


class LayerCheck(unittest.TestCase):
    def tree(self, files, order):
        top = tempfile.mkdtemp()
        for path, text in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, path), 'w') as f:
                f.write(text)
        with open(os.path.join(top, 'layers.txt'), 'w') as f:
            f.write(order)
        return top, os.path.join(top, 'layers.txt')

    def test_cases(self):
        low = 'ulra/src/low/a.h'
        high = 'ulra/src/high/b.h'
        side = 'ulra/src/side/c.h'
        cases = [
            # (name, files, order, exit code, words the output must hold)
            ('down is fine', {low: '#pragma once\n', high: '#include "low/a.h"\n'},
             'ulra/src/low\nulra/src/high\n', 0, ['every include points down']),
            ('up is named with its line',
             {low: '#pragma once\n\n#include "high/b.h"\n', high: '#include "low/a.h"\n'},
             'ulra/src/low\nulra/src/high\n', 1,
             ['ulra/src/low/a.h:3: includes high/b.h from a higher layer (ulra/src/high)']),
            ('one line is one layer, not a licence to include sideways',
             {low: '#include "side/c.h"\n', side: '#pragma once\n'},
             'ulra/src/low ulra/src/side\n', 1, ['from its own layer']),
            ('a folder of code in no layer', {low: '#pragma once\n', high: '#pragma once\n'},
             'ulra/src/low\n', 1, ['ulra/src/high: holds code but is in no layer']),
            ('system and unknown includes are not layers',
             {low: '#include <vector>\n#include "gtest/gtest.h"\n'}, 'ulra/src/low\n', 0, []),
        ]
        for name, files, order, code, words in cases:
            with self.subTest(name):
                top, path = self.tree(files, order)
                rc, out = run(top, path)
                self.assertEqual(rc, code, out)
                for w in words:
                    self.assertIn(w, out)

    def test_the_tree_itself(self):
        top = os.path.dirname(os.path.dirname(os.path.dirname(CHECK)))
        rc, out = run(top, os.path.join(top, 'tools', 'layers', 'layers.txt'))
        self.assertEqual(rc, 0, out)


if __name__ == '__main__':
    unittest.main()
