#!/usr/bin/env python3
"""The layering check on small planted trees: every wrong arrow is found, every right one passes."""

import importlib.util
import pathlib
import shutil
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
        # A view takes engine types through its area model.
        ("ui/general/generalsettingslogic.h", "engine/audio/audioinputdevice.h", True),
        ("ui/general/generalsettingslogic.h", "app/permissions/permissionsmodel.h", False),
        # The platform's backends stand alone; fakes may share with fakes only.
        ("platform/qtclipboard/qtclipboard.cpp", "platform/x11/x11selectionprobe.h", True),
        ("platform/qtclipboard/qtclipboard.cpp", "platform/selectionownerprobe.h", False),
        ("platform/x11/x11keysynthesizer.cpp", "platform/x11/x11errortrap.h", False),
        # The engine's parts meet only in the engine's own files.
        ("engine/desktop/textinserter.cpp", "engine/speech/speechengine.h", True),
        ("engine/speech/speechengine.cpp", "engine/audio/wavwriter.h", True),
        ("engine/dictationpipeline.cpp", "engine/speech/speechengine.h", False),
        # A page builds on the kit and its own area models, and on no other page.
        ("ui/history/historypage.cpp", "ui/kit/settingskit.h", False),
        ("ui/history/historypage.cpp", "app/history/historymodel.h", False),
        ("ui/history/historypage.cpp", "app/account/accountmodel.h", True),
        ("ui/history/historylogic.cpp", "ui/models/dictationmodelslogic.h", True),
        ("ui/account/signindialog.cpp", "ui/window/sidebar.h", True),
        ("ui/support/contactsupportpage.h", "app/appmodel.h", True),
        ("ui/onboarding/onboardingview.cpp", "app/appmodel.h", False),
        ("ui/onboarding/onboardingview.cpp", "ui/keyboard/shortcutcapturedialog.h", False),
        # The window and the HUD are not pages: the window puts the pages together.
        ("ui/window/mainwindow.cpp", "ui/history/historypage.h", False),
        ("ui/window/mainwindow.cpp", "app/appmodel.h", False),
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


class PlantedIncludeTest(unittest.TestCase):
    """The real tree holds, and one wrong include planted into a copy of it is found."""

    REAL_SRC = pathlib.Path(__file__).resolve().parent.parent / "src"
    PLANTS = [
        ("ui/history/historypage.cpp", "engine/speech/speechengine.h"),
        ("ui/models/dictationmodelspage.cpp", "ui/history/historypage.h"),
        ("engine/audio/localaudiorecorder.cpp", "engine/desktop/textinserter.h"),
        ("platform/pulse/pulseaudiobackend.cpp", "platform/x11/x11windowsystem.h"),
        ("app/history/historymodel.cpp", "ui/history/historypage.h"),
    ]

    def test_the_real_tree_holds(self):
        self.assertEqual(list(layering.violations(self.REAL_SRC)), [])

    def test_a_planted_wrong_include_is_found(self):
        for file, header in self.PLANTS:
            with self.subTest(file=file, header=header), tempfile.TemporaryDirectory() as tmp:
                src = pathlib.Path(tmp) / "src"
                shutil.copytree(self.REAL_SRC, src)
                planted = src / file
                self.assertTrue(planted.is_file(), file)
                text = planted.read_text(encoding="utf-8")
                planted.write_text(f'#include "{header}"\n' + text, encoding="utf-8")
                found = list(layering.violations(src))
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(f"{file}:1: includes \"{header}\""), found)


if __name__ == "__main__":
    unittest.main()
