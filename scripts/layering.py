#!/usr/bin/env python3
"""The layering rules that need the include graph or a parse of the sources (check-layering.sh runs them).

Usage: layering.py <tree> [rule ...]   each rule prints its violations on standard error; the exit status
                                      is 1 when a rule found one. Without rules, all of them run.
       layering.py <tree> --figures    prints the figures the rules are built on (no verdict)

Rules:
  gui-reach     No header under loudness/gui/, and no source under loudness/gui/{pages,surface,widgets,
                visualisation}/, reaches loudness/{engine,contour,measurement}/ through its includes, at any
                depth. The model's headers are headers under loudness/gui/ too, so what the GUI reads of the
                engine it reaches at run time through the model, never through an include. Allowed: the
                notification interfaces a GUI class implements or registers on (LoudnessListener.h,
                LoudnessListenerList.h, LoudnessEngineEventRelay.h) and the interface-pointer holders
                (LoudnessInterfaces.h).
  mutex-names   The engine's mutexes (their members, accessors and types) are named only under
                loudness/gui/model/ of all of loudness/gui/ (tests aside): nothing else takes an engine lock.
  model-modules The model (loudness/gui/model/) reaches no juce_graphics, juce_gui_* or juce_opengl module
                through its includes, at any depth.
  folder-order  The sub-folders of loudness/gui/ (tests aside) include each other in one direction only:
                the folder graph has no cycle, so no two folders include each other.
  class-names   One class per name: no two definitions of a class or struct with the same name at the global
                namespace in the product's sources (tests aside), where the linker would keep one of them
                for both.

Known exceptions the restructuring has not removed yet are listed in <tree>/scripts/layering-pending.txt,
one a line: `gui-reach <source>`, `mutex-names <source>` or `folder-order <folder>-><folder>`, then `#` and
why. A listed source or folder edge is left out of its rule; an entry that no longer matches anything
fails the check, so the list only shrinks.
"""

import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")
FORBIDDEN_REACH = ("loudness/engine/", "loudness/contour/", "loudness/measurement/")
ALLOWED_REACH = {
    "loudness/engine/LoudnessListener.h",
    "loudness/engine/LoudnessListenerList.h",
    "loudness/engine/LoudnessEngineEventRelay.h",
    "loudness/measurement/LoudnessInterfaces.h",
}
REACH_SOURCE_FOLDERS = ("pages", "surface", "widgets", "visualisation")
MUTEX_NAMES = re.compile(
    r"\b(getEngineMutex|engineMutex|optimisationMutex|publicationMutex|reconfigurationMutex|snapshotMutex|"
    r"streamMutex|Loudness(Engine|Optimisation|Publication|Reconfiguration|Snapshot|Stream|DistributionCache|"
    r"Ranked)Mutex)\b"
)
GUI_MODULES = re.compile(r"#\s*include\s*<(juce_graphics|juce_gui_[a-z_]+|juce_opengl)/")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def is_test_path(rel):
    return "/tests/" in "/" + rel


def list_sources(tree, top):
    out = []
    base = os.path.join(tree, top)
    if not os.path.isdir(base):
        return out
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                out.append(os.path.relpath(os.path.join(dirpath, name), tree).replace(os.sep, "/"))
    return out


class Tree:
    def __init__(self, root):
        self.root = root
        self.texts = {}
        self.includes = {}
        self.pending = defaultdict(set)
        self.pending_used = set()
        self.pending_errors = []
        path = os.path.join(root, "scripts", "layering-pending.txt")
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    entry = line.split("#", 1)[0].split()
                    if not entry:
                        continue
                    if len(entry) != 2 or entry[0] not in ("gui-reach", "mutex-names", "folder-order"):
                        self.pending_errors.append("layering-pending.txt:%d: not `<rule> <key>`: %s" % (number, line.strip()))
                        continue
                    self.pending[entry[0]].add(entry[1])

    def is_pending(self, rule, key):
        if key in self.pending.get(rule, ()):
            self.pending_used.add((rule, key))
            return True
        return False

    def text(self, rel):
        if rel not in self.texts:
            try:
                with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as f:
                    self.texts[rel] = f.read()
            except OSError:
                self.texts[rel] = None
        return self.texts[rel]

    def exists(self, rel):
        return os.path.isfile(os.path.join(self.root, rel))

    def resolve(self, including, name):
        """A quoted include as the compiler finds it here: from the repository root, else beside the file.
        A root-relative name of the product that is not in the tree (a generated header, or a file a
        self-test tree leaves out) still counts as reached, under its name."""
        if self.exists(name):
            return os.path.normpath(name).replace(os.sep, "/")
        beside = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")
        if self.exists(beside):
            return beside
        if name.startswith(("loudness/", "framework/")):
            return os.path.normpath(name).replace(os.sep, "/")
        return None

    def quoted_includes(self, rel):
        if rel not in self.includes:
            text = self.text(rel) or ""
            found = []
            for name in QUOTED_INCLUDE.findall(text):
                target = self.resolve(rel, name)
                if target is not None:
                    found.append(target)
            self.includes[rel] = found
        return self.includes[rel]

    def first_path(self, start, is_target):
        """The shortest include chain from `start` to a file `is_target` accepts (None: none reached)."""
        seen = {start}
        frontier = [[start]]
        while frontier:
            nxt = []
            for chain in frontier:
                for target in self.quoted_includes(chain[-1]):
                    if target in seen:
                        continue
                    seen.add(target)
                    if is_target(target):
                        return chain + [target]
                    nxt.append(chain + [target])
            frontier = nxt
        return None

    def reached_files(self, start):
        seen = {start}
        stack = [start]
        while stack:
            for target in self.quoted_includes(stack.pop()):
                if target not in seen:
                    seen.add(target)
                    stack.append(target)
        return seen


def gui_subfolder(rel):
    parts = rel.split("/")
    if len(parts) >= 4 and parts[0] == "loudness" and parts[1] == "gui" and parts[2] != "tests":
        return parts[2]
    return None


def reach_starts(tree):
    starts = []
    for rel in list_sources(tree.root, "loudness/gui"):
        if is_test_path(rel):
            continue
        folder = gui_subfolder(rel)
        if rel.endswith((".h", ".hpp")) or folder in REACH_SOURCE_FOLDERS:
            starts.append(rel)
    return starts


def forbidden_reach(rel):
    return rel.startswith(FORBIDDEN_REACH) and rel not in ALLOWED_REACH


def rule_gui_reach(tree, report):
    hits = []
    for start in reach_starts(tree):
        chain = tree.first_path(start, forbidden_reach)
        if chain is not None and not tree.is_pending("gui-reach", start):
            hits.append(" -> ".join(chain))
    if hits:
        report(
            "a header under loudness/gui/, or a source under loudness/gui/{pages,surface,widgets,visualisation}/,"
            " reaches an engine header through its includes (read the engine through the model):",
            hits,
        )


def strip_comments_and_strings(text):
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            chunk = text[i : (n if j < 0 else j + 2)]
            out.append("\n" * chunk.count("\n"))
            i = n if j < 0 else j + 2
        elif c == '"' or c == "'":
            # Raw strings are rare here; ordinary literals with escapes are skipped whole.
            if c == '"' and i > 0 and text[i - 1] == "R":
                m = re.match(r'"([^(\s]*)\(', text[i:])
                if m:
                    end = text.find(")" + m.group(1) + '"', i)
                    chunk = text[i : (n if end < 0 else end + len(m.group(1)) + 2)]
                    out.append('""' + "\n" * chunk.count("\n"))
                    i = n if end < 0 else end + len(m.group(1)) + 2
                    continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def rule_mutex_names(tree, report):
    hits = []
    for rel in list_sources(tree.root, "loudness/gui"):
        if is_test_path(rel) or gui_subfolder(rel) == "model":
            continue
        code = strip_comments_and_strings(tree.text(rel) or "")
        for number, line in enumerate(code.split("\n"), 1):
            if MUTEX_NAMES.search(line) and not tree.is_pending("mutex-names", rel):
                hits.append("%s:%d: %s" % (rel, number, line.strip()))
    if hits:
        report("an engine mutex is named outside loudness/gui/model/ (take engine locks in the model):", hits)


def rule_model_modules(tree, report):
    hits = []
    for start in list_sources(tree.root, "loudness/gui/model"):
        if is_test_path(start):
            continue
        for rel in sorted(tree.reached_files(start)):
            code = strip_comments_and_strings(tree.text(rel) or "")
            for line in code.split("\n"):
                m = GUI_MODULES.search(line)
                if m:
                    hits.append("%s reaches <%s/...> in %s" % (start, m.group(1), rel))
    if hits:
        report("the model reaches juce_graphics, a juce_gui module or juce_opengl through its includes:", hits)


def folder_graph(tree):
    edges = defaultdict(lambda: defaultdict(list))
    for rel in list_sources(tree.root, "loudness/gui"):
        source = gui_subfolder(rel)
        if source is None or is_test_path(rel):
            continue
        for target in tree.quoted_includes(rel):
            folder = gui_subfolder(target)
            if folder is not None and folder != source and not tree.is_pending("folder-order", source + "->" + folder):
                edges[source][folder].append("%s -> %s" % (rel, target))
    return edges


def find_cycle(edges):
    """One cycle of the folder graph as a list of folders (first repeated last), or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt) :] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def two_way_pairs(edges):
    pairs = []
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a < b and a in edges.get(b, {}):
                pairs.append((a, b))
    return pairs


def rule_folder_order(tree, report):
    edges = folder_graph(tree)
    cycle = find_cycle(edges)
    if cycle is None:
        return
    lines = ["cycle: " + " -> ".join(cycle)]
    for a, b in zip(cycle, cycle[1:]):
        lines.append("  %s -> %s: %s" % (a, b, edges[a][b][0]))
    for a, b in two_way_pairs(edges):
        lines.append("two-way pair: %s <-> %s" % (a, b))
    report("the sub-folders of loudness/gui/ include each other in a cycle (they must have an order):", lines)


CLASS_HEAD = re.compile(
    r"\b(class|struct)\s+(?:alignas\s*\([^)]*\)\s*)?(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*(?:\s*::\s*\w+)*)\s*"
    r"(?:final\s*)?(\{|:(?!:))"
)


def global_class_definitions(code):
    """Names of the classes and structs defined at the global namespace (not in a named or anonymous
    namespace, not nested, not in a function), with their line numbers."""
    found = []
    # Scopes: 'g' global, 'n' named namespace, 'a' anonymous namespace, 'o' any other brace.
    scopes = []
    pending = None  # what the next '{' opens
    i, n = 0, len(code)
    line = 1
    token = re.compile(r"\bnamespace\b\s*([A-Za-z_][\w:]*)?\s*(?=\{)|\{|\}|\n|;|" + CLASS_HEAD.pattern)
    while i < n:
        m = token.search(code, i)
        if not m:
            break
        line += code.count("\n", i, m.start())
        text = m.group(0)
        i = m.end()
        if text == "\n":
            line += 1
            continue
        newlines = text.count("\n")
        if text.startswith("namespace"):
            pending = "n" if m.group(1) else "a"
        elif text == "{":
            scopes.append(pending or "o")
            pending = None
        elif text == "}":
            if scopes:
                scopes.pop()
            pending = None
        elif text == ";":
            pending = None
        else:
            name, opener = m.group(3), m.group(4)
            scoped_enum = re.search(r"\benum\s*$", code[max(0, m.start() - 16) : m.start()]) is not None
            # A qualified name defines a nested class (Outer::Inner), not one of the global namespace.
            if not scopes and not scoped_enum and "::" not in name:
                found.append((name, line))
            # The class body opens at the next '{' (after a base list when the head ended with ':').
            pending = "o"
            if opener == "{":
                scopes.append("o")
                pending = None
        line += newlines
    return found


def product_sources(tree):
    out = []
    for top in ("framework", "loudness"):
        out.extend(rel for rel in list_sources(tree.root, top) if not is_test_path(rel))
    return out


def rule_class_names(tree, report):
    where = defaultdict(list)
    for rel in product_sources(tree):
        code = strip_comments_and_strings(tree.text(rel) or "")
        # Preprocessor lines (macros with braces) are left out of the parse.
        code = "\n".join("" if l.lstrip().startswith("#") else l for l in code.split("\n"))
        for name, line in global_class_definitions(code):
            where[name].append("%s:%d" % (rel, line))
    hits = []
    for name in sorted(where):
        files = sorted(set(w.split(":")[0] for w in where[name]))
        if len(files) > 1:
            hits.append("%s: %s" % (name, ", ".join(where[name])))
    if hits:
        report("two classes of one name at the global namespace (the linker keeps one for both):", hits)


RULES = {
    "gui-reach": rule_gui_reach,
    "mutex-names": rule_mutex_names,
    "model-modules": rule_model_modules,
    "folder-order": rule_folder_order,
    "class-names": rule_class_names,
}


def figures(tree):
    edges = folder_graph(tree)
    print("folder edges:")
    for a in sorted(edges):
        print("  %s -> %s" % (a, ", ".join(sorted(edges[a]))))
    pairs = two_way_pairs(edges)
    print("two-way folder pairs: %d %s" % (len(pairs), " ".join("%s<->%s" % p for p in pairs)))
    sources = [r for r in list_sources(tree.root, "loudness/gui") if r.endswith(".cpp") and not is_test_path(r)]
    processor = "loudness/processor/LoudnessAudioProcessor.h"
    direct = [r for r in sources if processor in tree.quoted_includes(r)]
    reach = [r for r in sources if tree.first_path(r, forbidden_reach) is not None]
    print("GUI sources (.cpp, tests aside): %d" % len(sources))
    print("  including the processor's header directly: %d" % len(direct))
    print("  reaching an engine, contour or measurement header: %d" % len(reach))
    by_folder = defaultdict(int)
    for r in reach:
        by_folder[gui_subfolder(r)] += 1
    print("  of those by folder: " + ", ".join("%s %d" % kv for kv in sorted(by_folder.items())))


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tree = Tree(argv[1])
    if argv[2:] == ["--figures"]:
        figures(tree)
        return 0
    names = argv[2:] or list(RULES)
    failed = False

    def report(message, lines):
        nonlocal failed
        failed = True
        print("check-layering: " + message, file=sys.stderr)
        for l in lines:
            print("  " + l, file=sys.stderr)

    for name in names:
        if name not in RULES:
            print("layering.py: unknown rule " + name, file=sys.stderr)
            return 2
        RULES[name](tree, report)
    if not argv[2:]:
        stale = sorted(
            "%s %s" % (rule, key)
            for rule, keys in tree.pending.items()
            for key in keys
            if (rule, key) not in tree.pending_used
        )
        if tree.pending_errors or stale:
            report(
                "scripts/layering-pending.txt lists an exception that no longer occurs (remove it) or cannot be read:",
                tree.pending_errors + stale,
            )
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
