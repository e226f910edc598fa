#!/usr/bin/python3
"""The header check's own compile command (from the build folder's compile_commands.json) on planted headers: a
header that uses what it does not include fails, the same header with its include compiles. The check compiles
with cheap flags, and this proves they still hide nothing (no precompiled header, no forced include)."""

import json
import pathlib
import shlex
import subprocess
import sys
import tempfile
import unittest

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None

MISSING_INCLUDE = """#pragma once
#include <string>
inline std::size_t kept(const std::vector<int>& values) { return values.size(); }
"""
COMPLETE = "#pragma once\n#include <vector>\n" + MISSING_INCLUDE.split("\n", 1)[1]


def header_unit_command():
    """One header unit's compile command as the build runs it, with its source and output left to fill."""
    for entry in json.loads((BUILD / "compile_commands.json").read_text()):
        if "/header_units/" in entry["file"]:
            words = shlex.split(entry["command"])
            source = words.index(entry["file"])
            output = words.index("-o") + 1
            return entry["directory"], words, source, output
    raise AssertionError("no header unit in compile_commands.json")


class HeaderCheck(unittest.TestCase):
    def compile_planted(self, header_text):
        directory, words, source, output = header_unit_command()
        with tempfile.TemporaryDirectory() as folder:
            header = pathlib.Path(folder) / "planted.hpp"
            unit = pathlib.Path(folder) / "planted.cpp"
            header.write_text(header_text)
            unit.write_text(f'#include "{header}"\n')
            command = list(words)
            command[source] = str(unit)
            command[output] = str(pathlib.Path(folder) / "planted.o")
            command = [word for word in command if not word.startswith(("-MD", "-MT", "-MF"))]
            return subprocess.run(command, cwd=directory, capture_output=True, text=True)

    def test_a_missing_include_fails(self):
        done = self.compile_planted(MISSING_INCLUDE)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("vector", done.stderr)

    def test_the_same_header_with_its_include_compiles(self):
        done = self.compile_planted(COMPLETE)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_it_takes_no_precompiled_header_and_no_sanitizer(self):
        _, words, _, _ = header_unit_command()
        self.assertFalse([word for word in words if word in ("-include", "-Winvalid-pch")], words)
        self.assertFalse([word for word in words if word.startswith("-fsanitize=")], words)


if __name__ == "__main__":
    unittest.main()
