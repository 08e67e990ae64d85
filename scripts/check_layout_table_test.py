#!/usr/bin/env python3
"""The layout table check on small trees of its own: each way a folder may be named passes;
a folder the table leaves out, and a row for a folder the tree lacks, fail with their names."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layout_table.py")

TABLE = """# A tree

| folder | what it holds |
|---|---|
| `src/low` | its own row |
| `src/kit/*` | a row over every folder below `src/kit` |
| `tests/<folder>` | a pattern row; also `tests/odd/deep` by its path |
| `bench/` | `hw` named below the row's folder |

After the table: `src/late` is not named here.
"""

FILES = ["src/low/a.h", "src/kit/one/a.h", "src/kit/two/a.h", "tests/low/a_test.cpp",
         "tests/odd/deep/x/a.cpp", "bench/hw/a.cpp"]


class LayoutTableTest(unittest.TestCase):
    def check(self, files, table=TABLE):
        top = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", top], check=True))
        for path in files:
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            open(os.path.join(top, path), "w", encoding="utf-8").close()
        with open(os.path.join(top, "README.md"), "w", encoding="utf-8") as f:
            f.write(table)
        subprocess.run(["git", "-C", top, "init", "-q"], check=True)
        subprocess.run(["git", "-C", top, "add", "."], check=True)
        return subprocess.run([sys.executable, CHECK, "--root", top], capture_output=True,
                              text=True)

    def test_every_way_of_naming_a_folder_passes(self):
        result = self.check(FILES)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_what_the_table_and_the_tree_do_not_share_fails(self):
        cases = [
            # a folder no row names (text after the table does not count)
            (FILES + ["src/late/a.h"], TABLE,
             "README.md's layout table does not name src/late/"),
            # a folder below a row's folder, the row silent on it
            (FILES + ["bench/tool/a.cpp"], TABLE,
             "README.md's layout table does not name bench/tool/"),
            # a row for a folder that is gone
            ([f for f in FILES if not f.startswith("src/low/")], TABLE,
             "README.md's layout table names src/low, which the tree lacks"),
        ]
        for files, table, message in cases:
            with self.subTest(message=message):
                result = self.check(files, table)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main()
