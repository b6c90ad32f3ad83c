#!/usr/bin/env python3
# Copyright 2026 the Kelp Studio authors. SPDX-License-Identifier: GPL-3.0-or-later
"""Generates resources/CSS/CSSGrammarGenerated.txt, the CSS of today that the
checker knows beside the hand-written table resources/CSS/CSSGrammar.txt.

It reads the web platform's own definitions, each unpacked from its npm package
(npm pack NAME, then tar xzf) into one folder given as the only argument:
  webref-css/package/css.json                  @webref/css: properties, value types,
                                               functions, at-rules, selectors
  browser-compat-data/package/data.json        @mdn/browser-compat-data: what browsers ship
  mdn-data/package/css/syntaxes.json           mdn-data: value types webref leaves as prose

Only what at least one of the three browser engines ships (without a flag or a
prefix) is taken. A property, node, at-rule, media feature or pseudo-class that
CSSGrammar.txt defines stays as it is written there: a property of that table
gets the definition's grammar as one more alternative ("extend property"), new
ones come as "property+" rows. Run by hand after the packages change; the
output is committed."""

import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))
import common  # noqa: E402

OUT = os.path.join(common.ROOT, 'resources', 'CSS', 'CSSGrammarGenerated.txt')
HAND = os.path.join(common.ROOT, 'resources', 'CSS', 'CSSGrammar.txt')
ENGINES = ('chrome', 'firefox', 'safari')

# Value types the checker has terminals for (the code reads these tokens itself).
TERMINALS = {
    'length': '<length>', 'percentage': '<percentage>', 'number': '<number>', 'integer': '<integer>',
    'angle': '<angle>', 'time': '<time>', 'frequency': '<frequency>', 'resolution': '<resolution>',
    'flex': '<flex>', 'string': '<string>', 'url': '<uri>', 'src()': '<uri>', 'url()': '<uri>',
    'ident': '<identifier>', 'dashed-ident': '<identifier>',
    'ident-token': '<identifier>', 'custom-property-name': '<identifier>', 'hex-color': '<hash>',
    'zero': '<zero>', 'color': '<color>', 'image': '<image>', 'gradient': '<gradient>',
    'media-query-list': '<media-query-list>', 'media-import-condition': '[ <media-query-list> ]?', 'declaration-value': '[ <any-value>+ ]',
    'any-value': '[ <any-value>+ ]', 'calc-sum': '<argument>', 'calc-value': '<any-value>',
    'declaration': '[ <any-value>+ ]', 'supports-condition': '[ <any-value>+ ]', 'unicode-range-token': '<unicode-range>',
    'urange': '<unicode-range>', 'string-token': '<string>', 'number-token': '<number>',
    'dimension-token': '<any-value>', 'function-token': '<any-value>', 'selector-list': '[ <any-value>+ ]',
    'complex-selector-list': '[ <any-value>+ ]', 'relative-selector-list': '[ <any-value>+ ]',
    'scope-start': '[ <any-value>+ ]', 'scope-end': '[ <any-value>+ ]', 'container-condition': '[ <any-value>+ ]',
}
# Dimensions that take a range setting in the grammar notation ("≥0" only).
DIMENSIONS = {'length', 'time', 'frequency'}
# Selectors of pages inside @page, which the definitions list among the pseudo-classes.
PAGE_SELECTORS = {'first', 'left', 'right', 'blank'}


def shipped(entry):
    """True when one of the engines ships the feature unprefixed and without a flag."""
    if not entry or '__compat' not in entry:
        return False
    support = entry['__compat'].get('support', {})
    for engine in ENGINES:
        statements = support.get(engine)
        if isinstance(statements, dict):
            statements = [statements]
        for s in statements or []:
            added = s.get('version_added')
            if not isinstance(added, str) or added == 'preview':
                continue
            if s.get('flags') or s.get('prefix') or s.get('alternative_name') or s.get('version_removed'):
                continue
            return True
    return False


class Translator:
    """Turns the CSS value definition syntax into the checker's grammar notation."""

    def __init__(self, webref, mdn, known_properties, known_nodes):
        self.types = {}
        for t in webref['types']:
            if t.get('syntax') and t['name'] not in self.types:
                self.types[t['name']] = t['syntax']
        self.functions = {}
        for f in webref['functions']:
            if f.get('syntax') and f['name'] not in self.functions:
                self.functions[f['name']] = f['syntax']
        self.properties = {p['name']: p.get('syntax') for p in webref['properties'] if p.get('syntax')}
        self.mdn = mdn
        self.known_properties = known_properties
        self.known_nodes = known_nodes
        self.nodes = {}  # emitted node name -> grammar
        self.pending = []
        self.unknown = set()
        self.words = []  # the keywords of each production being translated, innermost last

    # ---- tokens ----
    TOKEN = re.compile(r"""\s*(?:
        (?P<angle><)|
        (?P<quoted>'[^']*')|
        (?P<func>[A-Za-z_-][A-Za-z0-9_-]*\()|
        (?P<word>[A-Za-z_-][A-Za-z0-9_-]*)|
        (?P<num>\d+)|
        (?P<mult>\#?\{\d+(?:,\d*)?\}|[*+?#!]+)|
        (?P<op>\|\||&&|\||\[|\]|\(|\)|,|/|;|:|=|\.|%|\*)
    )""", re.X)

    def tokens(self, text):
        out = []
        i = 0
        while i < len(text):
            if text[i].isspace():
                i += 1
                continue
            if text[i] == '<':
                depth, j = 0, i
                while j < len(text):
                    if text[j] == '<':
                        depth += 1
                    elif text[j] == '>':
                        depth -= 1
                        if depth == 0:
                            break
                    j += 1
                out.append(('type', text[i + 1:j].strip()))
                i = j + 1
                continue
            m = self.TOKEN.match(text, i)
            if not m or m.end() == i:
                out.append(('op', text[i]))
                i += 1
                continue
            kind = m.lastgroup
            out.append((kind, m.group(kind)))
            i = m.end()
        return out

    # ---- names ----
    def node_for_type(self, raw):
        """The notation for <raw>, raw without its angle brackets."""
        raw = raw.strip()
        rng = None
        m = re.match(r"^([^\[\s]+)\s*\[\s*([^,\]]*)\s*,\s*([^\]]*)\]$", raw)
        if m:
            raw, rng = m.group(1), (m.group(2).strip(), m.group(3).strip())
        if raw.startswith("'") and raw.endswith("'"):
            prop = raw[1:-1]
            if prop in self.known_properties:
                return "<'%s'>" % prop
            if prop in self.properties:
                return self.emit('p:' + prop, self.properties[prop])
            self.unknown.add(raw)
            return '[ <any-value>+ ]'
        if raw == 'length-percentage':
            return self.ranged('length', rng, '[ %s | %s ]', 'percentage')
        if raw in ('number', 'integer', 'percentage', 'length', 'time', 'frequency'):
            return self.ranged(raw, rng)
        if raw == 'custom-ident':
            # An author's name is never one of the keywords of the same production:
            # "span" alone is no grid line, "none" no animation name.
            words = sorted(self.words[-1]) if self.words else []
            return '<identifier except %s>' % ' '.join(words) if words else '<identifier>'
        if raw in TERMINALS:
            return TERMINALS[raw]
        if raw.endswith('()'):
            syntax = self.functions.get(raw) or (self.mdn.get(raw) or {}).get('syntax')
            if syntax:
                return self.emit('f:' + raw, syntax)
            self.unknown.add(raw)
            return '<any-value>'
        if raw in self.known_nodes:
            return '<%s>' % raw
        syntax = self.types.get(raw) or (self.mdn.get(raw) or {}).get('syntax')
        if syntax:
            return self.emit('t:' + raw, syntax)
        self.unknown.add(raw)
        return '<any-value>'

    def ranged(self, base, rng, pair=None, other=None):
        def one(kind):
            if not rng:
                return '<%s>' % kind
            lo, hi = rng
            lo = lo.replace('∞', 'inf').replace('−', '-')
            hi = hi.replace('∞', 'inf').replace('−', '-')
            lo_num = re.sub(r'[a-z%]+$', '', lo)
            hi_num = re.sub(r'[a-z%]+$', '', hi)
            if kind in DIMENSIONS or kind == 'percentage' and pair:
                return '<%s ≥0>' % kind if lo_num == '0' else '<%s>' % kind
            if lo_num in ('-inf', '') and hi_num in ('inf', ''):
                return '<%s>' % kind
            if hi_num in ('inf', ''):
                return '<%s ≥%s>' % (kind, lo_num)
            if lo_num in ('-inf', ''):
                return '<%s>' % kind
            return '<%s %s..%s>' % (kind, lo_num, hi_num)
        if pair:
            return pair % (one(base), one(other))
        return one(base)

    def emit(self, name, syntax):
        if name not in self.nodes:
            self.nodes[name] = None
            self.nodes[name] = self.translate(syntax)
        return '<%s>' % name

    # ---- grammar ----
    @staticmethod
    def join(items):
        """The items of one level, with the comma next to an optional item made part of it:
        in the definitions such a comma is left out together with the item."""
        items = [x for x in items if x[0]]
        operators = ('|', '||', '&&')
        i = 0
        while i < len(items):
            if items[i][0] == "','":
                nxt = items[i + 1] if i + 1 < len(items) else None
                prev = items[i - 1] if i > 0 else None
                if nxt and nxt[0] not in operators and nxt[0].endswith('?') and not nxt[1]:
                    items[i:i + 2] = [["[ ',' %s ]?" % nxt[0][:-1], False]]
                    continue
                if prev and prev[0] not in operators and prev[0].endswith('?') and not prev[1]:
                    items[i - 1:i + 1] = [["[ %s ',' ]?" % prev[0][:-1], False]]
                    i -= 1
                    continue
            i += 1
        return ' '.join(x[0] for x in items)

    def translate(self, syntax):
        toks = self.tokens(syntax)
        self.words.append({text.lower() for kind, text in toks if kind == 'word'})
        try:
            return self.translate_tokens(toks)
        finally:
            self.words.pop()

    def translate_tokens(self, toks):
        items = []  # each item: [text, has_sep]
        i = 0
        stack = []  # open brackets: (items so far, kind)
        while i < len(toks):
            kind, text = toks[i]
            i += 1
            if kind == 'type':
                items.append([self.node_for_type(text), False])
            elif kind == 'quoted':
                inner = text[1:-1]
                items.append([' '.join("'%s'" % c for c in inner) if inner else "''", False])
            elif kind == 'func':
                stack.append((items, text))
                items = []
            elif kind == 'word':
                items.append([text.lower(), False])
            elif kind == 'num':
                items.append(['<number %s..%s>' % (text, text), False])
            elif kind == 'mult':
                if not items:
                    continue
                self.multiply(items, text)
            elif text == '[':
                stack.append((items, '['))
                items = []
            elif text in (']', ')'):
                if not stack:
                    continue
                outer, opener = stack.pop()
                body = self.join(items)
                if opener == '[':
                    outer.append(['[ %s ]' % body if body else '', False])
                elif opener == '(':
                    outer.append(["'(' %s ')'" % body, False])
                else:
                    outer.append(['%s %s )' % (opener.lower(), body) if body else '%s)' % opener.lower(), False])
                items = outer
            elif text == '(':
                stack.append((items, '('))
                items = []
            elif text in ('|', '||', '&&'):
                items.append([text, False])
            else:
                items.append(["'%s'" % text, False])
        while stack:
            outer, opener = stack.pop()
            outer.append(['[ %s ]' % self.join(items), False])
            items = outer
        return self.join(items)

    @staticmethod
    def multiply(items, mult):
        last = items[-1]
        if mult.startswith('!'):
            mult = mult[1:]
            if not mult:
                return
        parts = re.findall(r'#\{[^}]*\}|\{[^}]*\}|[*+?#]', mult)
        for p in parts:
            text, has_sep = last
            if has_sep or text.endswith(('?', '*', '+', '}')):
                text = '[ %s ]' % text
            if p == '#':
                last[:] = ['%s+ sep \',\'' % text, True]
            elif p.startswith('#{'):
                last[:] = ['%s%s sep \',\'' % (text, p[1:]), True]
            else:
                last[:] = [text + p, False]


def hand_names():
    """Names that CSSGrammar.txt defines, by kind."""
    names = {k: set() for k in ('property', 'node', 'at-rule', 'feature', 'pseudo-class', 'pseudo-element')}
    with open(HAND, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            m = re.match(r'^property\+? ([^:]+):', line)
            if m:
                names['property'].update(n.strip() for n in m.group(1).split(','))
            m = re.match(r'^node\+? <([^>]+)>', line)
            if m:
                names['node'].add(m.group(1))
            m = re.match(r'^at-rule\+? ([a-z-]+) ', line)
            if m:
                names['at-rule'].add(m.group(1))
            m = re.match(r'^media-feature\+? ([^:]+?)( min-max)?:', line)
            if m:
                names['feature'].update(n.strip() for n in m.group(1).split(','))
            m = re.match(r'^pseudo-class\+? [a-z-]+: (.*)$', line)
            if m:
                names['pseudo-class'].update(n.strip() for n in m.group(1).split(','))
            m = re.match(r'^pseudo-element\+?(?: \([a-z]+\):)? (.*)$', line)
            if m:
                names['pseudo-element'].update(n.strip() for n in m.group(1).split(','))
    return names


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    base = sys.argv[1]
    webref = json.load(open(os.path.join(base, 'webref-css', 'package', 'css.json'), encoding='utf-8'))
    bcd = json.load(open(os.path.join(base, 'browser-compat-data', 'package', 'data.json'), encoding='utf-8'))['css']
    mdn = json.load(open(os.path.join(base, 'mdn-data', 'package', 'css', 'syntaxes.json'), encoding='utf-8'))
    hand = hand_names()
    known_nodes = hand['node'] | {"'%s'" % p for p in hand['property']}
    tr = Translator(webref, mdn, set(hand['property']), known_nodes)

    out_rows = []
    # Properties.
    webref_props = {}
    for p in webref['properties']:
        if p.get('syntax') and not p.get('legacyAliasOf') and not p['name'].startswith('-') and p['name'] not in webref_props:
            webref_props[p['name']] = p['syntax']
    tr.known_properties |= {n for n in webref_props if shipped(bcd['properties'].get(n))}
    for name in sorted(webref_props):
        if not shipped(bcd['properties'].get(name)):
            continue
        grammar = tr.translate(webref_props[name])
        if name in hand['property']:
            out_rows.append('extend property %s: %s' % (name, grammar))
        else:
            out_rows.append('property+ %s: %s' % (name, grammar))

    # Media features.
    features = []
    media = next(a for a in webref['atrules'] if a['name'] == '@media')
    for d in sorted(media['descriptors'], key=lambda d: d['name']):
        name = d['name']
        if name in hand['feature'] or name.startswith('-') or not d.get('syntax'):
            continue
        if not shipped(bcd['at-rules']['media'].get(name)):
            continue
        features.append('media-feature+ %s%s: %s' % (name, ' min-max' if d.get('type') == 'range' else '', tr.translate(d['syntax'])))

    # At-rules of today that the hand-written table lacks, with their descriptor tables.
    at_rules = []
    descriptors = []
    for a in sorted(webref['atrules'], key=lambda a: a['name']):
        name = a['name'][1:]
        if a.get('for') or name.startswith('-'):
            continue
        if name in hand['at-rule']:
            # The prelude of today (@import's layer() and supports()) as one more form of the given one.
            syntax = a.get('syntax') or ''
            if syntax.count('@') == 1 and '{' not in syntax:
                prelude = re.sub(r'^@%s' % re.escape(name), '', syntax).strip().rstrip(';').strip()
                if prelude:
                    at_rules.append('extend at-rule %s: %s' % (name, tr.translate(prelude)))
            continue
        if not shipped(bcd['at-rules'].get(name)):
            continue
        syntax = a.get('syntax') or ''
        body = re.search(r'\{(.*)\}', syntax)
        prelude = re.sub(r'\{.*\}', '', syntax)
        prelude = re.sub(r'^@%s' % re.escape(name), '', prelude).strip().rstrip(';').strip()
        if '<function-token>' in prelude:
            prelude = '<any-value>+'
        content = body.group(1).strip() if body else '<rule-list>'
        table = 'none'
        if content == '<declaration-list>':
            kind = 1
            table = name if a['descriptors'] else 'standard'
        elif content == '<declaration-rule-list>':
            kind = 3
            table = name
        else:
            kind = 2
        for d in a['descriptors']:
            if d.get('syntax'):
                descriptors.append('descriptor+ %s %s: %s' % (name, d['name'], tr.translate(d['syntax'])))
        nested = [n for n in webref['atrules'] if '@' + name in (n.get('for') or [])]
        for n in sorted(nested, key=lambda n: n['name']):
            if shipped(bcd['at-rules'][name].get(n['name'][1:])):
                at_rules.append('at-rule-in %s %s 1 %s-block:' % (name, n['name'][1:], name))
        if nested:
            descriptors.append('descriptor+ %s-block *: <integer ≥0>+' % name)
        at_rules.append('at-rule+ %s %d %s: %s' % (name, kind, table, tr.translate(prelude) if prelude else ''))

    # Pseudo-classes and pseudo-elements.
    plain, selectors, identifiers, elements, element_args = [], [], [], [], []
    for s in sorted(webref['selectors'], key=lambda s: s['name']):
        raw = s['name']
        if not raw.startswith(':'):
            continue
        element = raw.startswith('::')
        name = raw.lstrip(':')
        takes = name.endswith('()')
        name = name[:-2] if takes else name
        if name.startswith('-') or name in hand['pseudo-element' if element else 'pseudo-class']:
            continue
        # The page selectors (:first, :left) and the single-colon forms of pseudo-elements
        # are read by the checker's own rules, not as pseudo-classes of elements.
        if not element and (name in PAGE_SELECTORS or name in hand['pseudo-element']):
            continue
        if name in plain + selectors + identifiers + elements + element_args:
            continue
        compat = bcd['selectors'].get(name)
        if not shipped(compat):
            continue
        if element:
            (element_args if takes else elements).append(name)
        elif not takes:
            plain.append(name)
        elif s.get('syntax') and 'An+B' not in s['syntax'] and '<' in s['syntax'] and 'selector' not in s['syntax']:
            identifiers.append(name)
        else:
            selectors.append(name)

    tr_nodes = ['node+ <%s> ::= %s' % (n, g) for n, g in sorted(tr.nodes.items())]
    with open(OUT, 'w', encoding='utf-8') as f:
        f.write('# Generated by tools/syntax/gen_css_grammar.py from @webref/css, '
                '@mdn/browser-compat-data and mdn-data; do not edit.\n')
        f.write('# What browsers ship that resources/CSS/CSSGrammar.txt does not define by hand.\n\n')
        if plain:
            f.write('pseudo-class+ plain: %s\n' % ', '.join(plain))
        if selectors:
            f.write('pseudo-class+ selector-list: %s\n' % ', '.join(selectors))
        if identifiers:
            f.write('pseudo-class+ identifier: %s\n' % ', '.join(identifiers))
        if elements:
            f.write('pseudo-element+ %s\n' % ', '.join(elements))
        if element_args:
            f.write('pseudo-element+ (tokens): %s\n' % ', '.join(element_args))
        f.write('\n# At-rules.\n')
        for line in at_rules + descriptors:
            f.write(line.rstrip() + '\n')
        f.write('\n# Media features.\n')
        for line in features:
            f.write(line + '\n')
        f.write('\n# Properties.\n')
        for line in out_rows:
            f.write(line + '\n')
        f.write('\n# Value types and functions the properties use.\n')
        for line in tr_nodes:
            f.write(line + '\n')
    if tr.unknown:
        print('types read as any value: ' + ', '.join(sorted(tr.unknown)), file=sys.stderr)


if __name__ == '__main__':
    main()
