#!/usr/bin/env python3
"""The layering check on small planted trees: every wrong arrow is found, every right one passes."""

import importlib.util
import pathlib
import tempfile
import unittest

_spec = importlib.util.spec_from_file_location(
    "layering", pathlib.Path(__file__).resolve().parent / "layering_test.py")
layering = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(layering)


class LayeringCheckTest(unittest.TestCase):
    CASES = [
        # (file, included header, whether it breaks the layering)
        ("core/text.cpp", "core/clock.h", False),
        ("core/appinfo.h", "platform/windowsystem.h", True),
        ("platform/x11/x11windowsystem.cpp", "platform/windowsystem.h", False),
        ("platform/httpclient.cpp", "account/pkce.h", True),
        ("account/pkce.cpp", "platform/httpclient.h", False),
        ("engine/textinserter.cpp", "app/appmodel.h", True),
        ("engine/dictationcoordinator.cpp", "account/textactionprocessor.h", False),
        ("app/appmodel.cpp", "ui/mainwindow.h", True),
        ("ui/mainwindow.cpp", "app/appmodel.h", False),
        ("ui/mainwindow.cpp", "account/browsersignin.h", True),
        ("ui/mainwindow.cpp", "platform/pasteboard.h", True),
        ("engine/textinserter.cpp", "platform/fake/fakepasteboard.h", True),
        ("platform/fake/fakepasteboard.cpp", "platform/fake/fakepasteboard.h", False),
        ("main.cpp", "ui/mainwindow.h", False),
        ("applicationroot.cpp", "platform/x11/x11windowsystem.h", False),
        ("app/applicationroot.cpp", "ui/mainwindow.h", False),
        ("core/text.cpp", "text.h", False),
    ]

    def test_table(self):
        for file, header, broken in self.CASES:
            with self.subTest(file=file, header=header), tempfile.TemporaryDirectory() as tmp:
                src = pathlib.Path(tmp) / "src"
                path = src / file
                path.parent.mkdir(parents=True)
                path.write_text(f'#pragma once\n\n#include "{header}"\n#include <vector>\n')
                found = list(layering.violations(src))
                self.assertEqual(bool(found), broken, found)
                if broken:
                    self.assertIn(f"{file}:3:", found[0])

    def test_a_file_outside_every_layer_is_reported(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp) / "src"
            (src / "misc").mkdir(parents=True)
            (src / "misc" / "stray.cpp").write_text("int x;\n")
            self.assertEqual(len(list(layering.violations(src))), 1)


if __name__ == "__main__":
    unittest.main()
