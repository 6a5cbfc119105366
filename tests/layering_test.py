#!/usr/bin/env python3
"""Fails when a source file under src/ includes a header it should not reach.

The layers, lowest first: core <- platform <- account <- engine <- app <- ui <- composition root.
A file may include its own layer and the layers below it. The composition root (src/main.cpp,
the files beside it and applicationroot.*) may include everything. Rules inside and across the
layers sharpen the chain:
- ui reaches account, the platform and the engine only through the app layer's area models
  (a view takes device and model types from its area model, not from the engine);
- the complete fakes in platform/fake/ are for tests, never for the product;
- the platform's backends (platform/<backend>/) do not include each other: each stands alone
  behind the interfaces in platform/;
- the engine's parts (engine/audio, engine/desktop, engine/speech) do not include each other;
  the engine's own files above them tie them together;
- a page (ui/<page>/) builds on the kit (ui/kit/) and reaches the app layer only through the
  area models it is listed with below; it does not include another page, unless listed.

Usage: layering_test.py [SOURCE_DIR]   (default: the src/ folder next to tests/)
"""

import pathlib
import re
import sys

LAYERS = ["core", "platform", "account", "engine", "app", "ui"]
ROOT_RANK = len(LAYERS)
# Layers a layer may not include although they sit below it.
FORBIDDEN_BELOW = {"ui": {"account", "platform", "engine"}}
# Sub-folders of a layer that must not include one another.
SEPARATE_PARTS = {"platform", "engine"}
# The pages and what each may reach besides the kit: the app layer's area models ("" is the app
# model at the top of app/, for the onboarding, which walks through every area) and other pages'
# widgets it reuses.
PAGES = {
    "general": {"app": {"settings", "permissions"}},
    "keyboard": {"app": {"settings", "dictation"}},
    "models": {"app": {"models", "settings"}},
    "history": {"app": {"history", "models", "settings"}},
    "account": {"app": {"account"}},
    "support": {"app": {"account"}},
    "onboarding": {"app": {"", "models", "permissions", "settings"}, "ui": {"keyboard"}},
}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def layer_of(src: pathlib.Path, path: pathlib.Path):
    relative = path.relative_to(src)
    if len(relative.parts) == 1 or path.stem == "applicationroot":
        return "root"
    return relative.parts[0]


def part_of(src: pathlib.Path, path: pathlib.Path):
    """The sub-folder of its layer a file lies in ("" for the layer's own files)."""
    parts = path.relative_to(src).parts
    return parts[1] if len(parts) > 2 else ""


def rank(layer: str) -> int:
    return ROOT_RANK if layer == "root" else LAYERS.index(layer)


def inner_violation(own: str, own_part: str, parts: list):
    """The rule inside the layers a same-or-lower include breaks, or None."""
    target_part = parts[1] if len(parts) > 2 else ""
    if own in SEPARATE_PARTS and parts[0] == own and own_part and target_part and \
            own_part != target_part and "fake" not in (own_part, target_part):
        return f"{own}/{own_part} and {own}/{target_part} stand apart"
    page = PAGES.get(own_part) if own == "ui" else None
    if page is None:
        return None
    if parts[0] == "ui" and target_part not in ("kit", own_part) and \
            target_part not in page.get("ui", set()):
        return f"the {own_part} page builds on ui/kit, not on ui/{target_part or parts[1]}"
    if parts[0] == "app" and target_part not in page["app"]:
        area = f"app/{target_part}" if target_part else "the app model"
        return f"the {own_part} page reaches {area} only through its own area models"
    return None


def violations(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        own = layer_of(src, path)
        if own != "root" and own not in LAYERS:
            yield f"{path.relative_to(src)}: in no known layer (expected one of {LAYERS})"
            continue
        own_part = part_of(src, path) if own != "root" else ""
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            parts = target.split("/")
            if len(parts) < 2 or parts[0] not in LAYERS:
                continue  # a header of the same folder or of a library
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(src)}:{line}: includes \"{target}\""
            if rank(parts[0]) > rank(own):
                yield f"{where}, but {own} sits below {parts[0]}"
            elif parts[0] in FORBIDDEN_BELOW.get(own, set()):
                yield f"{where}, but {own} reaches {parts[0]} only through app"
            elif parts[:2] == ["platform", "fake"] and path.parent.name != "fake":
                yield f"{where}, but fakes are for tests only"
            elif own != "root" and (broken := inner_violation(own, own_part, parts)):
                yield f"{where}, but {broken}"


def main() -> int:
    default = pathlib.Path(__file__).resolve().parent.parent / "src"
    src = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else default
    if not src.is_dir():
        print(f"no source folder at {src}", file=sys.stderr)
        return 2
    found = list(violations(src))
    for line in found:
        print(line)
    if found:
        print(f"layering broken: {len(found)} include(s) point the wrong way")
        return 1
    print("layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
