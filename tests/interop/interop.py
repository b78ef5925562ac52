#!/usr/bin/python3
"""Reads quintaro's output with a real calendar parser and checks what the
parser sees, event by event, against what the input says.

    interop.py CONSUMER QUINTARO FIXTURES... [--libical-read BIN] [--icaljs-read SCRIPT]

CONSUMER is libical, icalendar, vobject or icaljs. Exits 77 (skipped) when
the consumer is not installed, 1 when a check fails.

The program is built for one of two output profiles, and each document
shows which: the rfc5545 profile writes no METHOD line and ends its lines
in CR LF; the plain profile writes METHOD and ends its lines in LF. Every
document of a run must be of the same profile. For the rfc5545 profile the
document's bytes are also checked against RFC 5545's line rules, and every
event must carry a UID and a DTSTAMP.
"""

import codecs
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile
import time

FIELD_BUFFER_SIZE = 1024 * 1024
SKIPPED = 77
PLAIN, RFC5545 = 'plain', 'rfc5545'
BYTE_ORDER_MARK = b'\xef\xbb\xbf'
LINE_OCTETS = 75
# Bytes the rfc5545 profile drops from text; tab and line feed separate
# fields and lines, a carriage return becomes a space, a zero byte ends the
# field.
CONTROL_BYTES = re.compile('[\x01-\x08\x0b\x0c\x0e-\x1f\x7f]')
UUID_V8 = re.compile(r'[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\Z')
UTC_DATE_TIME = re.compile(r'\d{8}T\d{6}Z\Z')
CALENDAR_PROPERTIES = {
    PLAIN: ['VERSION', 'PRODID', 'CALSCALE', 'METHOD', 'ORGANIZER'],
    RFC5545: ['VERSION', 'PRODID', 'CALSCALE'],
}


# What the input says: the events a line list must give, as the program's
# manual describes them, worked out here independently of the program.

LAST_DAY = datetime.date(9999, 12, 31)
EVENT_HOURS = 3
# The readings strptime gives for %d.%m.%Y and %H:%M: blanks before each
# number skipped, a number taking at most as many digits as keep it in range
# (a day of 1 to 31, a month of 1 to 12, an hour of 0 to 23; a minute of 60
# to 99 is its first digit alone), anything after the year or the minute
# left over; a year of two digits is 1969 to 2068. A date the
# day.month.year reading does not take may be YYYY-MM-DD, or YYYY/M/D, or
# D/M/Y or M/D/Y with a year of two or four digits: with the list's order
# not known, in the only order its numbers allow, day first if both. A time
# may have seconds, :SS, after the minute, and be followed by AM or PM
# (a.m., p.m.), with no space before it or Unicode spaces. Whether the date
# exists is checked after the reading.
DAY = rb'(0[1-9]|[12]\d|3[01]|[1-9])'
MONTH = rb'(0[1-9]|1[0-2]|[1-9])'
DAY_MONTH_YEAR = re.compile(rb'\s*' + DAY + rb'\.\s*' + MONTH + rb'\.\s*(\d{1,4})')
ISO_DATE = re.compile(rb'\s*(\d{4})-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])')
SLASH_DATE = re.compile(rb'\s*(\d{1,2})/(\d{1,2})/(\d{4}|\d{2})(?!\d)')
YEAR_FIRST_DATE = re.compile(rb'\s*(\d{4})/(\d{1,2})/(\d{1,2})(?!\d)')
HOUR_MINUTE = re.compile(rb'\s*(2[0-3]|[01]\d|\d):\s*([0-5]\d|\d)(:[0-5]\d)?')
SPACE = rb'(?: |\xc2\xa0|\xe1\x9a\x80|\xe2\x80[\x80-\x8a]|\xe2\x80\xaf|\xe2\x81\x9f|\xe3\x80\x80)'
MERIDIEM = re.compile(SPACE + rb'*([ap])(m|\.m\.)(?![a-z])', re.IGNORECASE)
# A time field of spaces alone, or nothing but the carriage return of a CR
# LF line end, makes an all-day event.
BLANK_TIME = re.compile(rb' *\r?\Z')


def real_date(day, month, year):
    if year < 1:
        return None
    try:
        return datetime.date(year, month, day)
    except ValueError:
        return None


def date_form(field):
    """The day, month and year FIELD writes in one of the accepted forms,
    or None."""
    m = DAY_MONTH_YEAR.match(field)
    if m:
        return int(m[1]), int(m[2]), full_year(m[3])
    m = ISO_DATE.match(field)
    if m:
        return int(m[3]), int(m[2]), int(m[1])
    m = YEAR_FIRST_DATE.match(field)
    if m and 1 <= int(m[2]) <= 12 and 1 <= int(m[3]) <= 31:
        return int(m[3]), int(m[2]), int(m[1])
    m = SLASH_DATE.match(field)
    if m:
        first, second = int(m[1]), int(m[2])
        if 1 <= first <= 31 and 1 <= second <= 12:
            return first, second, full_year(m[3])
        if 1 <= first <= 12 and 1 <= second <= 31:
            return second, first, full_year(m[3])
    return None


def full_year(digits):
    year = int(digits)
    if len(digits) == 2:
        return year + (2000 if year < 69 else 1900)
    return year


def parse_date(field):
    form = date_form(field)
    return real_date(*form) if form else None


def parse_time(field):
    """The hour, minute and second FIELD writes, in 24 hours or as AM or PM
    (which only hours 1 to 12 take: 12 AM is 0), or None."""
    m = HOUR_MINUTE.match(field)
    if not m:
        return None
    hour, minute, second = int(m[1]), int(m[2]), int(m[3][1:]) if m[3] else 0
    meridiem = MERIDIEM.match(field, m.end())
    if meridiem:
        if not 1 <= hour <= 12:
            return None
        hour = hour % 12 + (12 if meridiem[1] in b'pP' else 0)
    return hour, minute, second


def is_header(line_number, fields):
    """Line 1 is a header row, and no event, when it has no date in any
    accepted form (a day that does not exist, such as 31.04.2024, is still a
    date) and no time (an empty one is none)."""
    return line_number == 1 and date_form(fields[1]) is None and parse_time(fields[2]) is None


def ends_late(time_of_day):
    return time_of_day[0] + EVENT_HOURS >= 24


def start_of(fields, date, time_of_day):
    """The date and time an event starts at (time None for an all-day event),
    from its fields and the last valid date and time before it, which it
    also returns as they stand after it. A date or time that does not exist
    is replaced by the last valid one. On 31.12.9999 a start from 21:00 on,
    and an all-day event, would end in the year 10000: there that date is
    invalid, and a time that would put the last valid date there is too."""
    day, clock = parse_date(fields[1]), parse_time(fields[2])
    if BLANK_TIME.match(fields[2]):
        if day is not None and day != LAST_DAY:
            date = day
        return date, None, date, time_of_day
    if day is not None:
        if day == LAST_DAY and ends_late(clock or time_of_day):
            day = None
        else:
            date = day
    if clock is not None:
        if day is None and date == LAST_DAY and ends_late(clock):
            clock = None
        else:
            time_of_day = clock
    return date, time_of_day, date, time_of_day


def date_values(date, time_of_day):
    """The start and end as compact text (YYYYMMDD for dates, YYYYMMDDTHHMMSS
    for date-times, as RFC 5545 writes them), and the DTSTART and DTEND lines
    the program writes for them."""
    if time_of_day is None:
        values = [d.strftime('%Y%m%d').rjust(8, '0') for d in (date, date + datetime.timedelta(days=1))]
        return values, ['%s;VALUE=DATE:%s' % (name, v) for name, v in zip(('DTSTART', 'DTEND'), values)]
    start = datetime.datetime(date.year, date.month, date.day, *time_of_day)
    end = start + datetime.timedelta(hours=EVENT_HOURS)
    values = [t.strftime('%Y%m%dT%H%M%S').rjust(15, '0') for t in (start, end)]
    return values, ['%s:%s' % (name, v) for name, v in zip(('DTSTART', 'DTEND'), values)]


def unescape(text):
    """TEXT as RFC 5545 defines it, read back: \\\\ \\; \\, \\n and \\N are
    escapes; any other backslash stands for itself."""
    return re.sub(r'\\([\\;,nN])', lambda m: '\n' if m[1] in 'nN' else m[1], text)


def each_byte_as_windows_1252(error):
    """A decoding error handler: the first byte that is no part of a UTF-8
    character read as Windows-1252 (U+FFFD for the five bytes it leaves
    undefined), the decoding going on with the byte after it."""
    return error.object[error.start:error.start + 1].decode('cp1252', 'replace'), error.start + 1


codecs.register_error('windows-1252-bytes', each_byte_as_windows_1252)


def document_text(field, profile, decoding):
    """The text of FIELD as the document holds it (without escapes added),
    and as a reader decodes it.

    A carriage return inside a field is written as a space. One that is the
    field's last byte is dropped by the rfc5545 profile and kept by the plain
    one, where it stands just before the line feed and every reader takes it
    as part of the line end. The rfc5545 profile reads each byte that is no
    part of a UTF-8 character as Windows-1252 and then drops control bytes; the plain profile copies both, and how the reader
    decodes the bytes (DECODING) decides what it sees."""
    field = field.removesuffix(b'\r').replace(b'\r', b' ')
    if profile == RFC5545:
        return CONTROL_BYTES.sub('', field.decode('utf-8', 'windows-1252-bytes'))
    return field.decode('utf-8', decoding)


def escape(text):
    """TEXT escaped as the rfc5545 profile escapes it: commas and semicolons
    get a backslash, a backslash that starts one of RFC 5545's escapes is
    kept with its partner, and any other backslash is doubled."""
    return re.sub(r'\\[\\;,nN]|[\\;,]', lambda m: m[0] if len(m[0]) == 2 else '\\' + m[0], text)


def expected_events(data, profile, decoding):
    data = data.removeprefix(BYTE_ORDER_MARK)
    lines = data.split(b'\n')
    if lines and lines[-1] == b'':
        lines.pop()
    date, time_of_day = datetime.date(1970, 1, 1), (0, 0)
    events = []
    for line_number, line in enumerate(lines, 1):
        fields = line.split(b'\t')
        if len(fields) < 3:
            continue
        fields = [f.split(b'\0')[0][:FIELD_BUFFER_SIZE] for f in fields[:4]]
        if is_header(line_number, fields):
            continue
        start_date, start_time, date, time_of_day = start_of(fields, date, time_of_day)
        (dtstart, dtend), (dtstart_line, dtend_line) = date_values(start_date, start_time)
        event = {
            'dtstart': dtstart, 'dtend': dtend,
            'written_dtstart': dtstart_line, 'written_dtend': dtend_line,
            'description': None,
            'written_description': None,
        }
        for key, field in zip(('summary', 'description'), fields[::3]):
            text = document_text(field, profile, decoding)
            event['written_' + key] = escape(text) if profile == RFC5545 else text
            event[key] = unescape(event['written_' + key])
        events.append(event)
    return events


def compact(value):
    """A date-time as YYYYMMDDTHHMMSS (with a Z in UTC), a date as YYYYMMDD."""
    if isinstance(value, datetime.datetime):
        utc = value.tzinfo is not None and value.utcoffset() == datetime.timedelta(0)
        return '%04d%02d%02dT%02d%02d%02d%s' % (value.year, value.month, value.day, value.hour, value.minute,
                                                value.second, 'Z' if utc else '')
    if isinstance(value, datetime.date):
        return '%04d%02d%02d' % (value.year, value.month, value.day)
    return 'neither a date nor a date-time: %r' % (value,)


def floating(*values):
    """Whether VALUES are in no time zone: dates, or date-times without
    one."""
    return all(isinstance(v, datetime.date) and (not isinstance(v, datetime.datetime) or v.tzinfo is None)
               for v in values)


# The document's own bytes.

def profile_of(document):
    """The profile a document is written in, and what is wrong when its
    header fits neither."""
    header = document.split(b'BEGIN:VEVENT', 1)[0]
    crlf = document.startswith(b'BEGIN:VCALENDAR\r\n')
    method = re.search(rb'^METHOD:', header, re.MULTILINE) is not None
    if crlf and not method:
        return RFC5545, None
    if method and not crlf:
        return PLAIN, None
    return PLAIN, 'the header fits neither profile (%s, %s)' % (
        'lines end in CR LF' if crlf else 'the first line does not end in CR LF',
        'a METHOD line' if method else 'no METHOD line')


def plain_raw_problems(document):
    # Text is written as it came but for carriage returns, and one that
    # ended its field stands right before the line feed.
    m = re.search(rb'\r(?!\n)', document)
    return [] if not m else ['a carriage return not followed by a line feed at byte %d' % m.start()]


def line_rule_problems(lines):
    """What breaks RFC 5545's rules on the physical LINES (CR LF removed),
    one entry per rule with the first line that breaks it."""
    rules = {}

    def broken(rule, n, detail=''):
        rules.setdefault(rule, []).append((n, detail))

    for n, line in enumerate(lines, 1):
        if b'\r' in line or b'\n' in line:
            broken('holds a carriage return or line feed that is not a CR LF line end', n)
        if line == b'':
            broken('is empty', n)
        if len(line) > LINE_OCTETS:
            broken('is longer than %d octets' % LINE_OCTETS, n, ': %d' % len(line))
        # A line is folded when the next character would not fit, and no
        # character is longer than four octets.
        if n < len(lines) and lines[n][:1] == b' ' and len(line) < LINE_OCTETS - 3:
            broken('is folded before a character that would fit', n, ' (at %d octets)' % len(line))
        try:
            line.decode('utf-8')
        except UnicodeDecodeError as e:
            broken('is not UTF-8 on its own (a fold inside a character, or bytes that are not UTF-8)', n,
                   ': %s in %r' % (e.reason, line[max(0, e.start - 8):e.end + 8]))
        if re.search(rb'[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]', line):
            broken('holds a control character', n, ': %r' % line)
        if line[:1] == b'\t':
            broken('is a continuation line that starts with a tab', n)
    problems = []
    for rule, found in rules.items():
        n, detail = found[0]
        more = ' (and %d more line%s)' % (len(found) - 1, 's' * (len(found) > 2)) if len(found) > 1 else ''
        problems.append('line %d %s%s%s' % (n, rule, detail, more))
    return problems


def time_line_problems(document, profile, want_events):
    """Each event's DTSTART and DTEND lines as written, in either profile,
    against those its line asks for: a DATE value, with its VALUE parameter,
    for an all-day event; a DATE-TIME otherwise. Readers take either form
    without the parameter, so only the bytes show it."""
    lines = document.split(b'\r\n' if profile == RFC5545 else b'\n')
    if profile == RFC5545:
        unfolded = []
        for line in lines:
            if line[:1] == b' ' and unfolded:
                unfolded[-1] += line[1:]
            else:
                unfolded.append(line)
        lines = unfolded
    events, event = [], None
    for line in lines:
        line = line.removesuffix(b'\r')
        if line == b'BEGIN:VEVENT':
            event = []
        elif line == b'END:VEVENT' and event is not None:
            events.append(event)
            event = None
        elif event is not None and re.match(rb'DT(START|END)[;:]', line):
            event.append(line.decode('utf-8', 'replace'))
    problems = []
    for n, (written, want) in enumerate(zip(events, want_events), 1):
        expected = [want['written_dtstart'], want['written_dtend']]
        if written != expected:
            problems.append('event %d: start and end written as %r, expected %r' % (n, written, expected))
    return problems


def rfc5545_raw_problems(document, want_events, run_start, run_end):
    """RFC 5545's line rules on the document's bytes; each event's SUMMARY
    and DESCRIPTION as the rfc5545 profile writes them; and the UID and
    DTSTAMP of every event. Also returns the UID and DTSTAMP values
    found, one pair per event."""
    problems = []
    if not document.endswith(b'\r\n'):
        problems.append('the document does not end in CR LF')
    lines = document.split(b'\r\n')
    if lines[-1] == b'':
        lines.pop()
    problems += line_rule_problems(lines)
    logical = []
    for line in lines:
        if line[:1] == b' ' and logical:
            logical[-1] += line[1:]
        elif line:
            logical.append(line)
    if lines[:1] and lines[0][:1] == b' ':
        problems.append('the first line is a continuation line')
    names = [line.split(b':', 1)[0].split(b';', 1)[0].decode('utf-8', 'replace') for line in logical]
    for forbidden in ('METHOD', 'ORGANIZER'):
        if forbidden in names:
            problems.append('a %s line' % forbidden)
    if logical[:1] != [b'BEGIN:VCALENDAR'] or logical[-1:] != [b'END:VCALENDAR']:
        problems.append('the document is not one VCALENDAR')
    events, event = [], None
    for line, name in zip(logical, names):
        if line == b'BEGIN:VEVENT':
            event = {}
        elif line == b'END:VEVENT' and event is not None:
            events.append(event)
            event = None
        elif event is not None:
            event.setdefault(name, []).append(line.split(b':', 1)[-1].decode('utf-8', 'replace'))
    if len(events) != len(want_events):
        problems.append('%d events in the document, %d expected' % (len(events), len(want_events)))
    for n, (event, want) in enumerate(zip(events, want_events), 1):
        for key in ('summary', 'description'):
            written = event.get(key.upper(), [None])
            if written != [want['written_' + key]]:
                problems.append('event %d: %s written as %r, expected %r' %
                                (n, key.upper(), written, want['written_' + key]))
    earliest = time.strftime('%Y%m%dT%H%M%SZ', time.gmtime(run_start - 1))
    latest = time.strftime('%Y%m%dT%H%M%SZ', time.gmtime(run_end + 1))
    stamps = []
    for n, event in enumerate(events, 1):
        uid, stamp = event.get('UID', [None]), event.get('DTSTAMP', [None])
        if len(uid) != 1 or not UUID_V8.match(uid[0] or ''):
            problems.append('event %d: UID is %r, not one lower-case version-8 UUID' % (n, uid))
        if len(stamp) != 1 or not UTC_DATE_TIME.match(stamp[0] or ''):
            problems.append('event %d: DTSTAMP is %r, not one UTC date-time' % (n, stamp))
        elif not earliest <= stamp[0] <= latest:
            problems.append('event %d: DTSTAMP %s is not the time of the run (%s to %s)' %
                            (n, stamp[0], earliest, latest))
        stamps.append((uid[0], stamp[0]))
    uids = [uid for uid, _ in stamps if uid is not None]
    repeated = sorted({uid for uid in uids if uids.count(uid) > 1})
    if repeated:
        problems.append('UIDs written more than once: %s' % ', '.join(repeated))
    return problems, stamps


# What each consumer sees: the calendar's property and component names, a
# list of events and a list of parser errors.

def read_icalendar(path):
    import icalendar
    with open(path, 'rb') as f:
        calendar = icalendar.Calendar.from_ical(f.read())

    def names(component):
        return {
            'properties': [k.upper() for k, v in component.items() for _ in (v if isinstance(v, list) else [v])],
            'components': [c.name for c in component.subcomponents],
        }

    def text(vevent, name):
        return str(vevent[name]) if name in vevent else None

    events = []
    for vevent in calendar.walk('VEVENT'):
        start, end = vevent.decoded('DTSTART'), vevent.decoded('DTEND')
        events.append({
            'summary': text(vevent, 'SUMMARY'),
            'dtstart': compact(start), 'dtend': compact(end),
            'floating': floating(start, end),
            'description': text(vevent, 'DESCRIPTION'),
            'uid': text(vevent, 'UID'),
            'dtstamp': compact(vevent.decoded('DTSTAMP')) if 'DTSTAMP' in vevent else None,
            **names(vevent),
        })
    errors = [str(e) for c in calendar.walk() for e in getattr(c, 'errors', [])]
    return {'calendar': names(calendar), 'events': events, 'errors': errors}


def read_vobject(path):
    import vobject
    # vobject reads text, not bytes. A document that is not UTF-8 (the plain
    # profile copies a Latin-1 list's bytes) is decoded with U+FFFD for each
    # invalid sequence, as icalendar and ical.js decode it themselves.
    with open(path, encoding='utf-8', errors='replace', newline='') as f:
        calendar = vobject.readOne(f.read())

    def names(component):
        return {
            'properties': [line.name.upper() for line in component.lines()],
            'components': [c.name.upper() for c in component.components()],
        }

    def value(vevent, name):
        return getattr(vevent, name).value if hasattr(vevent, name) else None

    events = []
    for vevent in calendar.contents.get('vevent', []):
        start, end = vevent.dtstart.value, vevent.dtend.value
        summary = value(vevent, 'summary')
        if isinstance(summary, list):
            summary = ','.join(summary)
        stamp = value(vevent, 'dtstamp')
        events.append({
            'summary': summary,
            'dtstart': compact(start), 'dtend': compact(end),
            'floating': floating(start, end),
            'description': value(vevent, 'description'),
            'uid': value(vevent, 'uid'),
            'dtstamp': None if stamp is None else compact(stamp),
            **names(vevent),
        })
    return {'calendar': names(calendar), 'events': events, 'errors': []}


def read_external(command):
    result = subprocess.run(command, capture_output=True)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode(errors='replace'))
    return json.loads(result.stdout)


# How each consumer decodes a document that is not valid UTF-8: libical
# keeps the bytes (its reader hands them over as they are), the others put
# U+FFFD in place of each invalid sequence.
DECODING = {'libical': 'surrogateescape', 'icalendar': 'replace', 'vobject': 'replace', 'icaljs': 'replace'}


# Where a consumer reads text in a way of its own, it is named here and only
# that part of its reading is left unchecked. The rfc5545 profile escapes
# every comma, semicolon and backslash, which leaves only icalendar's own
# way with escapes.

def escape_tokens(text):
    """TEXT as written in a document, cut into RFC 5545's escapes (\\\\
    \\; \\, \\n \\N) and single characters, each with the character after
    it ('' at the end)."""
    tokens, i = [], 0
    while i < len(text or ''):
        length = 2 if text[i] == '\\' and text[i + 1:i + 2] in tuple('\\;,nN') else 1
        tokens.append((text[i:i + length], text[i + length:i + length + 1]))
        i += length
    return tokens


def vobject_text_unchecked(written):
    # vobject takes an unescaped comma in SUMMARY or DESCRIPTION as a list
    # separator and keeps only the first item, takes \" as an escape of
    # its own, and reads a backslash at the very end of the text as "\eof".
    return any(token == ',' or (token == '\\' and after in ('', '"')) for token, after in escape_tokens(written))


def libical_text_unchecked(written):
    # libical reads a backslash that starts none of RFC 5545's escapes as an
    # escape of its own (\t as a tab; most others drop the letter).
    return any(token == '\\' for token, _ in escape_tokens(written))


def icalendar_text_unchecked(written):
    # icalendar reads escapes in two passes, so that the backslash a \\
    # escape gives is read once more with the character after it (\\n as a
    # line feed, \\\\ as one backslash); and it reads \: as a colon.
    return any((token == '\\\\' and after in tuple('\\;,nN')) or (token == '\\' and after == ':')
               for token, after in escape_tokens(written))


TEXT_UNCHECKED = {
    'vobject': vobject_text_unchecked,
    'libical': libical_text_unchecked,
    'icalendar': icalendar_text_unchecked,
    'icaljs': lambda written: False,
}


def libical_view(want):
    # libical trims white space from both ends of a property's value before
    # it reads the value's escapes.
    event = dict(want)
    for key in ('summary', 'description'):
        if want[key] is not None:
            event[key] = unescape(want['written_' + key].strip(' \t\x0b\x0c'))
    return event


def libical_allowed_error(error, want_events):
    # RFC 5545's TEXT may be empty, but libical complains of an empty value
    # and drops the property.
    return any(error.startswith('No value for %s ' % key.upper()) and
               any(want[key] == '' for want in want_events) for key in ('summary', 'description'))


def libical_empty_is_missing(seen, want, key):
    # libical drops a property whose value is empty, so it reports none.
    return want[key] == '' and seen[key] is None


def expected_properties(consumer, profile, want):
    names = ['SUMMARY', 'DTSTART', 'DTEND']
    if profile == RFC5545:
        names += ['UID', 'DTSTAMP']
    if want['description'] is not None:
        names.append('DESCRIPTION')
    if consumer == 'libical':
        names = [n for n in names if n not in ('SUMMARY', 'DESCRIPTION') or want[n.lower()] != '']
    return sorted(names)


def check(consumer, profile, seen, want_events, stamps):
    """What is wrong with what the consumer SEEN, and how many texts were
    left unchecked for the consumer's own way of reading them."""
    problems, unchecked = [], 0
    errors = seen['errors']
    if consumer == 'libical':
        errors = [e for e in errors if not libical_allowed_error(e, want_events)]
        # In the plain profile the METHOD:PUBLISH header asks for what
        # iTIP publishing needs, which the plain profile does not write.
        if profile == RFC5545:
            errors += ['restriction check: ' + e for e in seen['restriction_errors']]
    if errors:
        problems.append('parser errors: %r' % errors)
    calendar_properties = sorted(seen['calendar']['properties'])
    if calendar_properties != sorted(CALENDAR_PROPERTIES[profile]):
        problems.append('calendar properties are %r' % calendar_properties)
    if set(seen['calendar']['components']) - {'VEVENT'}:
        problems.append('calendar components are %r' % seen['calendar']['components'])
    seen_events = seen['events']
    if len(seen_events) != len(want_events):
        problems.append('%d events seen, %d expected' % (len(seen_events), len(want_events)))
    for n, (event, want) in enumerate(zip(seen_events, want_events), 1):
        for key in ('summary', 'dtstart', 'dtend', 'description'):
            if key in ('summary', 'description'):
                if want[key] is not None and TEXT_UNCHECKED[consumer](want['written_' + key]):
                    unchecked += 1
                    continue
                if consumer == 'libical' and libical_empty_is_missing(event, want, key):
                    continue
            if event[key] != want[key]:
                problems.append('event %d: %s is %r, expected %r' % (n, key, event[key], want[key]))
        if not event['floating']:
            problems.append('event %d: times are not floating' % n)
        properties = sorted(event['properties'])
        if properties != expected_properties(consumer, profile, want):
            problems.append('event %d: properties are %r' % (n, properties))
        if event['components']:
            problems.append('event %d: components %r' % (n, event['components']))
        if profile == RFC5545 and n <= len(stamps):
            uid, stamp = stamps[n - 1]
            if (event['uid'], event['dtstamp']) != (uid, stamp):
                problems.append('event %d: UID and DTSTAMP read as %r and %r, written as %r and %r' %
                                (n, event['uid'], event['dtstamp'], uid, stamp))
    return problems, unchecked


def generated_fixtures():
    """Fixtures too large to keep as files, or made of cases around the
    75-octet line length better written as a table."""
    fixtures = {
        'field_of_255_bytes': ('T' * 255 + '\t1.2.2024\t10:00\t' + 'd' * 255 + '\n').encode(),
        'fields_of_100_KiB': ('T' * 102400 + '\t1.2.2024\t10:00\t' + 'é' * 51200 + '\n').encode(),
    }
    # "SUMMARY:" takes 8 octets of the first line and "DESCRIPTION:" 12, a
    # continuation line's space 1. Runs of 2-, 3- and 4-byte characters
    # after each possible number of ASCII bytes meet every line end at every
    # offset within a character; escapes and bytes read as Windows-1252 (two
    # or three bytes written for one) are put where the first line ends.
    cases = []
    for char in ('é', '€', '😀'):
        for pad in range(len(char.encode())):
            text = 'x' * (64 + pad) + char * 60
            cases.append((text, text[:-20]))
    cases += [
        ('a' * 67, 'b' * 63),  # exactly 75 octets: no fold
        ('a' * 68, 'b' * 64),  # 76 octets: one octet on the continuation line
        ('L' * 500, 'l' * 149),  # several lines, the last one full
        ('a' * 66 + ';' + 'b' * 80 + ',' + 'c', 'd' * 62 + ',' + 'e' * 73 + ';'),
        ('a' * 65 + '\\n' + 'b' * 10, 'd' * 62 + '\\,' + 'e' * 10),  # escapes kept as written
        ('a' * 66 + '\\q' + 'b' * 10, 'd' * 63 + '\\'),  # a backslash that starts none
    ]
    lines = [b'%s\t3.3.2024\t%d:00\t%s\n' % (title.encode(), n % 24, description.encode())
             for n, (title, description) in enumerate(cases)]
    lines += [b'x' * 66 + b'\xff' + b'yy\t4.3.2024\t10:00\t' + b'z' * 62 + b'\xf0\x9f\x98\n',
              b'x' * 65 + b'\xe2\x82\xe2\x82\t4.3.2024\t11:00\t' + b'z' * 60 + b'\xc3' * 5 + b'\n']
    fixtures['folding'] = b''.join(lines)
    return fixtures


def run_quintaro(quintaro, data, path):
    # The rfc5545 profile stamps events with the time of the run, or with
    # SOURCE_DATE_EPOCH when that is set; it is left unset so that the
    # stamp can be checked against the clock.
    environment = {k: v for k, v in os.environ.items() if k != 'SOURCE_DATE_EPOCH'}
    with open(path, 'wb') as out:
        start = time.time()
        run = subprocess.run([quintaro], input=data, stdout=out, stderr=subprocess.PIPE, env=environment)
        end = time.time()
    with open(path, 'rb') as f:
        return run.returncode, f.read(), start, end


def main():
    args = sys.argv[1:]
    options = {}
    while len(args) >= 2 and args[-2].startswith('--'):
        options[args[-2]] = args[-1]
        args = args[:-2]
    consumer, quintaro, paths = args[0], args[1], args[2:]
    try:
        if consumer == 'icalendar':
            import icalendar  # noqa: F401
            reader = read_icalendar
        elif consumer == 'vobject':
            import vobject  # noqa: F401
            reader = read_vobject
        elif consumer == 'libical':
            program = options.get('--libical-read', '')
            if not os.access(program, os.X_OK):
                raise ImportError('libical_read was not built (no libical-dev)')
            reader = lambda path: read_external([program, path])
        elif consumer == 'icaljs':
            script = options['--icaljs-read']
            module = os.path.join(os.path.dirname(script), 'node_modules', 'ical.js')
            if not os.path.isdir(module) or subprocess.run(['node', '--version'], capture_output=True).returncode:
                raise ImportError('ical.js is not installed (npm ci in tests/interop)')
            reader = lambda path: read_external(['node', script, path])
        else:
            sys.exit('interop.py: unknown consumer %s' % consumer)
    except (ImportError, OSError) as e:
        print('SKIPPED: %s: %s' % (consumer, e))
        sys.exit(SKIPPED)

    fixtures = {os.path.basename(p): open(p, 'rb').read() for p in paths}
    fixtures.update(generated_fixtures())
    failed = 0
    first_profile = None
    with tempfile.TemporaryDirectory() as directory:
        for name, data in sorted(fixtures.items()):
            ics = os.path.join(directory, 'out.ics')
            status, document, start, end = run_quintaro(quintaro, data, ics)
            problems = [] if status == 0 else ['quintaro exited with %d' % status]
            profile, problem = profile_of(document)
            problems += [problem] if problem else []
            # One build writes one profile.
            first_profile = first_profile or profile
            if profile != first_profile:
                problems.append('a document of the %s profile after ones of the %s profile' % (profile, first_profile))
            want = expected_events(data, profile, DECODING[consumer])
            stamps = []
            if profile == RFC5545:
                raw_problems, stamps = rfc5545_raw_problems(document, want, start, end)
                problems += raw_problems
            else:
                problems += plain_raw_problems(document)
            problems += time_line_problems(document, profile, want)
            if consumer == 'libical':
                want = [libical_view(event) for event in want]
            unchecked = 0
            try:
                found, unchecked = check(consumer, profile, reader(ics), want, stamps)
                problems += found
            except Exception as e:  # the consumer rejected the document
                problems.append('the document was rejected: %s: %s' % (type(e).__name__, e))
            note = '; %d text%s unchecked' % (unchecked, 's' * (unchecked > 1)) if unchecked else ''
            print('%s %s: %s (%s%s)' % ('ok  ' if not problems else 'FAIL', consumer, name, profile, note))
            for problem in problems:
                print('       ' + problem[:300])
            failed += bool(problems)
    print('%s: %d passed, %d failed' % (consumer, len(fixtures) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
