#!/usr/bin/env python3
"""Checks that every text the user sees comes from the text tables, in one form of address.

1. Form of address: in a language with a familiar and a polite form, every table entry uses the
   form that the table uses mostly.
2. English in the code: texts built where the user will read them (error descriptions, widget
   texts) are looked up in the tables, never written as English literals in src/. Log lines stay
   English and are not looked at.

Usage: l10n_texts_test.py <source root>
"""

import json
import pathlib
import re
import sys

WORD = r"(?<![\w’'])(?:{})(?!\w)"

# For each language: its two forms of address, each as a pattern of its pronouns (and possessives).
# Japanese has no pronoun of address in these texts; its politeness is the ending of a sentence.
ADDRESS_FORMS = {
    "de": {"du": (WORD.format("du|dich|dir|dein|deine|deinen|deinem|deiner|deines"), re.I),
           "Sie": (WORD.format("Sie|Ihnen|Ihr|Ihre|Ihren|Ihrem|Ihrer|Ihres"), 0)},
    "fr": {"tu": (WORD.format("tu|toi|ta|tes|te|t’"), re.I),
           "vous": (WORD.format("vous|votre|vos"), re.I)},
    "es": {"tú": (WORD.format("tú|tu|tus|te|ti|contigo"), re.I),
           "usted": (WORD.format("usted|ustedes"), re.I)},
    "pt": {"você": (WORD.format("você|vocês"), re.I),
           "tu / o senhor": (WORD.format("tu|teu|tua|teus|tuas|o senhor|a senhora"), re.I)},
    "ru": {"ты": (WORD.format("ты|тебя|тебе|тобой|твой|твоя|твоё|твое|твои|твоего|твоей|твоих|"
                              "твоим|твою"), re.I),
           "вы": (WORD.format("вы|вас|вам|вами|ваш|ваша|ваше|ваши|вашего|вашей|ваших|вашим|"
                              "вашу"), re.I)},
    "hi": {"तुम / तू": ("तुम|तू|तेरा|तेरी|तेरे", 0), "आप": ("आप", 0)},
    "zh-Hans": {"你": ("你", 0), "您": ("您", 0)},
    "zh-Hant": {"你": ("你", 0), "您": ("您", 0)},
    "ja": {"plain": (None, 0), "polite": (None, 0)},
}

JA_POLITE = re.compile(r"(?:ます|です|ません|ました|でした|ください|ましょう)$")
JA_PLAIN = re.compile(r"(?:だ|る|う|く|す|つ|む|ぶ|ぐ|ない|た)$")


def japanese_endings(text):
    """The politeness of each sentence that ends in a verb or an adjective."""
    endings = set()
    for sentence in re.split(r"。", text)[:-1]:
        sentence = re.sub(r"[）」』)]+$", "", sentence.strip())
        if JA_POLITE.search(sentence):
            endings.add("polite")
        elif JA_PLAIN.search(sentence):
            endings.add("plain")
    return endings

# Entries whose other form is meant: a style's own voice.
ADDRESS_EXCEPTIONS = {
    ("ja", "textStyle.caveman.subtitle"),  # the caveman style speaks in clipped plain words
}


def address_failures(tables):
    failures = []
    for locale, forms in ADDRESS_FORMS.items():
        table = tables[locale]
        users = {}
        for name, (pattern, flags) in forms.items():
            if pattern is None:
                uses = lambda text, name=name: name in japanese_endings(text)
            else:
                uses = re.compile(pattern, flags).search
            users[name] = sorted(key for key, text in table.items()
                                 if uses(text) and (locale, key) not in ADDRESS_EXCEPTIONS)
        usual = max(users, key=lambda name: len(users[name]))
        for name, keys in users.items():
            if name != usual and keys:
                failures.append(f"{locale}: the table says {usual!r} ({len(users[usual])} texts) "
                                f"but {name!r} in: {', '.join(keys)}")
    return failures


# --- English literals in the code ---------------------------------------------------------------

STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# A literal that reads as English prose: two words of letters.
ENGLISH = re.compile(r"[A-Za-z]{2,}[’',]? +[A-Za-z]{2,}")
# Calls whose argument (by index) the user reads.
USER_TEXT_CALLS = {
    "Error::make": 2,
    "makeError": 1,
    "setText": 0,
    "setToolTip": 0,
    "setWindowTitle": 0,
    "setPlaceholderText": 0,
    "setInformativeText": 0,
    "setAccessibleName": 0,
    "setAccessibleDescription": 0,
    "showFailure": 0,
    "DictationPhase::failed": 0,
    "tr": 0,
}
CALL = re.compile(r"(?<![\w:])(" + "|".join(re.escape(c) for c in USER_TEXT_CALLS) + r")\s*\(")
LOOKUP = re.compile(r"\b(?:localizedString|formattedString|localized|l10nKey)\s*\(")

# Descriptions that no user reads: each goes only to a log line, or the caller replaces it with a
# text of its own before anything is shown.
LOG_ONLY = {
    "src/account/amplitudeclient.cpp",  # the analytics queue
    "src/platform/x11/x11windowsystem.cpp",  # window activation and input shaping
    "src/platform/x11/x11taskbarhint.cpp",  # the task bar hint
    "src/platform/x11/x11keyeventsource.cpp",  # the shortcut monitor logs the code only
    "src/platform/x11/x11keygrabber.cpp",  # the shortcut monitor logs the code only
    "src/platform/pulse/pulsesoundplayer.cpp",  # a sound that cannot play becomes a beep
    "src/engine/audio/recordingeffectscontroller.cpp",  # a sound not played is logged by its code
}
# Names, the same in every language.
NAMES = {"Tavren HUD"}


def arguments(text, start):
    """The top-level arguments of the call whose "(" is at `start`, and where it ends."""
    depth, args, current, i = 0, [], [], start
    while i < len(text):
        c = text[i]
        if c == '"':
            m = STRING.match(text, i)
            if m:
                current.append(m.group(0))
                i = m.end()
                continue
        if c in "([{":
            depth += 1
            if depth == 1:
                i += 1
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(current))
                return args, i
        elif c == "," and depth == 1:
            args.append("".join(current))
            current = []
            i += 1
            continue
        current.append(c)
        i += 1
    return args, i


def strip_comments(text):
    out, i = [], 0
    while i < len(text):
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = len(text) if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            out.append("\n" * text.count("\n", i, j))
            i = len(text) if j < 0 else j + 2
        elif text[i] == '"':
            m = STRING.match(text, i)
            end = m.end() if m else i + 1
            out.append(text[i:end])
            i = end
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def literal_failures(root):
    failures = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".cpp", ".h") or "fake" in path.relative_to(root).parts[1:3]:
            continue
        rel = path.relative_to(root).as_posix()
        if rel in LOG_ONLY:
            continue
        text = strip_comments(path.read_text(encoding="utf-8"))
        for match in CALL.finditer(text):
            args, _ = arguments(text, match.end() - 1)
            index = USER_TEXT_CALLS[match.group(1)]
            if index >= len(args) or LOOKUP.search(args[index]):
                continue
            for literal in STRING.findall(args[index]):
                if ENGLISH.search(literal) and literal not in NAMES:
                    line = text.count("\n", 0, match.start()) + 1
                    failures.append(f"{rel}:{line}: {match.group(1)}(... \"{literal}\" ...)")
    return failures


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    tables = {p.stem: json.loads(p.read_text(encoding="utf-8"))
              for p in (root / "resources" / "l10n").glob("*.json")}
    failures = address_failures(tables)
    failures += [f"English text shown to the user, not from the tables: {f}"
                 for f in literal_failures(root)]
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("every text is from the tables, in one form of address")
    return 0


if __name__ == "__main__":
    sys.exit(main())
