#!/usr/bin/env python3
"""Checks a document against one of the JSON Schemas in docs/.

Usage: schemas.py NAME[#POINTER] FILE  (NAME: settings, discover, ...)
Exits 0 when FILE meets docs/NAME.schema.json (or the part of it POINTER
names: settings#/$defs/held), 1 naming the first place it does not. A YAML
FILE (*.yaml, *.yml) is read as oxlo reads an inventory.
"""
import json
import pathlib
import re
import sys

import jsonschema
import yaml

DOCS = pathlib.Path(__file__).resolve().parent.parent.parent / "docs"
INT64 = range(-(2**63), 2**63)


def oxlo_yaml(text):
    """YAML as oxlo reads it: a plain scalar is a whole decimal number or
    true/false where it is one, ~, null and nothing are null, and every other
    scalar is text (PyYAML's own reading takes yes, 0x10 and 1.5 too)."""

    def value(node):
        if isinstance(node, yaml.MappingNode):
            return {key.value: value(item) for key, item in node.value}
        if isinstance(node, yaml.SequenceNode):
            return [value(item) for item in node.value]
        text = node.value
        if node.style is None:
            if text in ("true", "false"):
                return text == "true"
            if re.fullmatch(r"-?[0-9]+", text) and int(text) in INT64:
                return int(text)
            if text in ("", "~", "null", "Null", "NULL"):
                return None
        return text

    node = yaml.compose(text, Loader=yaml.SafeLoader)
    return None if node is None else value(node)


def validator(name):
    """A validator of docs/NAME.schema.json#POINTER that resolves the others by $id."""
    schemas = [json.loads(p.read_text()) for p in sorted(DOCS.glob("*.schema.json"))]
    file, _, pointer = name.partition("#")
    schema = json.loads((DOCS / f"{file}.schema.json").read_text())
    if pointer:
        schema = {"$ref": f"{schema['$id']}#{pointer}"}
    try:
        from referencing import Registry
        from referencing.jsonschema import DRAFT202012

        registry = Registry().with_resources(
            (s["$id"], DRAFT202012.create_resource(s)) for s in schemas)
        return jsonschema.Draft202012Validator(schema, registry=registry)
    except ImportError:  # an older jsonschema, as Debian 12 has
        store = {s["$id"]: s for s in schemas}
        resolver = jsonschema.RefResolver.from_schema(schema, store=store)
        return jsonschema.Draft202012Validator(schema, resolver=resolver)


def load(path):
    text = pathlib.Path(path).read_text(encoding="utf-8")
    if path.endswith((".yaml", ".yml")):
        return oxlo_yaml(text)
    return json.loads(text)


def problem(name, path):
    """Why the document at `path` does not meet the schema, or None."""
    error = jsonschema.exceptions.best_match(validator(name).iter_errors(load(path)))
    if error is None:
        return None
    where = "/".join(str(p) for p in error.absolute_path) or "the document"
    return f"{where}: {error.message[:300]}"


if __name__ == "__main__":
    found = problem(sys.argv[1], sys.argv[2])
    if found:
        print(found, file=sys.stderr)
        sys.exit(1)
