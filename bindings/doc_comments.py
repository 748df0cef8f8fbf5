"""Turns the `///` comments of the headers that the interface includes into the docstrings of
the module: one `%feature("docstring")` line per commented declaration, so that a text is
written once, in the header, and help() shows it beside the generator's signature lines.

A `///` block stands directly above the declaration it describes: a class or struct, a
method or constructor (for every overload of the name: above the first one only), a data
member or a free function. Lines join with a blank; an empty `///` line starts a new line.

Usage: doc_comments.py --root DIR [--depfile FILE] -o OUT.i ENTRY.i
"""
import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*%include\s+"([^"]+)"')
SCOPE = re.compile(r"^\s*(?:template\s*<.*>\s*)?(class|struct|namespace)\s+(\w+)\b([^;]*)$")
STRING = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')


class DocError(Exception):
    pass


def included_headers(entry, root):
    """The headers that the interface file entry includes, directly or through other interface
    files, in include order; also the interface files read."""
    headers, read, seen = [], [], set()

    def follow(path):
        if path in seen:
            return
        seen.add(path)
        read.append(path)
        for line in path.read_text().splitlines():
            match = INCLUDE.match(line)
            if not match:
                continue
            # as the generator looks them up: beside the including file, then from the root
            found = next((p for p in (path.parent / match.group(1), root / match.group(1)) if p.is_file()), None)
            if found is None:
                continue  # made by the build, as the version constant
            found = found.resolve()
            if found.suffix == ".i":
                follow(found)
            elif found not in headers:
                headers.append(found)

    follow(entry.resolve())
    return headers, read


def code_of(line):
    """The line without its comment and literals, for counting braces."""
    return STRING.sub('""', line).split("//", 1)[0]


def declared_name(decl):
    """The name that a declaration (its text up to its first parenthesis, brace, semicolon or
    initialiser) declares."""
    match = SCOPE.match(decl)
    if match and match.group(1) != "namespace":
        return match.group(2)
    cut = min((decl.find(c) for c in "(;={" if c in decl), default=-1)
    if cut < 0:
        return None
    match = re.search(r"(~?\w+)\s*$", decl[:cut])
    return match.group(1) if match else None


def joined(lines):
    """The comment's lines joined with blanks; an empty line starts a new line."""
    paragraphs, current = [], []
    for line in lines + [""]:
        if line:
            current.append(line)
        elif current:
            paragraphs.append(" ".join(current))
            current = []
    return "\n".join(paragraphs)


def doc_features(path):
    """(feature name, text, line) of every `///` block in the header."""
    lines = path.read_text().splitlines()
    scopes = []  # (name, brace depth inside its body)
    depth = 0
    pending, pending_line = [], 0
    found = []
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if stripped.startswith("///"):
            if not pending:
                pending_line = i + 1
            pending.append(stripped[3:].strip())
            i += 1
            continue
        if pending:
            if not stripped or stripped.startswith(("//", "#")):
                raise DocError(f"{path}:{pending_line}: a /// comment stands directly above its declaration")
            # the declaration up to where its name is known
            decl, j = stripped, i
            while not any(c in code_of(decl) for c in "(;={") and j + 1 < len(lines):
                j += 1
                decl += " " + lines[j].strip()
            name = declared_name(code_of(decl))
            if name is None:
                raise DocError(f"{path}:{pending_line}: no declaration below the /// comment")
            found.append(("::".join([s for s, _ in scopes] + [name]), joined(pending), pending_line))
            pending = []
        match = SCOPE.match(code_of(line))
        opens = code_of(line).count("{")
        closes = code_of(line).count("}")
        if match and "{" in match.group(3):
            scopes.append((match.group(2), depth + 1))
        depth += opens - closes
        while scopes and depth < scopes[-1][1]:
            scopes.pop()
        i += 1
    if pending:
        raise DocError(f"{path}:{pending_line}: no declaration below the /// comment")
    return found


def swig_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, required=True, help="the directory the interface includes from")
    parser.add_argument("--depfile", type=Path, help="a make-style list of the files read, for the build")
    parser.add_argument("-o", "--output", type=Path, required=True)
    parser.add_argument("entry", type=Path)
    args = parser.parse_args(argv)

    headers, interfaces = included_headers(args.entry, args.root.resolve())
    out = ["// Made by bindings/doc_comments.py from the /// comments of the headers; edit those.\n"]
    where = {}
    try:
        for header in headers:
            for name, text, line in doc_features(header):
                if name in where:
                    raise DocError(f"{header}:{line}: {name} is described already at {where[name]}")
                where[name] = f"{header}:{line}"
                out.append(f"%feature(\"docstring\") {name} {swig_string(text)};\n")
    except DocError as err:
        print(f"error: {err}", file=sys.stderr)
        return 1

    args.output.write_text("".join(out))
    if args.depfile:
        deps = " ".join(str(p).replace(" ", "\\ ") for p in interfaces + headers)
        args.depfile.write_text(f"{args.output}: {deps}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
