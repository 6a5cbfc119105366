#!/usr/bin/env python3
"""Fails when a source file under src/ includes a header of a layer above its own.

The layers, lowest first: core <- platform <- account <- engine <- app <- ui <- composition root.
A file may include its own layer and the layers below it. The composition root (src/main.cpp,
the files beside it and applicationroot.*) may include everything. Two rules sharpen the chain:
ui reaches account and the platform only through the app layer's models, and the complete fakes
in platform/fake/ are for tests, never for the product.

Usage: layering_test.py [SOURCE_DIR]   (default: the src/ folder next to tests/)
"""

import pathlib
import re
import sys

LAYERS = ["core", "platform", "account", "engine", "app", "ui"]
ROOT_RANK = len(LAYERS)
# Layers a layer may not include although they sit below it.
FORBIDDEN_BELOW = {"ui": {"account", "platform"}}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def layer_of(src: pathlib.Path, path: pathlib.Path):
    relative = path.relative_to(src)
    if len(relative.parts) == 1 or path.stem == "applicationroot":
        return "root"
    return relative.parts[0]


def rank(layer: str) -> int:
    return ROOT_RANK if layer == "root" else LAYERS.index(layer)


def violations(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        own = layer_of(src, path)
        if own != "root" and own not in LAYERS:
            yield f"{path.relative_to(src)}: in no known layer (expected one of {LAYERS})"
            continue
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
