#!/usr/bin/python3
"""The rfc5545 program's time zone (-z ZONE) end to end: local times of the
list written as the UTC instants they name in the zone, checked against
Python's zoneinfo, against a table of published answers, by four calendar
readers and by a CalDAV server.

    zones.py sweep PROGRAM
    zones.py known PROGRAM
    zones.py options PROGRAM
    zones.py reader CONSUMER PROGRAM [--libical-read BIN] [--icaljs-read SCRIPT]
    zones.py caldav PROGRAM

  sweep    every zone of the tz database (zoneinfo.available_timezones(),
           read from /usr/share/zoneinfo as the program reads it): a list
           of local times per zone, from a generator seeded with the zone's
           name, through PROGRAM -z ZONE. The times: random instants of
           years 1 to 9999 (most of them 1900 to 2100), summer and winter
           days of 2040 to 2100 (past the 32-bit time of the zone files),
           and, at each change of the zone's offset from 1850 to 2100
           (found by a daily scan of zoneinfo's utcoffset() and halving),
           a minute before, the first and a middle second of the skipped or
           repeated stretch, its last second, and its end and a minute after
           it. Each DTSTART must be zoneinfo's reading with fold=0 (the
           offset before the change, for a skipped time too) in UTC, and
           each DTEND 3 hours later; a line whose time zoneinfo does not
           give back (a skipped one) must have the program's warning, and
           no other line any message (a list holds at most 100 skipped
           times, the warnings the program shows). A zone the program
           refuses is a failure unless its file holds no compiled rules.
           The zones run in a pool of processes, one per core.
  known    a table stated here by hand from the published rules, without
           zoneinfo: Berlin's, New York's, Sydney's, Lord Howe's (a change
           of 30 minutes), Dublin's (negative summer time in its rules),
           Casablanca's (Ramadan), Sao Paulo's (no summer time since 2019)
           and Tehran's (none since 2022) changes, Berlin past 2037, and a
           list with named columns whose ends fall into a change. The
           warning for each skipped start or end, with the line's number
           and the zone's name, and none for any other line; the header's
           X-WR-TIMEZONE; an all-day event stays a DATE.
  options  what tests/cli_test.cpp does not cover: the three spellings of
           the option give the same bytes, whatever TZ the environment
           has; a name that is no zone is refused through each spelling,
           with nothing on stdout; and without the option a list with
           times that New York skips and repeats is converted byte for byte
           as with TZ=America/New_York or Asia/Tokyo in the environment,
           with floating times and no warning.
  reader   two zoned calendars (Berlin, New York: times just before, inside
           and just after each change, an event across one, an all-day
           event, a year past 2037, a description folded) read back by
           libical (tests/interop/libical_read), python3-icalendar, vobject
           or ical.js (tests/interop/icaljs_read.mjs): every timed start
           and end a UTC time equal to the instant stated here, the all-day
           events dates, X-WR-TIMEZONE in the calendar.
  caldav   the same calendars' events PUT one by one into Radicale (on
           127.0.0.1, as tests/caldav/caldav_test.py runs it) and found by
           time-range REPORT queries on their UTC instants: a range of a
           minute around the start, and the first second, find the event;
           a range that ends a second before the start, or starts at the
           end, does not.

Exits 77 (skipped) when what a part needs is missing, 1 when a check fails.
"""

import concurrent.futures
import datetime
import json
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77
SOURCE_DATE_EPOCH = '1704110400'
ZONE_FOLDER = '/usr/share/zoneinfo'
EVENT_HOURS = 3
UTC = datetime.timezone.utc
EPOCH = datetime.datetime(1970, 1, 1)
RUN_TIMEOUT = 120
# How many mismatches the sweep prints of each kind, and of one zone.
PRINT_LIMIT = 30
PER_ZONE_LIMIT = 3


class failure(Exception):
    pass


def run_program(program, arguments, data, environment=None):
    env = dict(os.environ, SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH)
    env.pop('TZ', None)
    env.update(environment or {})
    return subprocess.run([program] + arguments, input=data, capture_output=True, env=env, timeout=RUN_TIMEOUT)


def utc_text(instant):
    """A UTC datetime as DTSTART writes it; strftime's %Y would not pad a
    year before 1000."""
    return '%04d%02d%02dT%02d%02d%02dZ' % (instant.year, instant.month, instant.day, instant.hour,
                                           instant.minute, instant.second)


def parse_utc(text):
    return datetime.datetime.strptime(text, '%Y%m%dT%H%M%SZ').replace(tzinfo=UTC)


def later(text, hours=EVENT_HOURS):
    return utc_text(parse_utc(text) + datetime.timedelta(hours=hours))


def unfold(document):
    return re.sub(r'\r\n[ \t]', '', document)


def events_in(document):
    """Each VEVENT's properties of one value (name with its parameters ->
    value), in order."""
    events, event = [], None
    for line in unfold(document).split('\r\n'):
        if line == 'BEGIN:VEVENT':
            event = {}
        elif line == 'END:VEVENT':
            events.append(event)
            event = None
        elif event is not None and ':' in line:
            name, value = line.split(':', 1)
            event[name] = value
    return events


WARNING = re.compile(r'quintaro: line (\d+): the (start|end) is a time the clocks of (\S+) skip; '
                     r'read with the offset before the change\Z')


def warnings_of(stderr, zone):
    """The lines the program warned about as skipped, as (line, start or
    end), and any other message."""
    warned, others = set(), []
    for line in stderr.decode('utf-8', 'replace').splitlines():
        m = WARNING.match(line)
        if m and m[3] == zone:
            warned.add((int(m[1]), m[2]))
        else:
            others.append(line)
    return warned, others


# The sweep: every zone against zoneinfo.

SEED = 5545
RANDOM_TIMES = 240
# A change lasting less than a day could hide between two looks of the
# scan; the tz database's shortest stretch of one offset lasts four days
# (Freetown, 1939). The scan starts in 1850, before most zones' change
# from local mean time.
SCAN_STEP = 86400
SCAN_FROM = int(datetime.datetime(1850, 1, 1, tzinfo=UTC).timestamp())
SCAN_TO = int(datetime.datetime(2101, 1, 1, tzinfo=UTC).timestamp())
# Local days far enough from 1 January 0001 and 31 December 9999 that no
# offset (less than a day) takes their instant out of the years DTSTART
# can write.
FIRST_LOCAL = int((datetime.datetime(1, 1, 2) - EPOCH).total_seconds())
LAST_LOCAL = int((datetime.datetime(9999, 12, 30, 23, 59, 59) - EPOCH).total_seconds())
NEAR_FROM = int((datetime.datetime(1900, 1, 1) - EPOCH).total_seconds())
NEAR_TO = int((datetime.datetime(2100, 12, 31, 23, 59, 59) - EPOCH).total_seconds())


def offset_at(zone, instant):
    return int(datetime.datetime.fromtimestamp(instant, zone).utcoffset().total_seconds())


def changes_of(zone):
    """Each change of the zone's offset from 1850 to 2100: its UTC instant
    and the offsets before and after it (seconds east of UTC)."""
    changes = []
    at, offset = SCAN_FROM, offset_at(zone, SCAN_FROM)
    while at < SCAN_TO:
        step = at + SCAN_STEP
        step_offset = offset_at(zone, step)
        if step_offset != offset:
            low, high = at, step
            while high - low > 1:
                middle = (low + high) // 2
                if offset_at(zone, middle) == offset:
                    low = middle
                else:
                    high = middle
            after = offset_at(zone, high)
            changes.append((high, offset, after))
            at, offset = high, after
            continue
        at = step
    return changes


def local_times(name, zone):
    """The zone's local times to convert, as seconds since 1970-01-01
    00:00 read as UTC."""
    generator = random.Random('%d %s' % (SEED, name))
    times = []
    for n in range(RANDOM_TIMES):
        low, high = (FIRST_LOCAL, LAST_LOCAL) if n % 3 == 0 else (NEAR_FROM, NEAR_TO)
        times.append(generator.randint(low, high))
    for year in range(2040, 2101, 4):
        for month in (1, 7):
            second = 12 * 3600 if generator.random() < 0.5 else generator.randint(0, 86399)
            times.append(int((datetime.datetime(year, month, 15) - EPOCH).total_seconds()) + second)
    for at, before, after in changes_of(zone):
        low, high = at + min(before, after), at + max(before, after)
        times += [low - 60, low, (low + high) // 2, high - 1, high, high + 60]
    return [t for t in times if FIRST_LOCAL <= t <= LAST_LOCAL]


def list_line(n, local, generator):
    """A line of the list for a local time: its date as DD.MM.YYYY or ISO,
    its time with seconds or (when they are 0, at times) without."""
    t = EPOCH + datetime.timedelta(seconds=local)
    if t.year >= 1000 and generator.random() < 0.5:
        date = '%02d.%02d.%04d' % (t.day, t.month, t.year)
    else:
        date = '%04d-%02d-%02d' % (t.year, t.month, t.day)
    if t.second or generator.random() < 0.3:
        clock = '%02d:%02d:%02d' % (t.hour, t.minute, t.second)
    else:
        clock = '%02d:%02d' % (t.hour, t.minute)
    return 'e%d\t%s\t%s\n' % (n, date, clock)


# The program shows the first 100 warnings of a run and counts the rest: a
# list holds at most that many skipped times, so that every warning shows.
WARNINGS_SHOWN = 100


def batches(entries):
    """The zone's times cut into lists of at most WARNINGS_SHOWN skipped
    ones."""
    batch, skipped = [], 0
    for entry in entries:
        if entry['skipped'] and skipped == WARNINGS_SHOWN:
            yield batch
            batch, skipped = [], 0
        batch.append(entry)
        skipped += entry['skipped']
    if batch:
        yield batch


def check_batch(program, name, batch):
    """One list through the program: what is wrong, as (kind, text), and
    how many lines are; or the run, when the program fails."""
    run = run_program(program, ['-z', name], ''.join(e['line'] for e in batch).encode())
    if run.returncode != 0:
        return run
    out = run.stdout.decode('utf-8')
    events = events_in(out)
    problems = []
    if len(events) != len(batch):
        problems.append(('count', '%s: %d events for %d lines' % (name, len(events), len(batch))))
    if 'X-WR-TIMEZONE:%s\r\n' % name not in out.split('BEGIN:VEVENT', 1)[0]:
        problems.append(('header', '%s: no X-WR-TIMEZONE:%s in the header' % (name, name)))
    wrong = 0
    for n, (event, e) in enumerate(zip(events, batch), 1):
        got = (event.get('DTSTART'), event.get('DTEND'))
        if event.get('SUMMARY') != e['title'] or got != (e['start'], e['end']):
            wrong += 1
            kind = 'mismatch, offset %s' % ('of whole minutes' if e['offset'] % 60 == 0 else
                                            'with seconds (a local mean time)')
            problems.append((kind, '%s %s (offset %+d s): got DTSTART %s DTEND %s, expected %s %s' % (
                name, e['local'].isoformat(), e['offset'], got[0], got[1], e['start'], e['end'])))
    warned, others = warnings_of(run.stderr, name)
    skipped = {(n, 'start') for n, e in enumerate(batch, 1) if e['skipped']}
    for n, what in sorted(warned ^ skipped):
        wrong += 1
        problems.append(('warning', '%s %s: %s' % (name, batch[n - 1]['local'].isoformat(),
                                                   'skipped, but no warning' if (n, what) in skipped else
                                                   'warned as skipped, but it is not')))
    wrong += len(others)
    problems += [('message', '%s: unexpected message: %s' % (name, line)) for line in others[:3]]
    return problems, wrong


def sweep_zone(program, name):
    """One zone's lists through the program, against zoneinfo: (name, how
    many times, what is wrong as (kind, text), how many lines are wrong, or
    a note when the zone is left out)."""
    import zoneinfo
    zone = zoneinfo.ZoneInfo(name)
    generator = random.Random('%d %s lines' % (SEED, name))
    entries = []
    for n, local in enumerate(local_times(name, zone), 1):
        naive = EPOCH + datetime.timedelta(seconds=local)
        aware = naive.replace(tzinfo=zone, fold=0)
        start = aware.astimezone(UTC)
        entries.append({'line': list_line(n, local, generator), 'title': 'e%d' % n, 'local': naive,
                        'start': utc_text(start), 'end': utc_text(start + datetime.timedelta(hours=EVENT_HOURS)),
                        'offset': int(aware.utcoffset().total_seconds()),
                        'skipped': start.astimezone(zone).replace(tzinfo=None) != naive})
    problems, wrong = [], 0
    for batch in batches(entries):
        checked = check_batch(program, name, batch)
        if isinstance(checked, subprocess.CompletedProcess):
            with open(os.path.join(ZONE_FOLDER, name), 'rb') as f:
                if checked.returncode == 1 and f.read(4) != b'TZif':
                    return name, 0, [], 0, 'refused, and its file holds no compiled rules'
            return name, len(entries), [('failed', '%s: the program exited with %d: %s' % (
                name, checked.returncode, checked.stderr.decode(errors='replace').strip()[:300]))], 1, None
        problems += checked[0]
        wrong += checked[1]
    return name, len(entries), problems, wrong, None


def sweep(program):
    try:
        import zoneinfo
    except ImportError:
        print('SKIPPED: no zoneinfo module (Python 3.9 or later)')
        sys.exit(SKIPPED)
    names = sorted(n for n in zoneinfo.available_timezones() if os.path.isfile(os.path.join(ZONE_FOLDER, n)))
    left_out = sorted(zoneinfo.available_timezones() - set(names))
    if not names:
        print('SKIPPED: zoneinfo finds no zone in %s' % ZONE_FOLDER)
        sys.exit(SKIPPED)
    results = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        for result in pool.map(sweep_zone, [program] * len(names), names, chunksize=4):
            results.append(result)
    times = sum(r[1] for r in results)
    wrong = sum(r[3] for r in results)
    by_kind = {}
    for name, _, problems, _, note in results:
        if note:
            left_out.append('%s (%s)' % (name, note))
        for kind, text in problems:
            by_kind.setdefault(kind, []).append(text)
    for kind in sorted(by_kind):
        texts = by_kind[kind]
        zones = sorted({t.split(' ', 1)[0].rstrip(':') for t in texts})
        print('FAIL %s: %d, in %d zones (%s%s)' % (kind, len(texts), len(zones), ', '.join(zones[:12]),
                                                 ', ...' if len(zones) > 12 else ''))
        # A few of each zone's, so that more zones show.
        shown, per_zone = [], {}
        for text in texts:
            zone = text.split(' ', 1)[0].rstrip(':')
            per_zone[zone] = per_zone.get(zone, 0) + 1
            if per_zone[zone] <= PER_ZONE_LIMIT and len(shown) < PRINT_LIMIT:
                shown.append(text)
        for text in shown:
            print('    ' + text)
        if len(texts) > len(shown):
            print('    ... and %d more' % (len(texts) - len(shown)))
    for name in left_out:
        print('left out: %s' % name)
    print('sweep: %d zones, %d local times, %d wrong' % (sum(1 for r in results if not r[4]), times, wrong))
    return 1 if wrong else 0


# Known answers, from the published rules.

# Zone, local date and time, the UTC start, and whether the clocks skip
# that time (a warning then). Of a time that occurs twice, the first.
KNOWN = [
    # Central European: the last Sundays of March (02:00 -> 03:00) and
    # October (03:00 -> 02:00).
    ('Europe/Berlin', '31.03.2024', '01:59', '20240331T005900Z', False),
    ('Europe/Berlin', '31.03.2024', '02:00', '20240331T010000Z', True),
    ('Europe/Berlin', '31.03.2024', '02:30', '20240331T013000Z', True),
    ('Europe/Berlin', '31.03.2024', '02:59:59', '20240331T015959Z', True),
    ('Europe/Berlin', '31.03.2024', '03:00', '20240331T010000Z', False),
    ('Europe/Berlin', '27.10.2024', '01:59', '20241026T235900Z', False),
    ('Europe/Berlin', '27.10.2024', '02:30', '20241027T003000Z', False),
    ('Europe/Berlin', '27.10.2024', '03:00', '20241027T020000Z', False),
    ('Europe/Berlin', '15.01.2040', '12:00', '20400115T110000Z', False),
    ('Europe/Berlin', '25.03.2040', '02:30', '20400325T013000Z', True),
    ('Europe/Berlin', '15.07.2040', '12:00', '20400715T100000Z', False),
    ('Europe/Berlin', '2099-10-25', '02:30', '20991025T003000Z', False),
    # The second Sunday of March (02:00 -> 03:00), the first of November
    # (02:00 -> 01:00).
    ('America/New_York', '10.03.2024', '01:59', '20240310T065900Z', False),
    ('America/New_York', '10.03.2024', '02:30', '20240310T073000Z', True),
    ('America/New_York', '10.03.2024', '03:30', '20240310T073000Z', False),
    ('America/New_York', '03.11.2024', '01:30', '20241103T053000Z', False),
    ('America/New_York', '03.11.2024', '02:30', '20241103T073000Z', False),
    ('America/New_York', '2024-07-04', '12:00', '20240704T160000Z', False),
    # The first Sundays of April (03:00 -> 02:00) and October (02:00 ->
    # 03:00).
    ('Australia/Sydney', '15.01.2024', '12:00', '20240115T010000Z', False),
    ('Australia/Sydney', '07.04.2024', '02:30', '20240406T153000Z', False),
    ('Australia/Sydney', '07.04.2024', '03:30', '20240406T173000Z', False),
    ('Australia/Sydney', '15.07.2024', '12:00', '20240715T020000Z', False),
    ('Australia/Sydney', '06.10.2024', '02:30', '20241005T163000Z', True),
    ('Australia/Sydney', '06.10.2024', '03:30', '20241005T163000Z', False),
    # +10:30, and +11:00 in summer: the same Sundays, half an hour.
    ('Australia/Lord_Howe', '07.04.2024', '01:45', '20240406T144500Z', False),
    ('Australia/Lord_Howe', '07.04.2024', '02:15', '20240406T154500Z', False),
    ('Australia/Lord_Howe', '15.07.2024', '12:00', '20240715T013000Z', False),
    ('Australia/Lord_Howe', '06.10.2024', '02:15', '20241005T154500Z', True),
    ('Australia/Lord_Howe', '06.10.2024', '02:45', '20241005T154500Z', False),
    # Irish Standard Time in summer, GMT in winter (the rules make winter
    # the negative saving): 01:00 -> 02:00 and 02:00 -> 01:00.
    ('Europe/Dublin', '15.01.2024', '12:00', '20240115T120000Z', False),
    ('Europe/Dublin', '31.03.2024', '01:30', '20240331T013000Z', True),
    ('Europe/Dublin', '15.07.2024', '12:00', '20240715T110000Z', False),
    ('Europe/Dublin', '27.10.2024', '01:30', '20241027T003000Z', False),
    # +01, and +00 around Ramadan: 10 March 03:00 -> 02:00, 14 April 02:00
    # -> 03:00.
    ('Africa/Casablanca', '15.01.2024', '12:00', '20240115T110000Z', False),
    ('Africa/Casablanca', '10.03.2024', '02:30', '20240310T013000Z', False),
    ('Africa/Casablanca', '20.03.2024', '12:00', '20240320T120000Z', False),
    ('Africa/Casablanca', '14.04.2024', '02:30', '20240414T023000Z', True),
    ('Africa/Casablanca', '15.05.2024', '12:00', '20240515T110000Z', False),
    # -03, summer time (-02) until 2019: 4 November 2018 00:00 -> 01:00,
    # 17 February 2019 00:00 -> 16 February 23:00.
    ('America/Sao_Paulo', '15.01.2018', '12:00', '20180115T140000Z', False),
    ('America/Sao_Paulo', '04.11.2018', '00:30', '20181104T033000Z', True),
    ('America/Sao_Paulo', '16.02.2019', '23:30', '20190217T013000Z', False),
    ('America/Sao_Paulo', '15.01.2020', '12:00', '20200115T150000Z', False),
    ('America/Sao_Paulo', '04.11.2029', '00:30', '20291104T033000Z', False),
    # +03:30, summer time (+04:30) until 2022: 22 March 00:00 -> 01:00,
    # 22 September 00:00 -> 21 September 23:00.
    ('Asia/Tehran', '01.07.2021', '12:00', '20210701T073000Z', False),
    ('Asia/Tehran', '22.03.2022', '00:30', '20220321T210000Z', True),
    ('Asia/Tehran', '21.09.2022', '23:30', '20220921T190000Z', False),
    ('Asia/Tehran', '22.03.2023', '00:30', '20230321T210000Z', False),
    ('Asia/Tehran', '01.07.2024', '12:00', '20240701T083000Z', False),
]
# A list with named columns in Berlin: its ends read as its starts are.
# Title, start date and time, end date and time, the UTC start and end,
# and which of them the clocks skip.
NAMED_HEADER = 'Subject,Start Date,Start Time,End Date,End Time'
NAMED = [
    ('Into the gap', '2024-03-31', '01:00', '2024-03-31', '02:30', '20240331T000000Z', '20240331T013000Z',
     {'end'}),
    ('Out of the gap', '2024-03-31', '02:30', '2024-03-31', '04:00', '20240331T013000Z', '20240331T020000Z',
     {'start'}),
    ('Over the change', '2024-10-27', '01:30', '2024-10-27', '03:30', '20241026T233000Z', '20241027T023000Z',
     set()),
    ('Inside twice', '2024-10-27', '02:15', '2024-10-27', '02:45', '20241027T001500Z', '20241027T004500Z', set()),
    ('No end', '2024-10-27', '02:15', '', '', '20241027T001500Z', '20241027T031500Z', set()),
]
ALL_DAY = 'All day\t2024-03-31\t\tstays a date\n'


def check_calendar_lines(document, zone):
    """The header's X-WR-TIMEZONE, and every line ended in CR LF within 75
    octets."""
    problems = []
    header = document.split('BEGIN:VEVENT', 1)[0].split('\r\n')
    if header.count('X-WR-TIMEZONE:' + zone) != 1:
        problems.append('%s: the header has no X-WR-TIMEZONE:%s: %r' % (zone, zone, header))
    raw = document.encode('utf-8')
    if not raw.endswith(b'\r\n') or raw.count(b'\n') != raw.count(b'\r\n'):
        problems.append('%s: a line does not end in CR LF' % zone)
    problems += ['%s: a line of %d octets: %r' % (zone, len(line), line[:40]) for line in raw.split(b'\r\n')
                 if len(line) > 75]
    return problems


def known(program):
    problems = []
    checked = 0
    for zone in sorted({k[0] for k in KNOWN}):
        cases = [k for k in KNOWN if k[0] == zone]
        data = ''.join('%s %s %s\t%s\t%s\tknown\n' % (zone, date, clock, date, clock) for _, date, clock, _, _ in cases)
        data += ALL_DAY
        run = run_program(program, ['--time-zone', zone], data.encode())
        if run.returncode != 0:
            problems.append('%s: exited with %d: %s' % (zone, run.returncode, run.stderr.decode(errors='replace')))
            continue
        document = run.stdout.decode('utf-8')
        problems += check_calendar_lines(document, zone)
        events = events_in(document)
        for n, ((_, date, clock, start, _), event) in enumerate(zip(cases, events), 1):
            checked += 1
            got = (event.get('DTSTART'), event.get('DTEND'))
            if got != (start, later(start)):
                problems.append('%s %s %s (line %d): got DTSTART %s DTEND %s, expected %s %s' % (
                    zone, date, clock, n, got[0], got[1], start, later(start)))
        if len(events) != len(cases) + 1:
            problems.append('%s: %d events for %d lines' % (zone, len(events), len(cases) + 1))
        elif (events[-1].get('DTSTART;VALUE=DATE'), events[-1].get('DTEND;VALUE=DATE')) != ('20240331', '20240401'):
            problems.append('%s: the all-day event is %r' % (zone, events[-1]))
        warned, others = warnings_of(run.stderr, zone)
        skipped = {(n, 'start') for n, case in enumerate(cases, 1) if case[4]}
        problems += ['%s %s %s (line %d): %s' % (zone, cases[n - 1][1], cases[n - 1][2], n,
                                                'skipped, but no warning' if (n, w) in skipped else
                                                'warned as skipped, but it is not')
                     for n, w in sorted(warned ^ skipped)]
        problems += ['%s: unexpected message: %s' % (zone, line) for line in others]

    zone = 'Europe/Berlin'
    data = NAMED_HEADER + '\n' + ''.join('%s,%s,%s,%s,%s\n' % case[:5] for case in NAMED)
    run = run_program(program, ['-z', zone], data.encode())
    events = events_in(run.stdout.decode('utf-8'))
    if run.returncode != 0 or len(events) != len(NAMED):
        problems.append('named columns: exited with %d, %d events for %d lines: %s' % (
            run.returncode, len(events), len(NAMED), run.stderr.decode(errors='replace')))
    for case, event in zip(NAMED, events):
        checked += 1
        got = (event.get('DTSTART'), event.get('DTEND'))
        if got != case[5:7]:
            problems.append('named columns, %r: got DTSTART %s DTEND %s, expected %s %s' % ((case[0],) + got +
                                                                                          case[5:7]))
    warned, others = warnings_of(run.stderr, zone)
    # Line 1 names the columns; the events' lines follow it.
    skipped = {(n, what) for n, case in enumerate(NAMED, 2) for what in case[7]}
    problems += ['named columns, line %d: the %s %s' % (n, w, 'is skipped, but no warning' if (n, w) in skipped
                                                         else 'warned as skipped, but it is not')
                 for n, w in sorted(warned ^ skipped)]
    problems += ['named columns: unexpected message: %s' % line for line in others
                 if 'header row' not in line and 'separated by commas' not in line]
    for problem in problems:
        print('FAIL ' + problem)
    print('known: %d local times, %s' % (checked, 'failed' if problems else 'all as published'))
    return 1 if problems else 0


# The command line.

OPTION_LIST = ('Spring, skipped in New York\t10.03.2024\t02:30\tx\n'
               'Autumn, twice in New York\t03.11.2024\t01:30\ty\n'
               'Tokyo noon\t2024-07-01\t12:00:30\tz\n'
               'All day\t01.05.2024\t\t\n')
SPELLINGS = (lambda zone: ['--time-zone', zone], lambda zone: ['--time-zone=' + zone], lambda zone: ['-z', zone])
NO_ZONES = ['Mars/Olympus', '../etc/passwd', '/etc/localtime', '', 'posix', 'Europe//Berlin', 'Europe/Berlin/']


def options(program):
    problems = []
    data = OPTION_LIST.encode()
    zoned = {}
    for spelling in SPELLINGS:
        for tz in (None, 'Asia/Tokyo', 'America/New_York'):
            arguments = spelling('Europe/Berlin')
            run = run_program(program, arguments, data, {'TZ': tz} if tz else {})
            zoned['%s (TZ=%s)' % (' '.join(arguments), tz or 'unset')] = run.stdout
            if run.returncode != 0 or b'DTSTART:20240310T013000Z\r\n' not in run.stdout or run.stderr:
                problems.append('%s (TZ=%s): expected exit 0, no message and DTSTART:20240310T013000Z (New '
                                'York\'s skipped 02:30 in Berlin); got exit %d, stderr %r' % (
                                    arguments, tz or 'unset', run.returncode, run.stderr.decode(errors='replace')))
    if len(set(zoned.values())) != 1:
        problems.append('the spellings and environments gave %d different outputs: %s' % (
            len(set(zoned.values())), sorted(zoned)))
    for zone in NO_ZONES:
        for spelling in SPELLINGS:
            run = run_program(program, spelling(zone), data)
            if run.returncode != 1 or run.stdout or len(run.stderr.splitlines()) != 1:
                problems.append('%r: exited with %d, %d bytes on stdout, stderr %r (expected 1, nothing, one line)' % (
                    spelling(zone), run.returncode, len(run.stdout), run.stderr.decode(errors='replace')))
    plain = run_program(program, [], data)
    if plain.returncode != 0 or plain.stderr or b'X-WR-TIMEZONE' in plain.stdout or \
            b'DTSTART:20240310T023000\r\n' not in plain.stdout:
        problems.append('no option: exited with %d, stderr %r, or the times are not floating' % (
            plain.returncode, plain.stderr.decode(errors='replace')))
    for tz in ('America/New_York', 'Asia/Tokyo'):
        run = run_program(program, [], data, {'TZ': tz})
        if (run.returncode, run.stdout, run.stderr) != (0, plain.stdout, b''):
            problems.append('no option, TZ=%s: not the bytes without it (exit %d, stderr %r)' % (
                tz, run.returncode, run.stderr.decode(errors='replace')))
    for problem in problems:
        print('FAIL ' + problem)
    print('options: %d spellings in 3 environments, %d names that are no zone, %s' % (
        len(SPELLINGS), len(NO_ZONES), 'failed' if problems else 'all as expected'))
    return 1 if problems else 0


# The calendars the readers and the server get: per zone its lines, and
# per line the UTC start (the end 3 hours later) or, for an all-day event,
# the day.

READER_LISTS = {
    'Europe/Berlin': [
        ('Winter evening\t15.01.2024\t19:30\tQuarterly planning, room 4', '20240115T183000Z'),
        ('Before the spring change\t31.03.2024\t01:45\ta quarter before', '20240331T004500Z'),
        ('Skipped hour\t31.03.2024\t02:30\tread with the offset before', '20240331T013000Z'),
        ('Just after the spring change\t31.03.2024\t03:15\tsummer time', '20240331T011500Z'),
        ('Holiday\t2024-05-01\t\tOffice closed', '20240501'),
        ('Across the autumn change\t27.10.2024\t01:30\t' + 'Three hours of elapsed time; ' * 6,
         '20241026T233000Z'),
        ('Twice, the first\t27.10.2024\t02:30\tsummer time', '20241027T003000Z'),
        ('Just after the autumn change\t2024-10-27\t03:15\twinter time', '20241027T021500Z'),
        ('Summer 2040\t15.07.2040\t12:00\tpast 2037', '20400715T100000Z'),
    ],
    'America/New_York': [
        ('Skipped in spring\t10.03.2024\t02:30\tread with the offset before', '20240310T073000Z'),
        ('Just after the spring change\t10.03.2024\t03:05\tdaylight time', '20240310T070500Z'),
        ('Independence Day\t2024-07-04\t\tall day', '20240704'),
        ('Twice, the first\t03.11.2024\t01:30\tdaylight time', '20241103T053000Z'),
        ('Just after the autumn change\t03.11.2024\t02:05\tstandard time', '20241103T070500Z'),
    ],
}


def zoned_calendar(program, zone):
    data = ''.join(line + '\n' for line, _ in READER_LISTS[zone]).encode()
    run = run_program(program, ['-z', zone], data)
    if run.returncode != 0:
        raise failure('%s: exited with %d: %s' % (zone, run.returncode, run.stderr.decode(errors='replace')))
    return run.stdout.decode('utf-8')


def expected_times(zone):
    """Per event its start and end as the readers give them:
    YYYYMMDDTHHMMSSZ, or YYYYMMDD for a day."""
    times = []
    for _, start in READER_LISTS[zone]:
        if len(start) == 8:
            after = datetime.date(int(start[:4]), int(start[4:6]), int(start[6:])) + datetime.timedelta(days=1)
            times.append((start, after.strftime('%Y%m%d')))
        else:
            times.append((start, later(start)))
    return times


def compact(value):
    """A reader's date or datetime as YYYYMMDD or YYYYMMDDTHHMMSSZ (a UTC
    one; anything else is shown as it is)."""
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None or value.utcoffset() != datetime.timedelta(0):
            return 'not UTC: %r' % value
        return utc_text(value)
    if isinstance(value, datetime.date):
        return value.strftime('%Y%m%d')
    return repr(value)


def read_icalendar(path):
    import icalendar
    with open(path, 'rb') as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    events = [(compact(e.decoded('DTSTART')), compact(e.decoded('DTEND'))) for e in calendar.walk('VEVENT')]
    return str(calendar.get('X-WR-TIMEZONE')), events


def read_vobject(path):
    import vobject
    with open(path, encoding='utf-8') as f:
        calendar = vobject.readOne(f.read())
    events = [(compact(e.dtstart.value), compact(e.dtend.value)) for e in calendar.vevent_list]
    zone = calendar.contents.get('x-wr-timezone', [None])[0]
    return (zone.value if zone else None), events


def read_json(command):
    """libical_read's or icaljs_read.mjs's reading: the calendar's property
    names stand for its X-WR-TIMEZONE."""
    run = subprocess.run(command, capture_output=True, timeout=RUN_TIMEOUT)
    if run.returncode != 0:
        raise failure('%s: exited with %d: %s' % (command, run.returncode, run.stderr.decode(errors='replace')))
    seen = json.loads(run.stdout)
    if seen.get('errors') or seen.get('restriction_errors'):
        raise failure('%s: %s %s' % (command[0], seen.get('errors'), seen.get('restriction_errors')))
    return seen['calendar']['properties'], [(e['dtstart'], e['dtend']) for e in seen['events']]


def reader(consumer, program, settings):
    try:
        if consumer == 'icalendar':
            import icalendar  # noqa: F401
            read = read_icalendar
        elif consumer == 'vobject':
            import vobject  # noqa: F401
            read = read_vobject
        elif consumer == 'libical':
            binary = settings.get('--libical-read', '')
            if not os.access(binary, os.X_OK):
                raise ImportError('libical_read was not built (no libical-dev)')
            read = lambda path: read_json([binary, path])
        elif consumer == 'icaljs':
            script = settings.get('--icaljs-read', '')
            module = os.path.join(os.path.dirname(script), 'node_modules', 'ical.js')
            if not os.path.isdir(module) or subprocess.run(['node', '--version'], capture_output=True).returncode:
                raise ImportError('ical.js is not installed (npm ci in tests/interop)')
            read = lambda path: read_json(['node', script, path])
        else:
            sys.exit('zones.py: unknown reader %s' % consumer)
    except (ImportError, OSError) as e:
        print('SKIPPED: %s: %s' % (consumer, e))
        sys.exit(SKIPPED)
    problems = []
    with tempfile.TemporaryDirectory(prefix='zones.') as folder:
        for zone in READER_LISTS:
            path = os.path.join(folder, 'zoned.ics')
            with open(path, 'w', encoding='utf-8', newline='') as f:
                f.write(zoned_calendar(program, zone))
            header, events = read(path)
            # libical and ical.js give the names of the calendar's
            # properties, the others X-WR-TIMEZONE's value.
            if zone != header and not (isinstance(header, list) and 'X-WR-TIMEZONE' in header):
                problems.append('%s: the calendar\'s X-WR-TIMEZONE reads as %r' % (zone, header))
            expected = expected_times(zone)
            if len(events) != len(expected):
                problems.append('%s: %d events read, %d written' % (zone, len(events), len(expected)))
            for (line, _), got, want in zip(READER_LISTS[zone], events, expected):
                if tuple(got) != want:
                    problems.append('%s, %r: read as %s - %s, expected %s - %s' % (
                        zone, line.split('\t')[0], got[0], got[1], want[0], want[1]))
    for problem in problems:
        print('FAIL ' + problem)
    print('%s: %d events in %d zones, %s' % (consumer, sum(map(len, READER_LISTS.values())), len(READER_LISTS),
                                            'failed' if problems else 'read at the instants written'))
    return 1 if problems else 0


# The CalDAV server.

def caldav(program):
    sys.path.insert(0, os.path.join(HERE, '..', 'caldav'))
    try:
        import radicale.server  # noqa: F401
        import caldav_test
    except ImportError as e:
        print('SKIPPED: Radicale is not installed (apt-get install python3-radicale): %s' % e)
        sys.exit(SKIPPED)
    second = datetime.timedelta(seconds=1)
    minute = datetime.timedelta(minutes=1)
    problems, queries = [], 0
    with tempfile.TemporaryDirectory(prefix='zones-caldav.') as storage:
        server = None
        try:
            server = caldav_test.radicale_server(storage)
            http = caldav_test.client(server)
            collection = '/%s/zones/' % caldav_test.USER
            http.make_calendar(collection)
            timed = []
            for zone in READER_LISTS:
                document = zoned_calendar(program, zone)
                events = caldav_test.events_of(document)
                for n, (event, piece) in enumerate(zip(events, caldav_test.split_document(document)), 1):
                    http.put(collection + caldav_test.item_name(event, n), piece)
                for (line, _), event, (start, end) in zip(READER_LISTS[zone], events, expected_times(zone)):
                    if len(start) > 8:
                        timed.append(('%s, %r' % (zone, line.split('\t')[0]), event['UID'], parse_utc(start),
                                      parse_utc(end)))
            held = http.stored_events(collection)
            if len(held) != sum(map(len, READER_LISTS.values())):
                problems.append('the server holds %d events, %d were uploaded' % (
                    len(held), sum(map(len, READER_LISTS.values()))))
            for what, uid, start, end in timed:
                for window, inside in (((start - minute, start + minute), True), ((start, start + second), True),
                                       ((start - 2 * minute, start - second), False),
                                       ((end - second, end + minute), True), ((end, end + minute), False)):
                    queries += 1
                    found = {e['UID'] for _, e in http.stored_events(collection, window)}
                    if (uid in found) != inside:
                        problems.append('%s (%s - %s): %s by the range %s - %s' % (
                            what, utc_text(start), utc_text(end), 'not found' if inside else 'found',
                            utc_text(window[0]), utc_text(window[1])))
        except caldav_test.failure as e:
            problems.append(str(e))
        finally:
            if server is not None:
                server.stop()
    for problem in problems:
        print('FAIL ' + problem)
    print('caldav: %d time-range queries, %s' % (queries, 'failed' if problems else 'all found at their UTC instants'))
    return 1 if problems else 0


def main():
    args = sys.argv[1:]
    settings = {}
    while len(args) >= 2 and args[-2].startswith('--'):
        settings[args[-2]] = args[-1]
        args = args[:-2]
    parts = {'sweep': sweep, 'known': known, 'options': options, 'caldav': caldav}
    if not os.path.isdir(ZONE_FOLDER):
        print('SKIPPED: no tz database in %s (apt-get install tzdata)' % ZONE_FOLDER)
        sys.exit(SKIPPED)
    try:
        if len(args) == 2 and args[0] in parts:
            status = parts[args[0]](args[1])
        elif len(args) == 3 and args[0] == 'reader':
            status = reader(args[1], args[2], settings)
        else:
            sys.exit(__doc__)
    except (failure, OSError, subprocess.TimeoutExpired) as e:
        print('FAIL: %s' % e)
        status = 1
    sys.exit(status)


if __name__ == '__main__':
    main()
