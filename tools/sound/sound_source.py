"""Reads the game's tunes, sound effects and instruments from their text sources (format: README.md here).

The result is a model in musical terms (notes by name and octave, lengths in updates, instruments by name),
which sound_convert.py turns into the driver's tables and byte streams. Everything the driver cannot play is
refused here or there with a message naming the file and line.
"""
import re

CHANNELS = {"square1": 0, "square2": 1, "wave": 2, "noise": 3}
NOTE_NAMES = {"c": 0, "d": 2, "e": 4, "f": 5, "g": 7, "a": 9, "b": 11}
NOTE_RE = re.compile(r"^([a-g])([#b]?)([0-8])$")
COMMENT_RE = re.compile(r"(^|\s)#.*$")   # a '#' inside a word is a sharp
LENGTH_RE = re.compile(r"^(.*?)(?:/(\d+)(\.?)|:(\d+))?$")


class SoundError(Exception):
    pass


class Where:
    def __init__(self, path, line):
        self.path = path
        self.line = line

    def fail(self, message):
        raise SoundError("%s:%d: %s" % (self.path, self.line, message))


def semitone(name, where):
    """MIDI note number of a name like c4, f#5, bb3 (c4 = 60)."""
    m = NOTE_RE.match(name)
    if not m:
        where.fail("'%s' is no note" % name)
    value = NOTE_NAMES[m.group(1)] + {"": 0, "#": 1, "b": -1}[m.group(2)]
    return 12 * (int(m.group(3)) + 1) + value


def parse_int(text, where, low, high, what):
    try:
        value = int(text, 0)
    except ValueError:
        where.fail("%s '%s' is no number" % (what, text))
    if not low <= value <= high:
        where.fail("%s %d is outside %d-%d" % (what, value, low, high))
    return value


class Event:
    """One element of a voice: kind is note, rest, hit (noise), or a command name; args as parsed."""

    def __init__(self, kind, where, **args):
        self.kind = kind
        self.where = where
        self.args = args

    def __repr__(self):
        return "Event(%s, %r)" % (self.kind, self.args)


class Voice:
    def __init__(self, channel, where):
        self.channel = channel  # 0-3
        self.where = where
        self.events = []


class Piece:
    """A tune or a sound effect: voices, subroutines (named event lists) and, for effects, a priority."""

    def __init__(self, kind, ident, name, where):
        self.kind = kind  # "tune" or "effect"
        self.ident = ident
        self.name = name
        self.where = where
        self.tempo = None
        self.priority = None
        self.voices = []
        self.subs = {}


class Instrument:
    def __init__(self, name, where):
        self.name = name
        self.where = where
        self.on = []       # list of (Where, [actions])
        self.release = []


class SoundSet:
    def __init__(self):
        self.tuning = 440.0
        self.waves = []          # (name, 16 bytes)
        self.start_wave = None
        self.noises = []         # (name, NR43 value)
        self.instruments = []
        self.tunes = {}
        self.effects = {}
        self.tune_aliases = {}   # id -> id
        self.effect_aliases = {}

    def wave_index(self, name, where):
        for i, (n, _) in enumerate(self.waves):
            if n == name:
                return i
        where.fail("no wave '%s'" % name)

    def noise_index(self, name):
        for i, (n, _) in enumerate(self.noises):
            if n == name:
                return i
        return None

    def instrument_index(self, name, where):
        for i, inst in enumerate(self.instruments):
            if inst.name == name:
                return i
        where.fail("no instrument '%s'" % name)


def tokens_of(line):
    return line.replace(",", " ").split()


def parse_length(token, tempo, where):
    """Splits 'c4/8' or 'r:12' into ('c4', updates or None)."""
    m = LENGTH_RE.match(token)
    body, divisor, dot, updates = m.group(1), m.group(2), m.group(3), m.group(4)
    if updates is not None:
        return body, parse_int(updates, where, 0, 255, "length")
    if divisor is None:
        return body, None
    if tempo is None:
        where.fail("a note value needs 'tempo' first")
    whole = tempo * 4
    d = int(divisor)
    if d == 0 or (whole * (3 if dot else 2)) % (d * 2):
        where.fail("'%s' is no whole number of updates at tempo %d" % (token, tempo))
    length = whole * (3 if dot else 2) // (d * 2)
    if not 0 < length <= 255:
        where.fail("'%s' lasts %d updates; a note lasts 1-255" % (token, length))
    return body, length


def parse_voice_tokens(piece, sound, tokens, where, target):
    i = 0
    while i < len(tokens):
        t = tokens[i]
        i += 1

        def arg(what):
            nonlocal i
            if i >= len(tokens):
                where.fail("'%s' needs %s" % (t, what))
            i += 1
            return tokens[i - 1]

        low = t.lower()
        if low == "vol":
            a = arg("a volume")
            if a[0] in "+-":
                target.append(Event("vol_change", where, delta=parse_int(a, where, -15, 15, "volume change")))
            else:
                target.append(Event("vol", where, value=parse_int(a, where, 0, 15, "volume")))
        elif low == "gate":
            a = arg("a gate")
            if a.endswith("%"):
                value = round(parse_int(a[:-1], where, 0, 100, "gate") * 256 / 100)
                value = min(value, 255)
            else:
                value = parse_int(a, where, 0, 255, "gate")
            target.append(Event("gate", where, value=value))
        elif low == "inst":
            name = arg("an instrument")
            now = i < len(tokens) and tokens[i].lower() == "now"
            if now:
                i += 1
            target.append(Event("inst", where, name=name, now=now))
        elif low == "pan":
            a = arg("left, right, both or off").lower()
            bits = {"left": 1, "right": 2, "both": 3, "off": 0}.get(a)
            if bits is None:
                where.fail("pan '%s': left, right, both or off" % a)
            target.append(Event("pan", where, bits=bits))
        elif low == "marker":
            target.append(Event("marker", where, value=parse_int(arg("a value"), where, 0, 255, "marker")))
        elif low == "freq":
            target.append(Event("freq", where, value=parse_int(arg("a value"), where, 0, 0xFFFF, "frequency")))
        elif low == "bend":
            target.append(Event("bend", where, value=parse_int(arg("an amount"), where, 0, 255, "bend")))
        elif low == "wait":
            a = arg("a length")
            if a.startswith("/"):
                length = parse_length("w" + a, piece.tempo, where)[1]
            else:
                length = parse_int(a, where, 0, 255, "wait")
            target.append(Event("wait", where, length=length))
        elif low == "table":
            target.append(Event("table", where, value=parse_int(arg("a table"), where, 0, 255, "table")))
        elif low == "base":
            target.append(Event("base", where, value=semitone(arg("a note").lower(), where)))
        elif low == "loop":
            count = parse_int(arg("a count"), where, 1, 256, "loop count")
            target.append(Event("loop", where, count=count % 256))
        elif low == "next":
            target.append(Event("next", where))
        elif low == "call":
            target.append(Event("call", where, name=arg("a subroutine")))
        elif low == "label":
            target.append(Event("label", where, name=arg("a name")))
        elif low == "goto":
            target.append(Event("goto", where, name=arg("a label")))
        elif low == "end":
            target.append(Event("end", where))
        else:
            body, length = parse_length(low, piece.tempo, where)
            if body == "r":
                target.append(Event("rest", where, length=length))
            elif body == "x":
                target.append(Event("hit", where, noise=None, length=length))
            elif sound.noise_index(body) is not None:
                target.append(Event("hit", where, noise=body, length=length))
            elif NOTE_RE.match(body):
                target.append(Event("note", where, pitch=semitone(body, where), length=length))
            else:
                where.fail("cannot read '%s'" % t)


SCRIPT_ACTIONS = ("vol", "bend", "duty", "wave", "sweep", "wait", "loop", "next", "label", "goto", "halt")


def parse_script_line(sound, tokens, where):
    actions = []
    i = 0
    while i < len(tokens):
        t = tokens[i].lower()
        i += 1
        if t not in SCRIPT_ACTIONS:
            where.fail("cannot read '%s' in a script" % tokens[i - 1])
        if t in ("next", "halt"):
            actions.append((t, None))
            continue
        if i >= len(tokens):
            where.fail("'%s' needs a value" % t)
        a = tokens[i]
        i += 1
        if t == "vol":
            if a[0] in "+-":
                actions.append(("vol_step", parse_int(a, where, -8, 7, "volume step")))
            else:
                actions.append(("vol", parse_int(a, where, 0, 15, "volume")))
        elif t == "bend":
            actions.append(("bend", parse_int(a, where, -8, 7, "pitch step")))
        elif t == "duty":
            actions.append(("duty", parse_int(a, where, 0, 3, "duty")))
        elif t == "wave":
            actions.append(("wave", sound.wave_index(a, where)))
        elif t == "sweep":
            actions.append(("sweep", parse_int(a, where, 0, 255, "register 0")))
        elif t == "wait":
            actions.append(("wait", parse_int(a, where, 1, 256, "wait")))
        elif t == "loop":
            actions.append(("loop", parse_int(a, where, 1, 256, "loop count") % 256))
        elif t in ("label", "goto"):
            actions.append((t, a))
    for k, (name, _) in enumerate(actions):
        if name == "wait" and k != len(actions) - 1:
            where.fail("'wait' ends a script line")
    return actions


def parse(paths):
    sound = SoundSet()
    for path in paths:
        parse_file(sound, path)
    return sound


def parse_file(sound, path):
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    piece = None        # tune or effect being read
    events = None       # the voice or subroutine being read
    instrument = None
    script = None       # the instrument's on or release list
    for number, raw in enumerate(lines, 1):
        where = Where(path, number)
        line = COMMENT_RE.sub("", raw).strip()
        if not line:
            continue
        words = tokens_of(line)
        head = words[0].lower()
        if instrument is not None:
            if head == "endinstrument":
                if not instrument.on:
                    where.fail("instrument '%s' has no 'on' script" % instrument.name)
                sound.instruments.append(instrument)
                instrument = None
            elif head in ("on", "release") and len(words) == 1:
                script = instrument.on if head == "on" else instrument.release
            elif script is None:
                where.fail("a script line needs 'on' or 'release' first")
            else:
                script.append((where, parse_script_line(sound, words, where)))
            continue
        if piece is not None:
            if head == "end" + piece.kind and len(words) == 1:
                _finish_piece(sound, piece, where)
                piece = None
            elif head == "tempo":
                piece.tempo = parse_int(words[1] if len(words) > 1 else "", where, 1, 255, "tempo")
            elif head == "voice":
                if len(words) != 2 or words[1].lower() not in CHANNELS:
                    where.fail("voice needs one of %s" % ", ".join(CHANNELS))
                v = Voice(CHANNELS[words[1].lower()], where)
                piece.voices.append(v)
                events = v.events
            elif head == "sub":
                if len(words) != 2:
                    where.fail("sub needs a name")
                if words[1] in piece.subs:
                    where.fail("sub '%s' twice" % words[1])
                piece.subs[words[1]] = events = []
            elif events is None:
                where.fail("'%s' outside a voice" % words[0])
            else:
                parse_voice_tokens(piece, sound, words, where, events)
            continue
        if head == "tuning":
            sound.tuning = float(words[1])
        elif head == "wave":
            if len(words) != 3 or not re.match(r"^[0-9a-fA-F]{32}$", words[2]):
                where.fail("wave NAME and 32 hex digits")
            if len(sound.waves) == 16:
                where.fail("16 wave patterns at most")
            sound.waves.append((words[1], bytes.fromhex(words[2])))
        elif head == "startwave":
            if len(words) != 2 or not re.match(r"^[0-9a-fA-F]{32}$", words[1]):
                where.fail("startwave and 32 hex digits")
            sound.start_wave = bytes.fromhex(words[1])
        elif head == "noise":
            if len(words) != 3:
                where.fail("noise NAME NR43")
            if len(sound.noises) == 15:
                where.fail("15 noises at most")
            sound.noises.append((words[1], parse_int(words[2], where, 0, 255, "NR43")))
        elif head == "instrument":
            if len(words) != 2:
                where.fail("instrument NAME")
            instrument = Instrument(words[1], where)
            script = None
        elif head in ("tune", "effect"):
            if len(words) < 3:
                where.fail("%s ID NAME" % head)
            ident = parse_int(words[1], where, 0, 18 if head == "tune" else 35, head + " id")
            piece = Piece(head, ident, words[2], where)
            rest = [w.lower() for w in words[3:]]
            if head == "effect":
                if len(rest) != 2 or rest[0] != "priority":
                    where.fail("effect ID NAME priority P")
                piece.priority = parse_int(rest[1], where, 0, 254, "priority")
            elif rest:
                where.fail("tune ID NAME")
            events = None
        elif head == "alias":
            if len(words) != 5 or words[1] not in ("tune", "effect") or words[3] != "=":
                where.fail("alias tune|effect ID = ID")
            high = 18 if words[1] == "tune" else 35
            table = sound.tune_aliases if words[1] == "tune" else sound.effect_aliases
            table[parse_int(words[2], where, 0, high, "id")] = (parse_int(words[4], where, 0, high, "id"), where)
        else:
            where.fail("cannot read '%s'" % words[0])
    if instrument is not None:
        instrument.where.fail("instrument '%s' has no 'endinstrument'" % instrument.name)
    if piece is not None:
        piece.where.fail("%s '%s' has no 'end%s'" % (piece.kind, piece.name, piece.kind))


def _finish_piece(sound, piece, where):
    if not piece.voices:
        where.fail("%s '%s' has no voice" % (piece.kind, piece.name))
    if len(piece.voices) > 4:
        where.fail("%s '%s' has %d voices; 4 at most" % (piece.kind, piece.name, len(piece.voices)))
    channels = [v.channel for v in piece.voices]
    if len(set(channels)) != len(channels):
        where.fail("%s '%s' uses a channel twice" % (piece.kind, piece.name))
    table = sound.tunes if piece.kind == "tune" else sound.effects
    if piece.ident in table:
        where.fail("%s %d twice" % (piece.kind, piece.ident))
    table[piece.ident] = piece
