#!/usr/bin/python3
"""Reads quintaro's output with a real calendar parser and checks what the
parser sees, event by event, against what the input says.

    interop.py CONSUMER QUINTARO FIXTURES... [--libical-read BIN] [--icaljs-read SCRIPT]

CONSUMER is libical, icalendar, vobject or icaljs. Exits 77 (skipped) when
the consumer is not installed, 1 when a check fails.
"""

import datetime
import json
import os
import re
import subprocess
import sys
import tempfile

FIELD_BUFFER_SIZE = 1024 * 1024
SKIPPED = 77


# What the input says: the events a line list must give, as the program's
# manual describes them, worked out here independently of the program.

def real_date(day, month, year):
    if year < 1 or (year, month, day) == (9999, 12, 31):
        return None
    try:
        return datetime.date(year, month, day)
    except ValueError:
        return None


def parse_date(field):
    m = re.match(rb'\s*(\d\d?)\.\s*(\d\d?)\.\s*(\d{1,4})', field)
    if not m:
        return None
    return real_date(int(m[1]), int(m[2]), int(m[3]))


def parse_time(field):
    m = re.match(rb'\s*(\d\d?):\s*(\d\d?)', field)
    if not m or int(m[1]) > 23 or int(m[2]) > 59:
        return None
    return int(m[1]), int(m[2])


def unescape(text):
    """TEXT as RFC 5545 defines it, read back: \\\\ \\; \\, \\n and \\N are
    escapes; any other backslash stands for itself."""
    return re.sub(r'\\([\\;,nN])', lambda m: '\n' if m[1] in 'nN' else m[1], text)


def expected_events(data):
    lines = data.split(b'\n')
    if lines and lines[-1] == b'':
        lines.pop()
    date, time = datetime.date(1970, 1, 1), (0, 0)
    events = []
    for line in lines:
        fields = line.split(b'\t')
        if len(fields) < 3:
            continue
        fields = [f.split(b'\0')[0][:FIELD_BUFFER_SIZE] for f in fields[:4]]
        date = parse_date(fields[1]) or date
        time = parse_time(fields[2]) or time
        start = datetime.datetime(date.year, date.month, date.day, *time)
        end = start + datetime.timedelta(hours=3)
        # A carriage return before the line feed is the end of the
        # calendar line to a reader, not part of the text.
        description = fields[3].removesuffix(b'\r') if len(fields) > 3 else None
        events.append({
            'summary': unescape(fields[0].decode()),
            'raw_summary': fields[0].decode(),
            'raw_description': None if description is None else description.decode(),
            'dtstart': start.strftime('%Y%m%dT%H%M%S').rjust(15, '0'),
            'dtend': end.strftime('%Y%m%dT%H%M%S').rjust(15, '0'),
            'description': None if description is None else unescape(description.decode()),
        })
    return events


def compact(value):
    if isinstance(value, datetime.datetime):
        return '%04d%02d%02dT%02d%02d%02d' % (value.year, value.month, value.day, value.hour, value.minute,
                                              value.second)
    return 'not a date-time: %r' % (value,)


# What each consumer sees: a list of events and a list of parser errors.

def read_icalendar(path):
    import icalendar
    with open(path, 'rb') as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    events = []
    for vevent in calendar.walk('VEVENT'):
        start, end = vevent.decoded('DTSTART'), vevent.decoded('DTEND')
        events.append({
            'summary': str(vevent.get('SUMMARY')),
            'dtstart': compact(start), 'dtend': compact(end),
            'floating': getattr(start, 'tzinfo', 1) is None and getattr(end, 'tzinfo', 1) is None,
            'description': str(vevent['DESCRIPTION']) if 'DESCRIPTION' in vevent else None,
        })
    errors = [str(e) for c in calendar.walk() for e in getattr(c, 'errors', [])]
    return events, errors


def read_vobject(path):
    import vobject
    with open(path, encoding='utf-8', newline='') as f:
        calendar = vobject.readOne(f.read())
    events = []
    for vevent in calendar.contents.get('vevent', []):
        start, end = vevent.dtstart.value, vevent.dtend.value
        summary = vevent.summary.value if hasattr(vevent, 'summary') else None
        if isinstance(summary, list):
            summary = ','.join(summary)
        events.append({
            'summary': summary,
            'dtstart': compact(start), 'dtend': compact(end),
            'floating': getattr(start, 'tzinfo', 1) is None and getattr(end, 'tzinfo', 1) is None,
            'description': vevent.description.value if hasattr(vevent, 'description') else None,
        })
    return events, []


def read_external(command):
    result = subprocess.run(command, capture_output=True)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode(errors='replace'))
    seen = json.loads(result.stdout)
    return seen['events'], seen['errors']


# Where a consumer reads the document in a way of its own, it is named here
# and only that part of its reading is left unchecked.

def unescaped(text):
    """The characters of TEXT that no escape covers: commas and semicolons
    written as they are, and backslashes that start none of RFC 5545's
    escapes."""
    found, i = set(), 0
    while i < len(text or ''):
        if text[i] == '\\' and i + 1 < len(text) and text[i + 1] in '\\;,nN':
            i += 2
            continue
        if text[i] in '\\,;':
            found.add(text[i])
        i += 1
    return found


def vobject_text_unchecked(event, key):
    # vobject takes an unescaped comma in SUMMARY or DESCRIPTION as a list
    # separator and keeps only the first item.
    return ',' in unescaped(event['raw_' + key])


def libical_text_unchecked(event, key):
    # libical reads a backslash that starts none of RFC 5545's escapes as an
    # escape of its own (\t as a tab; most others drop the letter).
    return '\\' in unescaped(event['raw_' + key])


def libical_allowed_error(error):
    # RFC 5545's TEXT may be empty, but libical complains of an empty value.
    return error.startswith('No value for SUMMARY') or error.startswith('No value for DESCRIPTION')


def libical_empty_is_missing(seen, want, key):
    # libical drops a property whose value is empty, so it reports none.
    return want[key] == '' and seen[key] is None


def check(consumer, seen_events, errors, want_events):
    problems = []
    if consumer == 'libical':
        errors = [e for e in errors if not libical_allowed_error(e)]
    if errors:
        problems.append('parser errors: %r' % errors)
    if len(seen_events) != len(want_events):
        problems.append('%d events seen, %d expected' % (len(seen_events), len(want_events)))
    for n, (seen, want) in enumerate(zip(seen_events, want_events), 1):
        for key in ('summary', 'dtstart', 'dtend', 'description'):
            if key in ('summary', 'description'):
                if consumer == 'vobject' and vobject_text_unchecked(want, key):
                    continue
                if consumer == 'libical' and libical_text_unchecked(want, key):
                    continue
            if consumer == 'libical' and key in ('summary', 'description') and \
                    libical_empty_is_missing(seen, want, key):
                continue
            if seen[key] != want[key]:
                problems.append('event %d: %s is %r, expected %r' % (n, key, seen[key], want[key]))
        if not seen['floating']:
            problems.append('event %d: times are not floating' % n)
    return problems


def generated_fixtures():
    """Fixtures too large to keep as files."""
    return {
        'field_of_255_bytes': ('T' * 255 + '\t1.2.2024\t10:00\t' + 'd' * 255 + '\n').encode(),
        'fields_of_100_KiB': ('T' * 102400 + '\t1.2.2024\t10:00\t' + 'é' * 51200 + '\n').encode(),
    }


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
    with tempfile.TemporaryDirectory() as directory:
        for name, data in sorted(fixtures.items()):
            ics = os.path.join(directory, 'out.ics')
            with open(ics, 'wb') as out:
                run = subprocess.run([quintaro], input=data, stdout=out, stderr=subprocess.PIPE)
            problems = [] if run.returncode == 0 else ['quintaro exited with %d' % run.returncode]
            try:
                seen, errors = reader(ics)
                problems += check(consumer, seen, errors, expected_events(data))
            except Exception as e:  # the consumer rejected the document
                problems.append('the document was rejected: %s: %s' % (type(e).__name__, e))
            print('%s %s: %s' % ('ok  ' if not problems else 'FAIL', consumer, name))
            for problem in problems:
                print('       ' + problem[:300])
            failed += bool(problems)
    print('%s: %d passed, %d failed' % (consumer, len(fixtures) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
