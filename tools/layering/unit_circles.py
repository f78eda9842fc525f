#!/usr/bin/env python3
"""Circles among the runtime's source files: which files call into each other, round and round.

    tools/layering/unit_circles.py [BUILD_DIR] [--why]     (default: build; --why names the symbols of each arrow)

A file calls another when its object file refers to a symbol the other defines (inline bodies of headers count
for the file that includes them; symbols defined weakly in several objects, such as inline functions, count for
none). Prints each circle (a set of files each of which reaches every other through such calls) with its arrows,
then the same for the runtime's folders, by calls and by #include lines."""
import collections
import pathlib
import re
import subprocess
import sys

arguments = [a for a in sys.argv[1:] if a != "--why"]
verbose = "--why" in sys.argv[1:]
build = pathlib.Path(arguments[0] if arguments else "build")
objects_root = build / "runtime" / "CMakeFiles" / "dova_runtime.dir"
runtime = pathlib.Path(__file__).resolve().parents[2] / "runtime"
# Objects of sources that no longer exist stay in a build tree; only the current sources count.
objects = sorted(obj for obj in objects_root.rglob("*.o")
                 if (runtime / obj.relative_to(objects_root).with_suffix("")).exists())
if not objects:
    sys.exit(f"unit_circles.py: no object files under {objects_root}; build dova_runtime first")


def name_of(obj):
    return str(obj.relative_to(objects_root)).removesuffix(".o")


defined = {}
undefined = collections.defaultdict(set)
for obj in objects:
    unit = name_of(obj)
    listing = subprocess.run(["nm", "-P", str(obj)], check=True, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        symbol, kind = fields[0], fields[1]
        if kind == "U":
            undefined[unit].add(symbol)
        elif kind in "TDBRC":
            defined[symbol] = unit

calls = collections.defaultdict(set)
reasons = collections.defaultdict(set)
for unit, symbols in undefined.items():
    for symbol in symbols:
        target = defined.get(symbol)
        if target and target != unit:
            calls[unit].add(target)
            reasons[(unit, target)].add(symbol)


def demangle(symbols):
    names = subprocess.run(["c++filt"], input="\n".join(symbols), check=True, capture_output=True,
                           text=True).stdout.split("\n")
    return ", ".join(re.sub(r"\(.*", "", name) for name in names if name)


def circles(graph, nodes):
    """Tarjan's strongly connected components with more than one member."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return found


def report(title, graph, nodes):
    edges = sum(len(targets) for targets in graph.values())
    found = circles(graph, nodes)
    print(f"{title}: {len(nodes)} nodes, {edges} arrows, {len(found)} circle(s)")
    for component in found:
        members = set(component)
        inner = [(a, b) for a in component for b in sorted(graph.get(a, ())) if b in members]
        print(f"  circle of {len(component)}, {len(inner)} arrows inside:")
        for a, b in inner:
            why = sorted(reasons.get((a, b), ()))
            print(f"    {a} -> {b}" + (f"  ({demangle(why)})" if why and verbose else ""))


units = {name_of(obj) for obj in objects}
report("files", calls, units)
folders = collections.defaultdict(set)
for unit, targets in calls.items():
    for target in targets:
        a, b = unit.split("/")[0], target.split("/")[0]
        if a != b:
            folders[a].add(b)
report("folders by calls", folders, {unit.split("/")[0] for unit in units})

# The folders by #include lines alone (a header that a folder's files include, whoever defines what it declares).
included = collections.defaultdict(set)
for source in sorted(runtime.rglob("*")):
    if source.suffix not in (".cpp", ".h", ".inc") or source.parent == runtime:
        continue
    folder = source.relative_to(runtime).parts[0]
    for line in source.read_text().splitlines():
        found = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
        if found and found.group(1) != folder:
            included[folder].add(found.group(1))
report("folders by includes", included, set(included) | {b for t in included.values() for b in t})
