#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""check_translations.py on a small fixture: a source file, its two .ts files made whole, and
one fault put in per case; each fault must fail the check with its own line, and the whole
fixture must pass."""
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_translations.py")
LUPDATE = sys.argv.pop(1) if len(sys.argv) > 1 else "/usr/lib/qt6/bin/lupdate"

SOURCE = """
void Window::Build() {
    menu->addAction(tr("Start recording"));
    label->setText(tr("%1 of %2 reports").arg(a).arg(b));
    label->setText(tr("%n file(s)", nullptr, count));
    process::Say(process::Translate("pelidron-logger", "cannot open %1: %2"));
}
"""
TURKISH = {"Start recording": "Kaydı başlat", "%1 of %2 reports": "%2 rapordan %1",
           "cannot open %1: %2": "%1 açılamıyor: %2"}


def fill(path, translations, plural):
    tree = ElementTree.parse(path)
    for message in tree.getroot().iter("message"):
        translation = message.find("translation")
        translation.attrib.pop("type", None)
        source = message.findtext("source")
        if message.get("numerus") == "yes":
            for form, text in zip(translation.iter("numerusform"), plural):
                form.text = text
        else:
            translation.text = translations[source]
    tree.write(path, encoding="utf-8", xml_declaration=True)


class Fixture:
    def __init__(self, folder):
        self.folder = folder
        self.code = os.path.join(folder, "window.cpp")
        self.list = os.path.join(folder, "sources.lst")
        self.write_code(SOURCE)
        with open(self.list, "w") as out:
            out.write(self.code + "\n")
        common = ["-silent", "-locations", "none", "-source-language", "en",
                  "-tr-function-alias", "translate+=Translate"]
        for name, extra in (("pelidron_tr.ts", ["-target-language", "tr_TR"]),
                            ("pelidron_en.ts", ["-target-language", "en_US", "-pluralonly"])):
            subprocess.run([LUPDATE] + common + extra + [self.code, "-ts", self.ts(name)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        fill(self.ts("pelidron_tr.ts"), TURKISH, ["%n dosya"])
        fill(self.ts("pelidron_en.ts"), {}, ["%n file", "%n files"])

    def ts(self, name):
        return os.path.join(self.folder, name)

    def write_code(self, text):
        with open(self.code, "w") as out:
            out.write(text)

    def edit_ts(self, name, old, new):
        path = self.ts(name)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        if old not in text:
            raise AssertionError("%r not in %s" % (old, name))
        with open(path, "w", encoding="utf-8") as file:
            file.write(text.replace(old, new, 1))

    def check(self):
        run = subprocess.run([sys.executable, CHECK, LUPDATE, self.list, self.folder],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return run.returncode, run.stdout


CASES = [
    # (what is wrong, how the fixture is spoilt, what the check must say)
    ("a Turkish text left unfinished",
     lambda f: f.edit_ts("pelidron_tr.ts", "<translation>Kaydı başlat</translation>",
                         '<translation type="unfinished"></translation>'),
     "'Start recording' is unfinished"),
    ("a Turkish text emptied",
     lambda f: f.edit_ts("pelidron_tr.ts", "<translation>Kaydı başlat</translation>",
                         "<translation></translation>"),
     "'Start recording' has an empty translation"),
    ("a placeholder lost",
     lambda f: f.edit_ts("pelidron_tr.ts", "%2 rapordan %1", "raporlardan %1"),
     "'%1 of %2 reports' has placeholders"),
    ("a placeholder added",
     lambda f: f.edit_ts("pelidron_tr.ts", "%1 açılamıyor: %2", "%1 açılamıyor: %2 %3"),
     "'cannot open %1: %2' has placeholders"),
    ("an English %n form without %n",
     lambda f: f.edit_ts("pelidron_en.ts", "<numerusform>%n files</numerusform>",
                         "<numerusform>many files</numerusform>"),
     "pelidron_en.ts: Window: '%n file(s)' has placeholders"),
    ("an English %n form empty",
     lambda f: f.edit_ts("pelidron_en.ts", "<numerusform>%n file</numerusform>",
                         "<numerusform></numerusform>"),
     "pelidron_en.ts: Window: '%n file(s)' has an empty translation"),
    ("a new text in the code",
     lambda f: f.write_code(SOURCE.replace("void Window::Build() {",
                                           'void Window::Build() {\n    tr("Hold");')),
     "'Hold' is in the code, not in the file"),
    ("a text of the Qt-free code no longer there",
     lambda f: f.write_code(SOURCE.replace('"cannot open %1: %2"', '"cannot read %1: %2"')),
     "'cannot open %1: %2' is in the file, no longer in the code"),
]


class CheckTranslations(unittest.TestCase):
    def test_whole_fixture_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            status, output = Fixture(folder).check()
            self.assertEqual(status, 0, output)
            self.assertIn("translations complete: 4 Turkish texts", output)

    def test_each_fault_fails(self):
        for what, spoil, said in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                fixture = Fixture(folder)
                spoil(fixture)
                status, output = fixture.check()
                self.assertEqual(status, 1, output)
                self.assertIn(said, output)


if __name__ == "__main__":
    unittest.main()
