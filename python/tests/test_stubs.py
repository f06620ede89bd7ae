"""The native module's stubs (_oxv.pyi), which mypy reads, against the
module itself: the same functions, classes and methods, each with as many
parameters as the module's own signature has."""

import ast
import inspect
import re
from pathlib import Path

import oxv._oxv as native

STUBS = Path(inspect.getfile(native)).with_name("_oxv.pyi")


def stub_signatures():
    """{qualified name: parameter count} of the stub's functions and methods,
    properties as None."""
    tree = ast.parse(STUBS.read_text(encoding="utf-8"))
    found = {}

    def add(prefix, node):
        if isinstance(node, ast.FunctionDef):
            is_property = any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list)
            found[prefix + node.name] = None if is_property else len(node.args.args)
        elif isinstance(node, ast.ClassDef):
            found[prefix + node.name] = "class"
            for member in node.body:
                add(prefix + node.name + ".", member)

    for node in tree.body:
        add("", node)
    return found


def native_signatures():
    found = {}

    def count(function):
        first = (function.__doc__ or "").splitlines()[0]
        parameters = re.match(r"\w+\((.*)\) ->", first).group(1)
        return len([p for p in parameters.split(", ") if p]) if parameters else 0

    for name, value in vars(native).items():
        if name.startswith("_"):
            continue
        if isinstance(value, type):
            found[name] = "class"
            for member, attribute in vars(value).items():
                if member.startswith("_") and member != "__init__":
                    continue
                if isinstance(attribute, property):
                    found[f"{name}.{member}"] = None
                elif member == "__init__":
                    found[f"{name}.__init__"] = count(getattr(value, "__init__"))
                else:
                    found[f"{name}.{member}"] = count(getattr(value, member))
        elif callable(value):
            found[name] = count(value)
    return found


def test_the_stubs_match_the_module():
    assert stub_signatures() == native_signatures()
