#!/usr/bin/env python3
"""Writes the insertion types' descriptor data from the tables in a text file.

Usage: gen_descriptors.py PROGRAMS_DIR OUT_DIR TABLES.txt...

The TABLES files hold one block per type, read in order (tables/single.txt describes the
directives). PROGRAMS_DIR holds the programs' sources, which say which types have a program
of their own. OUT_DIR gets <group>_data.cpp (descriptors), <group>_layout.h (coefficient and
delay-position numbers by name, and the index structs of the blocks), programs.h (the create
functions) and insertion_table.cpp (the table in entry order). The script checks every count
and fails on any that differs.
"""
import os
import re
import sys

EXPECTED_TYPES = 65
EXPECTED_COEFFICIENTS = 8065
EXPECTED_DELAY_POSITIONS = 370

WRAPPER_ROLES = ['level', 'inputFade', 'outputGain', 'inputGain', 'roundingOffset', 'outputFade']
WRAPPER_DEFAULTS = [127, 0, -128, 16, 32, 0]
DEFAULT_SHELF_ORDER = ['b1', 'b1Low', 'b0', 'b0Low', 'a1', 'a1Low',
                       'b12', 'b12Low', 'b02', 'b02Low', 'a12', 'a12Low']


# The index structs of the building blocks (block_indices.h): a block of KIND gets the first
# form its coefficients fit. A field is a role, NAME=ROLE when the member is named otherwise,
# ROLE? when the block may lack it (the member is then -1), @ROLE a delay position, and
# NAME={...} a nested struct. A block fits when it has every required role and no role the
# form does not name, except those the form ignores; an open form takes any further roles.
FORMS_TEXT = [
    ('iir1', 'Iir1Idx', 'b0 b1 a1', {}),
    ('iir1', 'Iir1LowIdx', 'b0 b0Low b1 b1Low a1 a1Low', {}),
    ('mix', 'Mix2Idx', 'gain gain2', {}),
    ('mix', 'Mix2OffsetIdx', 'offset offsetLow gain gain2', {}),
    ('shelfPair', 'ShelfPairIdx', 'b0 b0Low b1 b1Low a1 a1Low b02 b02Low b12 b12Low a12 a12Low', {}),
    ('dcBlocker', 'DcIdx', 'in=gain2 inLow=gain2Low state=gain k kLow unity', {}),
    ('svf2', 'Svf2AIdx', 'gain gain2 k unity gain3 gain4 gain5 unity2 k2', {}),
    ('svf2', 'Svf2BIdx', 'k kLow unity gain gain2 gain3 gain4 unity2 k2 k2Low', {}),
    ('svf2', 'Svf2CIdx', 'k kLow unity gain gain2 gain3 gain4 gain4Low gain5 k2 k2Low unity2', {}),
    ('biquad', 'BiquadIdx', 'b0 b0Low? b1 b1Low? b2 b2Low? a1 a1Low? a2 a2Low? side=sideGain?', {}),
    ('interpTap', 'ByteTapIdx', 'offset gain gainLow gain2 base=@secondTapBase base2=@secondTapBase2', {}),
    ('interpTap', 'TapIdx',
     'offset offsetLow? offset2 offset2Low? gain gainLow gain2 base=@secondTapBase base2=@secondTapBase2',
     {'ignore': 'gain3'}),
    ('lfo', 'ModLfoIdx', 'unity rate rateLow gain gain2 gain3 value valueLow gain4 gain5 gain6 gain7 gain8', {}),
    ('lfo', 'PhaserLfoIdx', 'unity rate rateLow gain gain2 gain2Low gain3 offset offsetLow gain4 gain4Low gain5', {}),
    ('lfo', 'TremoloIdx',
     'unity rate rateLow offset gain gain2 gain3 offset2 gain4 gain5 value value2 gain6 gain7 gain8 gain9 gain10 '
     'gain11 b0 b0Low a1 a1Low gain12 gain13 offset3 offset4 offset5 gain14 offset6 gain15', {}),
    ('lfo', 'ChorusLfoIdx',
     'lfo={unity rate rateLow} gain gain2 gain3 gain4 offset offsetLow? gain5 gain6 gain7', {}),
    ('lfo', 'GlideIdx', 'offset offsetLow gain offset2 offset2Low gain2 gain2Low k unity',
     {'open': True, 'without': 'rate'}),
    ('lfo', 'LfoIdx', 'unity rate rateLow', {'open': True}),
    ('gainChain', 'ReturnIdx', 'gain coefficient gainLow gain2', {}),
]


class Fail(Exception):
    pass


class Field:
    def __init__(self, member, role=None, optional=False, position=False, nested=None):
        self.member, self.role, self.optional, self.position = member, role, optional, position
        self.nested = nested  # fields of a nested struct


class Form:
    def __init__(self, kind, struct, text, options):
        self.kind, self.struct = kind, struct
        tokens = re.findall(r'[{}]|[^\s{}]+', text)
        self.fields = self.parse_fields(tokens)
        if tokens:
            raise Fail('form %s: unbalanced braces' % struct)
        self.open = options.get('open', False)
        self.ignore = set(options.get('ignore', '').split())
        self.without = set(options.get('without', '').split())

    @staticmethod
    def parse_fields(tokens):
        fields = []
        while tokens and tokens[0] != '}':
            word = tokens.pop(0)
            if '=' in word:
                member, spec = word.split('=', 1)
            else:
                member, spec = word.rstrip('?').lstrip('@'), word
            if spec == '':  # NAME={ ... }
                if not tokens or tokens.pop(0) != '{':
                    raise Fail('bad form field %r' % word)
                fields.append(Field(member, nested=Form.parse_fields(tokens)))
                if not tokens or tokens.pop(0) != '}':
                    raise Fail('form field %s: no closing brace' % member)
                continue
            fields.append(Field(member, spec.rstrip('?').lstrip('@'), spec.endswith('?'), spec.startswith('@')))
        return fields

    def roles(self, optional):
        def walk(fields):
            for f in fields:
                if f.nested is not None:
                    yield from walk(f.nested)
                elif not f.position and f.optional == optional:
                    yield f.role
        return set(walk(self.fields))

    def positions(self):
        def walk(fields):
            for f in fields:
                if f.nested is not None:
                    yield from walk(f.nested)
                elif f.position:
                    yield f.role
        return set(walk(self.fields))

    def fits(self, roles, positions):
        required = self.roles(False)
        if not required <= roles or roles & self.without or not self.positions() <= positions:
            return False
        return self.open or roles <= required | self.roles(True) | self.ignore

    def initializer(self, block, roles, fields=None):
        items = []
        for f in self.fields if fields is None else fields:
            if f.nested is not None:
                items.append('.%s = %s' % (f.member, self.initializer(block, roles, f.nested)))
            elif f.position:
                items.append('.%s = at_%s_%s' % (f.member, block, f.role))
            elif f.role in roles:
                items.append('.%s = %s_%s' % (f.member, block, f.role))
            else:
                items.append('.%s = -1' % f.member)
        return '{' + ', '.join(items) + '}'


FORMS = [Form(*f) for f in FORMS_TEXT]


class Type:
    def __init__(self, msb, lsb, name, entry, cls, nc, nd, group):
        self.msb, self.lsb, self.name, self.entry, self.cls = msb, lsb, name, entry, cls
        self.nc, self.nd, self.group = nc, nd, group
        self.coefs = {}  # index -> [name, value, flag]
        self.delays = []  # [name, value]
        self.params = {}  # position -> (min, max, default, program, deferred)
        self.start = -1
        self.gains = [32, 32, 127, 127]
        self.locked = False
        self.coarse = None
        self.switchable = None
        self.low_of = {}  # Low byte -> the coefficient it extends, where the names differ
        self.start_writes = []  # (kind, name, value): the start program's constant writes
        self.program = None  # the type whose program this one runs, when not its own

    @property
    def key(self):
        return '%02X/%02X' % (self.msb, self.lsb)


def parse_int(text, what):
    try:
        return int(text, 0)
    except ValueError:
        raise Fail('%s: not a number: %r' % (what, text))


def parse_list(text):
    """Numbers, ranges A-B and coefficient names (block.role)."""
    out = []
    for part in text.replace(' ', '').split(','):
        if not part:
            continue
        if re.match(r'^\w+\.\w+$', part):
            out.append(part)
            continue
        m = re.match(r'^(\d+)(?:-(\d+))?$', part)
        if not m:
            raise Fail('bad number list item %r' % part)
        a = int(m[1])
        b = int(m[2] or m[1])
        out.extend(range(a, b + 1))
    return out


def parse_roles(text):
    """'gain 38 (flag 1), k -30' -> [(role, value, flag)]"""
    roles = []
    for part in text.split(','):
        part = part.strip()
        m = re.match(r'^(\w+) (-?\d+)(?: \(flag (\d+)\))?$', part)
        if not m:
            raise Fail('bad role %r' % part)
        roles.append((m[1], int(m[2]), int(m[3] or 0)))
    return roles


def read_lines(paths):
    """(path, line number, text) of every directive: comments cut, an indented line joined to
    the directive above it."""
    lines = []
    for path in paths:
        for number, raw in enumerate(open(path, encoding='utf-8'), 1):
            text = raw.split('#', 1)[0].rstrip()
            if text.startswith(' ') and text.strip() and lines:
                lines[-1] = (lines[-1][0], lines[-1][1], lines[-1][2] + ' ' + text.strip())
            elif text.strip():
                lines.append((path, number, text))
    return lines


class Reader:
    """The state of a read: the types so far, the one being read, the group and shelf order."""

    def __init__(self):
        self.types = []
        self.bykey = {}
        self.cur = None
        self.group = None
        self.shelf_order = DEFAULT_SHELF_ORDER


# ---- directives outside a type

def d_group(r, line, words):
    r.group = words[1]


def d_shelforder(r, line, words):
    if len(words) != 13:
        raise Fail('shelforder needs twelve fields')
    r.shelf_order = words[1:]


def d_type(r, line, words):
    m = re.match(r'^type ([0-9A-F]{2})/([0-9A-F]{2}) "(.*)" entry (\d+) class (\w+) '
                 r'coefficients (\d+) delays (\d+)$', line)
    if not m:
        raise Fail('bad type line')
    if r.cur is not None:
        raise Fail('type inside type %s' % r.cur.key)
    if r.group is None:
        raise Fail('type before any group')
    r.cur = Type(int(m[1], 16), int(m[2], 16), m[3], int(m[4]), m[5], int(m[6]), int(m[7]), r.group)


OUTSIDE = {'group': d_group, 'shelforder': d_shelforder, 'type': d_type}


# ---- directives inside a type (t: the type being read)

def d_end(r, t, line, words):
    finish(t)
    if t.key in r.bykey:
        raise Fail('type %s twice' % t.key)
    r.types.append(t)
    r.bykey[t.key] = t
    r.cur = None


def d_like(r, t, line, words):
    src = source(r.bykey, words[1])
    t.coefs = {i: list(v) for i, v in src.coefs.items()}
    t.delays = [list(d) for d in src.delays]
    t.params = dict(src.params)
    t.start, t.gains, t.locked = src.start, list(src.gains), src.locked
    t.start_writes = list(src.start_writes)
    t.low_of = dict(src.low_of)
    t.coarse, t.switchable = src.coarse, src.switchable


def d_copy(r, t, line, words):
    src = source(r.bykey, words[1])
    for i in parse_list(words[2]):
        if i not in src.coefs:
            raise Fail('%s has no coefficient %d' % (src.key, i))
        put(t, i, *src.coefs[i])


def d_set(r, t, line, words):
    m = re.match(r'^set (\w+\.\w+) (-?\d+)(?: \(flag (\d+)\))?$', line)
    if not m:
        raise Fail('bad set line')
    hits = [i for i, c in t.coefs.items() if c[0] == m[1]]
    if len(hits) != 1:
        raise Fail('set %s: %d coefficients of that name' % (m[1], len(hits)))
    t.coefs[hits[0]][1] = int(m[2])
    if m[3] is not None:
        t.coefs[hits[0]][2] = int(m[3])


def d_delay(r, t, line, words):
    if len(words) != 3:
        raise Fail('bad delay line')
    t.delays.append([words[1], parse_int(words[2], 'delay position')])


def d_setdelay(r, t, line, words):
    hits = [d for d in t.delays if d[0] == words[1]]
    if len(hits) != 1:
        raise Fail('setdelay %s: %d positions of that name' % (words[1], len(hits)))
    hits[0][1] = parse_int(words[2], 'delay position')


def d_param(r, t, line, words):
    m = re.match(r'^param (\d+) (\d+)-(\d+) (\d+) (\d+|none)( deferred)?$', line)
    if not m:
        raise Fail('bad param line')
    p = int(m[1])
    if not 1 <= p <= 20:
        raise Fail('parameter %d outside 1-20' % p)
    program = 0xFFFF if m[5] == 'none' else int(m[5])
    t.params[p] = (int(m[2]), int(m[3]), int(m[4]), program, 1 if m[6] else 0)


def d_noparams(r, t, line, words):
    t.params = {}


def d_paramdefault(r, t, line, words):
    p = parse_int(words[1], 'parameter')
    if p not in t.params:
        raise Fail('paramdefault %d: no such parameter' % p)
    t.params[p] = t.params[p][:2] + (parse_int(words[2], 'default'),) + t.params[p][3:]


def d_startwrite(r, t, line, words):
    if len(words) != 3:
        raise Fail('bad %s line' % words[0])
    t.start_writes.append((3 if words[0] == 'startpair' else 1, words[1], parse_int(words[2], 'value')))


def d_start(r, t, line, words):
    t.start = parse_int(words[1], 'start program')


def d_gains(r, t, line, words):
    t.gains = [parse_int(w, 'gain') for w in words[1:]]
    if len(t.gains) != 4:
        raise Fail('gains needs four values')


def d_program(r, t, line, words):
    if len(words) != 2:
        raise Fail('bad program line')
    t.program = source(r.bykey, words[1])


def d_locked(r, t, line, words):
    t.locked = True


def d_lowof(r, t, line, words):
    if len(words) != 3:
        raise Fail('bad lowof line')
    t.low_of[words[1]] = words[2]


def d_coarse(r, t, line, words):
    t.coarse = parse_list(line[len('coarse'):])


def d_switchable(r, t, line, words):
    t.switchable = parse_list(line[len('switchable'):])


INSIDE = {'end': d_end, 'like': d_like, 'copy': d_copy, 'set': d_set, 'delay': d_delay,
          'setdelay': d_setdelay, 'param': d_param, 'noparams': d_noparams,
          'paramdefault': d_paramdefault, 'startpair': d_startwrite, 'startcoef': d_startwrite,
          'start': d_start, 'gains': d_gains, 'program': d_program, 'locked': d_locked,
          'lowof': d_lowof, 'coarse': d_coarse, 'switchable': d_switchable}


def parse(paths):
    r = Reader()
    for path, number, line in read_lines(paths):
        try:
            words = line.split()
            if words[0] in OUTSIDE:
                OUTSIDE[words[0]](r, line, words)
            elif r.cur is None:
                raise Fail('directive outside a type')
            elif words[0] in INSIDE:
                INSIDE[words[0]](r, r.cur, line, words)
            else:
                coefficient_line(r.cur, line, r.shelf_order, r.bykey)
        except Fail as e:
            raise Fail('%s:%d: %s' % (path, number, e))
    if r.cur is not None:
        raise Fail('type %s has no end' % r.cur.key)
    return r.types


def source(bykey, key):
    if key not in bykey:
        raise Fail('unknown or later type %s' % key)
    return bykey[key]


def put(t, index, name, value, flag):
    if index in t.coefs:
        raise Fail('coefficient %d given twice (%s, %s)' % (index, t.coefs[index][0], name))
    if not -128 <= value <= 127:
        raise Fail('coefficient %s default %d outside int8' % (name, value))
    t.coefs[index] = [name, value, flag]


def coefficient_line(t, line, shelf_order, bykey):
    for part in line.split(';'):
        part = part.strip()
        m = re.match(r'^(\d+) (\w+)\.(\w+) (-?\d+)(?: \(flag (\d+)\))?$', part)
        if m:
            put(t, int(m[1]), '%s.%s' % (m[2], m[3]), int(m[4]), int(m[5] or 0))
            continue
        m = re.match(r'^(\d+)(?:-(\d+))? (\w+)(?: \((right|left)\))?(?:: (.*))?$', part)
        if not m:
            raise Fail('bad coefficient line %r' % part)
        a, b = int(m[1]), int(m[2] or m[1])
        block, side, rest = m[3], m[4], m[5]
        if rest is None:
            if block == 'wrapper' and side:
                suffix = 'Right' if side == 'right' else 'Left'
                roles = [(r + suffix, v, 0) for r, v in zip(WRAPPER_ROLES, WRAPPER_DEFAULTS)]
            elif block.startswith('shelfPair_'):
                roles = [(f, 32 if f in ('b0', 'b02') else 0, 0) for f in shelf_order]
            else:
                raise Fail('block %s without its roles' % block)
        elif rest.startswith('as '):
            words = rest[3:].split()
            src = t
            if len(words) == 2:  # as TT/TT block: a block of an earlier type
                src = source(bykey, words[0])
            other = words[-1]
            roles = [(n.split('.', 1)[1], v, f) for i, (n, v, f) in sorted(src.coefs.items())
                     if n.split('.', 1)[0] == other]
            if not roles:
                raise Fail('block %s: no coefficients of %s yet' % (block, other))
        else:
            roles = parse_roles(rest)
        if len(roles) != b - a + 1:
            raise Fail('%s: %d roles for %d coefficients' % (block, len(roles), b - a + 1))
        for i, (role, value, flag) in enumerate(roles):
            put(t, a + i, '%s.%s' % (block, role), value, flag)


def finish(t):
    if sorted(t.coefs) != list(range(t.nc)):
        missing = sorted(set(range(t.nc)) - set(t.coefs))
        extra = sorted(set(t.coefs) - set(range(t.nc)))
        raise Fail('type %s: coefficients missing %s, extra %s' % (t.key, missing[:10], extra[:10]))
    if len(t.delays) != t.nd:
        raise Fail('type %s: %d delay positions, %d declared' % (t.key, len(t.delays), t.nd))
    names = [c[0] for c in t.coefs.values()]
    dupes = sorted({n for n in names if names.count(n) > 1})
    if dupes:
        raise Fail('type %s: coefficient names twice: %s' % (t.key, ', '.join(dupes)))
    for role in ('inputFade', 'outputFade', 'inputGain', 'outputGain'):
        for side in ('Right', 'Left'):
            if 'wrapper.%s%s' % (role, side) not in names:
                raise Fail('type %s: no wrapper.%s%s' % (t.key, role, side))
    for _, name, _ in t.start_writes:
        need = [name] + ([name + 'Low'] if _ == 3 else [])
        for n in need:
            if n not in names:
                raise Fail('type %s: start program writes unknown %s' % (t.key, n))
    if t.start_writes and t.start < 0:
        raise Fail('type %s: start writes without a start program' % t.key)
    for p, (lo, hi, default, _, _) in t.params.items():
        if not lo <= default <= hi:
            raise Fail('type %s: parameter %d default %d outside %d-%d' % (t.key, p, default, lo, hi))
    if t.program is not None:
        other = t.program
        if [c[0] for _, c in sorted(t.coefs.items())] != [c[0] for _, c in sorted(other.coefs.items())] \
                or [d[0] for d in t.delays] != [d[0] for d in other.delays]:
            raise Fail('type %s runs the program of %s, whose layout differs' % (t.key, other.key))


# ---- output

def ident(name):
    return name.replace('.', '_')


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def scale_table(t):
    if t.coarse is None:
        return None
    shifts = [7] * t.nc
    byname = {c[0]: i for i, c in t.coefs.items()}

    def number(item):
        if isinstance(item, int):
            return item
        if item not in byname:
            raise Fail('type %s: no coefficient %s in its scaling list' % (t.key, item))
        return byname[item]
    for i in t.coarse:
        shifts[number(i)] = 5
    for i in t.switchable or []:
        shifts[number(i)] = 0  # the coefficient's flag byte chooses 5 or 7
    for i, (name, _, _) in t.coefs.items():
        if not name.endswith('Low'):
            continue
        partner = t.low_of.get(name, name[:-3])
        if partner not in byname:
            raise Fail('type %s: %s extends no coefficient (give it a lowof line)' % (t.key, name))
        shift = shifts[byname[partner]]
        if shift == 0:
            raise Fail('type %s: %s extends a switchable coefficient' % (t.key, name))
        shifts[i] = shift + 8
    return shifts


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    old = open(path, encoding='utf-8').read() if os.path.exists(path) else None
    if old != text:
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)


HEADER = '// Written by gen_descriptors.py from tables/*.txt; edit those, not this file.\n'


def blocks_of(t):
    """Block name -> (coefficient roles, delay-position roles), in order of appearance."""
    blocks = {}
    for i in range(t.nc):
        block, role = t.coefs[i][0].split('.', 1)
        blocks.setdefault(block, (set(), set()))[0].add(role)
    for name, _ in t.delays:
        block, role = name.split('.', 1)
        blocks.setdefault(block, (set(), set()))[1].add(role)
    return blocks


def block_indices(t):
    """Lines defining the index struct of every block that fits a form."""
    out = []
    for block, (roles, positions) in blocks_of(t).items():
        kind = re.sub(r'_\d+$', '', block)
        form = next((f for f in FORMS if f.kind == kind and f.fits(roles, positions)), None)
        if form is not None:
            out.append(wrap('inline constexpr fx::%s %s%s;' % (form.struct, block, form.initializer(block, roles))))
    return out


def wrap(line, width=110):
    """A long definition broken after its commas, continued four spaces in."""
    if len(line) <= width:
        return line
    lines, cur = [], ''
    for piece in re.split(r'(?<=, )', line):
        if cur and len(cur) + len(piece.rstrip()) > width:
            lines.append(cur.rstrip())
            cur = '    '
        cur += piece
    lines.append(cur)
    return '\n'.join(lines)


def layout_header(group, types):
    out = [HEADER, '#pragma once\n', '#include <cstdint>\n',
           '#include "modules/sc88pro/insertion/framework/block_indices.h"\n',
           'namespace gs88::insertion_types {\n']
    for t in types:
        out.append('namespace %s {\n' % t.cls)
        out.append('// Coefficient numbers.')
        out.append('enum Coef : int {')
        for i in range(t.nc):
            out.append('    %s = %d,' % (ident(t.coefs[i][0]), i))
        out.append('    kCoefficientCount = %d,' % t.nc)
        out.append('};')
        if t.delays:
            out.append('// Delay-position numbers.')
            out.append('enum Delay : int {')
            for i, (name, _) in enumerate(t.delays):
                out.append('    %s = %d,' % ('at_' + ident(name), i))
            out.append('};')
        shifts = scale_table(t)
        if shifts is not None:
            out.append('// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).')
            out.append('inline constexpr uint8_t kShift[%d] = {' % t.nc)
            for i in range(0, t.nc, 24):
                out.append('    ' + ', '.join(str(s) for s in shifts[i:i + 24]) + ',')
            out.append('};')
        indices = block_indices(t)
        if indices:
            out.append('// The blocks with an index struct, by name.')
            out += indices
        out.append('} // namespace %s\n' % t.cls)
    out.append('} // namespace gs88::insertion_types')
    return '\n'.join(out) + '\n'


def program_count(t):
    return max([t.start + 1] + [p[3] + 1 for p in t.params.values() if p[3] != 0xFFFF])


def built_programs(folder):
    """The classes whose program (and create function) a source below 'folder' defines."""
    found = set()
    for root, _, names in os.walk(folder):
        for name in names:
            if name.endswith('.cpp'):
                text = open(os.path.join(root, name), encoding='utf-8').read()
                found.update(re.findall(r'namespace (?:gs88::insertion_types::)?(type_[0-9A-Fa-f]{4}_\w+) \{', text))
    return found


def create_function(t, built):
    """The create function a type's descriptor names, or None."""
    if t.cls in built:
        return 'create'
    if t.program is not None and t.program.cls in built:
        return '%s::create' % t.program.cls
    return None


def data_source(group, types, built):
    out = [HEADER, '#include "modules/sc88pro/insertion/framework/insertion_descriptor.h"',
           '#include "modules/sc88pro/insertion/generated/programs.h"\n',
           'namespace gs88::insertion_types {\n']
    kinds = {w[0] for t in types for w in t.start_writes}
    if kinds:
        # Only the helpers the group's writes use (an unused one is a warning).
        out += ['namespace {\n',
                '// Constant writes of the start programs: a 16-bit pair (two steps) or one coefficient.']
        if 3 in kinds:
            out += ['constexpr ConversionInstruction pairWrite(int h, int l, int value) {',
                    '    ConversionInstruction in;', '    in.kind = 3;', '    in.h = int16_t(h);',
                    '    in.l = int16_t(l);', '    in.k = value;', '    return in;', '}']
        if kinds - {3}:
            out += ['constexpr ConversionInstruction coefficientWrite(int c, int value) {',
                    '    ConversionInstruction in;', '    in.kind = 1;', '    in.c = int16_t(c);',
                    '    in.k = value & 0xFF;', '    return in;', '}']
        out += ['', '} // namespace\n']
    for t in types:
        names = {c[0]: i for i, c in t.coefs.items()}
        out.append('namespace %s {\n' % t.cls)
        out.append('namespace {\n')
        out.append('constexpr CoefficientDef kCoefficients[] = {')
        for i in range(t.nc):
            name, value, flag = t.coefs[i]
            out.append('    {%s, %d, %d},' % (c_string(name), value, flag))
        out.append('};')
        if t.delays:
            out.append('constexpr DelayPositionDef kDelays[] = {')
            for name, value in t.delays:
                out.append('    {%s, %d},' % (c_string(name), value))
            out.append('};')
        count = program_count(t)
        if t.start_writes:
            out.append('constexpr ConversionInstruction kInstructions[] = {')
            for kind, name, value in t.start_writes:
                if kind == 3:
                    out.append('    pairWrite(%d, %d, %d), // %s' % (names[name], names[name + 'Low'], value, name))
                else:
                    out.append('    coefficientWrite(%d, %d), // %s' % (names[name], value, name))
            out.append('};')
        out.append('// Programs whose instructions are not known run empty.')
        entries = ['{0, 0}'] * count
        if t.start_writes:
            entries[t.start] = '{0, %d}' % len(t.start_writes)
        out.append('constexpr ConversionProgramEntry kPrograms[%d] = {%s};' % (count, ', '.join(entries)))
        out.append('\n} // namespace\n')

        def idx(role):
            return names['wrapper.' + role]
        params = []
        for p in range(1, 21):
            if p in t.params:
                lo, hi, default, program, deferred = t.params[p]
                params.append('{%d, %d, %d, %s, %d}' % (lo, hi, default,
                              'ParameterDef::kNoProgram' if program == 0xFFFF else str(program),
                              deferred))
            else:
                params.append('{}')
        out.append('extern const InsertionTypeDescriptor descriptor;')
        out.append('const InsertionTypeDescriptor descriptor = {')
        out.append('    0x%02X, 0x%02X, %s,' % (t.msb, t.lsb, c_string(t.name)))
        out.append('    kCoefficients, %d,' % t.nc)
        out.append('    %s, %d,' % ('kDelays' if t.delays else 'nullptr', t.nd))
        out.append('    {' + ', '.join(params[:10]) + ',')
        out.append('     ' + ', '.join(params[10:]) + '},')
        if t.start_writes:
            out.append('    kInstructions, %d, kPrograms, %d, nullptr, 0,' % (len(t.start_writes), count))
        else:
            out.append('    nullptr, 0, kPrograms, %d, nullptr, 0,' % count)
        out.append('    %d, %s,' % (t.start, 'InsertionTypeDescriptor::kLocked' if t.locked else '0'))
        out.append('    {%d, %d}, {%d, %d}, {%d, %d, %d, %d},' % (
            idx('inputFadeRight'), idx('inputFadeLeft'), idx('outputFadeRight'),
            idx('outputFadeLeft'), idx('inputGainRight'), idx('inputGainLeft'),
            idx('outputGainRight'), idx('outputGainLeft')))
        out.append('    {127, 127}, {127, 127}, {%s},' % ', '.join(str(g) for g in t.gains))
        create = create_function(t, built)
        out.append('    %s,' % ('&' + create if create else 'nullptr'))
        out.append('};\n')
        out.append('} // namespace %s\n' % t.cls)
    out.append('} // namespace gs88::insertion_types')
    return '\n'.join(out) + '\n'


def programs_header(types, built):
    out = [HEADER, '// The create functions of the insertion programs, one per type.',
           '#pragma once\n', '#include "modules/sc88pro/insertion/framework/insertion_program.h"\n',
           'namespace gs88::insertion_types {\n']
    for t in sorted(types, key=lambda t: t.entry):
        if t.cls not in built:
            continue
        out.append('namespace %s {' % t.cls)
        out.append('InsertionProgram *create(void *storage);')
        out.append('}')
    out.append('\n} // namespace gs88::insertion_types')
    return '\n'.join(out) + '\n'


def table_source(types, nc, nd):
    out = [HEADER, '#include "modules/sc88pro/insertion/framework/insertion_descriptor.h"\n',
           'namespace gs88 {\n', 'namespace insertion_types {']
    for t in sorted(types, key=lambda t: t.entry):
        out.append('namespace %s {' % t.cls)
        out.append('extern const InsertionTypeDescriptor descriptor;')
        out.append('}')
    out.append('} // namespace insertion_types\n')
    out.append('namespace {\n')
    out.append('constexpr const InsertionTypeDescriptor *kTable[] = {')
    for t in sorted(types, key=lambda t: t.entry):
        out.append('    &insertion_types::%s::descriptor, // %d %s' % (t.cls, t.entry, t.key))
    out.append('};')
    out.append('static_assert(sizeof kTable / sizeof kTable[0] == %d);\n' % len(types))
    out.append('} // namespace\n')
    out.append('const size_t kInsertionCoefficientTotal = %d;' % nc)
    out.append('const size_t kInsertionDelayPositionTotal = %d;\n' % nd)
    out.append('InsertionTypeTable insertionTypeTable() { return {kTable, %d}; }\n' % len(types))
    out.append('} // namespace gs88')
    return '\n'.join(out) + '\n'


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    programs, out = sys.argv[1], sys.argv[2]
    try:
        types = parse(sys.argv[3:])
    except Fail as e:
        print('descriptors: %s' % e, file=sys.stderr)
        return 1
    nc = sum(t.nc for t in types)
    nd = sum(t.nd for t in types)
    print('descriptors: %d types, %d coefficients, %d delay positions' % (len(types), nc, nd))
    entries = sorted(t.entry for t in types)
    if (len(types), nc, nd) != (EXPECTED_TYPES, EXPECTED_COEFFICIENTS, EXPECTED_DELAY_POSITIONS) \
            or entries != list(range(EXPECTED_TYPES)):
        print('descriptors: expected %d types (entries 0-%d), %d coefficients, %d delay positions'
              % (EXPECTED_TYPES, EXPECTED_TYPES - 1, EXPECTED_COEFFICIENTS,
                 EXPECTED_DELAY_POSITIONS), file=sys.stderr)
        return 1
    built = built_programs(programs)
    print('programs: %d of %d types built' % (len([t for t in types if create_function(t, built)]), len(types)))
    groups = {}
    for t in types:
        groups.setdefault(t.group, []).append(t)
    for group, members in groups.items():
        for t in members:
            try:
                scale_table(t)
            except Fail as e:
                print('descriptors: %s' % e, file=sys.stderr)
                return 1
        write(os.path.join(out, group + '_layout.h'), layout_header(group, members))
        write(os.path.join(out, group + '_data.cpp'), data_source(group, members, built))
    write(os.path.join(out, 'programs.h'), programs_header(types, built))
    write(os.path.join(out, 'insertion_table.cpp'), table_source(types, nc, nd))
    return 0


if __name__ == '__main__':
    sys.exit(main())
