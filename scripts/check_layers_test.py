#!/usr/bin/env python3
"""The layer check on small trees of its own: an allowed edge passes, an edge the table does
not allow fails and is named with its file and line, and so do a file in no part and a part
that holds no file."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

TABLE = """
src/low:
src/board/board_fault.h:
src/board/fw: src/low src/board/board_fault.h
src/board/instance: src/board/fw
apps/tool: src/*
"""


class LayerCheckTest(unittest.TestCase):
    def tree(self, files):
        top = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", top], check=True))
        files = dict(files)
        files.setdefault("scripts/layers.txt", TABLE)
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            with open(os.path.join(top, path), "w", encoding="utf-8") as f:
                f.write(text)
        return top

    def check(self, top):
        return subprocess.run([sys.executable, CHECK, "--root", top], capture_output=True,
                              text=True)

    BASE = {
        "src/low/low.h": "#pragma once\n",
        "src/board/board_fault.h": "#pragma once\n",
        "src/board/fw/fw.h": '#include "low/low.h"\n#include "board/board_fault.h"\n',
        "src/board/fw/fw.cpp": '#include "board/fw/fw.h"\n#include <vector>\n',
        "src/board/instance/board.h": '#include "board/fw/fw.h"\n',
        "apps/tool/main.cpp": '#include "board/instance/board.h"\n#include "local.h"\n',
        "apps/tool/local.h": "#pragma once\n",
    }

    def test_allowed_edges_pass(self):
        result = self.check(self.tree(self.BASE))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_an_edge_the_table_does_not_allow_fails_with_its_place(self):
        cases = [
            # an upward edge inside the board
            ("src/board/fw/fw.cpp", '#include "board/instance/board.h"\n',
             'src/board/fw/fw.cpp:1: src/board/fw may not include src/board/instance'),
            # the same edge written with <...>, which the build resolves on the same paths
            ("src/board/fw/fw.cpp", '#include <vector>\n#include <board/instance/board.h>\n',
             'src/board/fw/fw.cpp:2: src/board/fw may not include src/board/instance'),
            # a leaf header that reaches up
            ("src/board/board_fault.h", '#include "board/fw/fw.h"\n',
             'src/board/board_fault.h:1: src/board/board_fault.h may not include src/board/fw'),
            # the system reaching into a program's folder, found as the build finds it
            ("src/low/low.h", '#pragma once\n\n#include "local.h"\n',
             'src/low/low.h:3: src/low may not include apps/tool'),
        ]
        for path, text, message in cases:
            with self.subTest(path=path):
                result = self.check(self.tree({**self.BASE, path: text}))
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)

    def test_a_file_in_no_part_fails(self):
        result = self.check(self.tree({**self.BASE, "src/new/new.h": "#pragma once\n"}))
        self.assertEqual(result.returncode, 1)
        self.assertIn("src/new/new.h: in no part of scripts/layers.txt", result.stderr)

    def test_a_part_that_holds_no_file_fails(self):
        table = TABLE + "src/gone: src/low\n"
        result = self.check(self.tree({**self.BASE, "scripts/layers.txt": table}))
        self.assertEqual(result.returncode, 1)
        self.assertIn("scripts/layers.txt: src/gone holds no file of the tree", result.stderr)


if __name__ == "__main__":
    unittest.main()
