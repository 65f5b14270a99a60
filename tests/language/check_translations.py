#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the translations against the code.

check_translations.py LUPDATE SOURCES.lst TS_DIR

Fails (status 1, one line per fault) on:
  - a text of the code that is not in a .ts file (lupdate run on copies finds it new), or a text
    of a .ts file that the code no longer has;
  - a Turkish text left untranslated: unfinished, vanished or obsolete, or empty (each %n form);
  - a translation whose placeholders (%1 ... %99, %n) are not those of its source.
pelidron_en.ts holds only the texts with %n forms (English is the texts' own language), and
they are checked the same way.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

FILES = {"pelidron_tr.ts": ["-target-language", "tr_TR"],
         "pelidron_en.ts": ["-target-language", "en_US", "-pluralonly"]}
OPTIONS = ["-silent", "-locations", "none", "-no-obsolete", "-source-language", "en",
           "-tr-function-alias", "translate+=Translate"]
PLACEHOLDER = re.compile(r"%L?(\d+|n)")


def messages(path):
    """{(context, source, comment): <message> element} of a .ts file."""
    found = {}
    root = ElementTree.parse(path).getroot()
    for context in root.iter("context"):
        name = context.findtext("name", "")
        for message in context.iter("message"):
            key = (name, message.findtext("source", ""), message.findtext("comment", ""))
            found[key] = message
    return found


def placeholders(text):
    return sorted(set(PLACEHOLDER.findall(text)))


def show(key):
    context, source, _ = key
    source = source if len(source) <= 70 else source[:67] + "..."
    return "%s: '%s'" % (context, source.replace("\n", "\\n"))


def translation_faults(name, path):
    faults = []
    for key, message in messages(path).items():
        translation = message.find("translation")
        if translation is None:
            faults.append("%s: %s has no translation" % (name, show(key)))
            continue
        kind = translation.get("type")
        if kind in ("unfinished", "vanished", "obsolete"):
            faults.append("%s: %s is %s" % (name, show(key), kind))
            continue
        forms = ([form.text or "" for form in translation.iter("numerusform")]
                 if message.get("numerus") == "yes" else [translation.text or ""])
        for form in forms:
            if not form.strip():
                faults.append("%s: %s has an empty translation" % (name, show(key)))
            elif placeholders(form) != placeholders(key[1]):
                faults.append("%s: %s has placeholders %s, its translation '%s' has %s" % (
                    name, show(key), placeholders(key[1]) or "none", form,
                    placeholders(form) or "none"))
    return faults


def code_faults(lupdate, sources, name, path, options):
    """The texts lupdate finds in the code that `path` lacks, and those it has that the code lacks."""
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, name)
        shutil.copyfile(path, copy)
        run = subprocess.run([lupdate] + OPTIONS + options + ["@" + sources, "-ts", copy],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            return ["%s: lupdate failed (status %d): %s" % (name, run.returncode,
                                                             run.stderr.strip()[-500:])]
        before = set(messages(path))
        after = set(messages(copy))
    faults = ["%s: %s is in the code, not in the file" % (name, show(key))
              for key in sorted(after - before)]
    faults += ["%s: %s is in the file, no longer in the code" % (name, show(key))
               for key in sorted(before - after)]
    return faults


def main(arguments):
    if len(arguments) != 3:
        print("usage: check_translations.py LUPDATE SOURCES.lst TS_DIR", file=sys.stderr)
        return 2
    lupdate, sources, folder = arguments
    # Our headers by their path from the root (the .ts files' folder's parent), as
    # language/CMakeLists.txt gives them.
    OPTIONS.extend(["-I", os.path.dirname(os.path.abspath(folder))])
    faults = []
    for name, options in FILES.items():
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            faults.append("%s: missing" % name)
            continue
        faults += code_faults(lupdate, sources, name, path, options)
        faults += translation_faults(name, path)
    for fault in faults:
        print(fault)
    if not faults:
        print("translations complete: %d Turkish texts" %
              len(messages(os.path.join(folder, "pelidron_tr.ts"))))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
