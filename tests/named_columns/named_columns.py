#!/usr/bin/python3
"""Lists whose line 1 names their columns, as Google Calendar, Outlook
(English and German) and a home-made sheet have them, through the program
and read back by python3-icalendar, checked property by property.

    named_columns.py PROFILE PROGRAM QUINTARO_VDIR    PROFILE is plain or rfc5545

In a temporary folder the test writes, with Python's csv module, the lists
of LISTS: Google's import format (csv.writer's default quoting, CR LF),
Outlook's English export (every field quoted, CR LF), German Outlook's in
Windows-1252 separated by semicolons (every field quoted, CR LF) and a
home-made sheet (LF, and the same with CR LF). Their rows hold ends on the
same day, on the next day's date and (home-made) an end time before the
start without an end date, no end at all, all-day events of one day and of
several (Outlook's end at midnight of the day after), a location with a
comma, categories with two names, private true and false, reminders on
(30 minutes, 6 hours before an all-day event, no reminder date) and off,
descriptions with a line break, empty descriptions, and é € „“.

Each list runs through PROGRAM (LANG its locale; SOURCE_DATE_EPOCH set for
rfc5545) and must exit 0. The calendar is read with python3-icalendar and
each event compared with what its row says (worked out here from the row's
cells by the rules the program follows, see expected()): the set of its
properties, SUMMARY, DTSTART and DTEND with their types, LOCATION,
CATEGORIES, CLASS, DESCRIPTION, and its VALARM (ACTION, DESCRIPTION,
TRIGGER) or none. The plain profile copies the cells' bytes (a Windows-1252
list's stay Windows-1252) and writes a line break as \\n, so its text is
compared as a reader unescapes it.

With rfc5545 also: khal reads each calendar and lists the same events
(titles, starts, ends); the Google list cut down to Subject, Start Date,
Start Time and Description gives each event the same UID; quintaro-vdir
writes one file per event with its VALARM; and Radicale (a CalDAV server
on 127.0.0.1, as in tests/caldav) takes the Outlook calendar's events one
by one and gives each back with its VALARM.

KNOWN_FAULTS lists checks that fail because of a known fault in the
program: they print XFAIL and do not fail the test; once the fault is gone
they print XPASS and do (remove the entry then).

Exits 77 (skipped) when python3-icalendar, or for rfc5545 khal or
python3-radicale, is missing, 1 when a check fails.
"""

import csv
import datetime
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, '..', 'exports'), os.path.join(HERE, '..', 'caldav')]

SKIPPED = 77
SOURCE_DATE_EPOCH = '1704110400'
DEFAULT_HOURS = 3
DEFAULT_REMINDER = 15
TRUE = {'true', 'yes', '1', 'x', 'ein', 'ja'}

# The lists. Each: character set, separator, quoting, line end, LANG, the
# date format and the time formats of its cells, and its rows (line 1
# first).
GOOGLE_HEADER = ['Subject', 'Start Date', 'Start Time', 'End Date', 'End Time', 'All Day Event', 'Description',
                 'Location', 'Private']
GOOGLE_ROWS = [
    ['Team sync, Q1', '01/15/2024', '10:00 AM', '01/15/2024', '11:30 AM', 'False', 'Agenda:\nbudget',
     'Room 4, Floor 2', 'True'],
    ['Night shift', '01/16/2024', '10:00 PM', '01/17/2024', '2:00 AM', 'False', '', '', 'False'],
    ['Holiday', '05/01/2024', '', '', '', 'True', 'Office closed', '', 'FALSE'],
    ['Trip to Café €', '07/01/2024', '', '07/03/2024', '', 'True', '', 'Paris, France', 'yes'],
    ['Open end', '08/05/2024', '2:15 PM', '', '', 'False', 'No end given', '', ''],
]

OUTLOOK_HEADER = ['Subject', 'Start Date', 'Start Time', 'End Date', 'End Time', 'All day event', 'Reminder on/off',
                  'Reminder Date', 'Reminder Time', 'Meeting Organizer', 'Required Attendees', 'Optional Attendees',
                  'Meeting Resources', 'Billing Information', 'Categories', 'Description', 'Location', 'Mileage',
                  'Priority', 'Private', 'Sensitivity', 'Show time as']
GERMAN_HEADER = ['Betreff', 'Beginnt am', 'Beginnt um', 'Endet am', 'Endet um', 'Ganztägiges Ereignis',
                 'Erinnerung Ein/Aus', 'Erinnerung am', 'Erinnerung um', 'Besprechungsplanung',
                 'Erforderliche Teilnehmer', 'Optionale Teilnehmer', 'Besprechungsressourcen',
                 'Abrechnungsinformationen', 'Kategorien', 'Beschreibung', 'Ort', 'Reisekilometer', 'Priorität',
                 'Privat', 'Vertraulichkeit', 'Zeitspanne zeigen als']


def outlook_row(title, start_date, start_time, end_date, end_time, all_day, reminder, reminder_date, reminder_time,
                categories, description, location, private, normal='Normal'):
    """A row of Outlook's 22 columns; those the program ignores filled as
    Outlook fills them."""
    return [title, start_date, start_time, end_date, end_time, all_day, reminder, reminder_date, reminder_time,
            'Ana Lima', '', '', '', '', categories, description, location, '', normal, private, normal, '2']


OUTLOOK_ROWS = [
    outlook_row('Review, Q1', '1/15/2024', '10:00:00 AM', '1/15/2024', '11:00:00 AM', 'False', 'True', '1/15/2024',
                '9:30:00 AM', 'Work;Important', 'Agenda\r\nsecond line', 'Room 4, Floor 2', 'True'),
    outlook_row('Night flight', '1/16/2024', '11:00:00 PM', '1/17/2024', '1:30:00 AM', 'False', 'False',
                '1/16/2024', '10:45:00 PM', '', '', '', 'False'),
    outlook_row('Holiday', '5/1/2024', '12:00:00 AM', '5/2/2024', '12:00:00 AM', 'True', 'False', '', '',
                'Personal', '', '', 'False'),
    outlook_row('Trip to Café', '7/1/2024', '12:00:00 AM', '7/4/2024', '12:00:00 AM', 'True', 'True', '6/30/2024',
                '6:00:00 PM', 'Travel, Fun', 'Bring the passport', 'Paris, France', 'False'),
    outlook_row('Call', '8/5/2024', '3:00:00 PM', '8/5/2024', '3:30:00 PM', 'False', 'True', '', '', '', '', '',
                'False'),
]
GERMAN_ROWS = [
    outlook_row('Café „Zentral“', '15.1.2024', '10:00:00', '15.1.2024', '11:30:00', 'Aus', 'Ein', '15.1.2024',
                '09:30:00', 'Arbeit;Wichtig', 'Preis 5 €\r\nzweite Zeile', 'Berlin, Mitte', 'Ein', 'Normal'),
    outlook_row('Nachtzug', '16.1.2024', '22:00:00', '17.1.2024', '06:15:00', 'Aus', 'Aus', '16.1.2024', '21:45:00',
                '', '', '', 'Aus', 'Normal'),
    outlook_row('Feiertag', '1.5.2024', '00:00:00', '2.5.2024', '00:00:00', 'Ein', 'Aus', '', '', 'Feiertage', '',
                '', 'Aus', 'Normal'),
    outlook_row('Urlaub für 5 €', '1.7.2024', '00:00:00', '4.7.2024', '00:00:00', 'Ein', 'Ein', '30.6.2024',
                '18:00:00', 'Reise, Privat', '', 'Wien', 'Ein', 'Normal'),
    outlook_row('Zahnarzt', '5.8.2024', '09:05:00', '5.8.2024', '09:45:00', 'Aus', 'Ein', '5.8.2024', '08:35:00', '',
                '„Kontrolle“', 'Straße 1, Köln', 'Aus', 'Normal'),
]

HOME_HEADER = ['Date', 'Start Time', 'End Time', 'Title', 'Location', 'Description']
HOME_ROWS = [
    ['2024-03-01', '22:00', '01:30', 'Late party', 'Bar, downtown', 'bring\nsnacks'],
    ['2024-03-02', '09:00', '10:15', 'Standup', 'Room 1', 'Daily'],
    ['2024-03-03', '', '', 'Day off', '', ''],
    ['2024-03-04', '14:00', '', 'Open end', 'Home', 'Notes'],
]

US_TIMES = ('%I:%M:%S %p', '%I:%M %p')
H24_TIMES = ('%H:%M:%S', '%H:%M')
LISTS = {
    'google': dict(codec='utf-8', delimiter=',', quoting=csv.QUOTE_MINIMAL, end='\r\n', lang='en_US.UTF-8',
                   date='%m/%d/%Y', times=US_TIMES, rows=[GOOGLE_HEADER] + GOOGLE_ROWS),
    'outlook-en': dict(codec='utf-8', delimiter=',', quoting=csv.QUOTE_ALL, end='\r\n', lang='en_US.UTF-8',
                       date='%m/%d/%Y', times=US_TIMES, rows=[OUTLOOK_HEADER] + OUTLOOK_ROWS),
    'outlook-de': dict(codec='cp1252', delimiter=';', quoting=csv.QUOTE_ALL, end='\r\n', lang='de_DE.UTF-8',
                       date='%d.%m.%Y', times=H24_TIMES, rows=[GERMAN_HEADER] + GERMAN_ROWS),
    'homemade': dict(codec='utf-8', delimiter=',', quoting=csv.QUOTE_MINIMAL, end='\n', lang='C.UTF-8',
                     date='%Y-%m-%d', times=H24_TIMES, rows=[HOME_HEADER] + HOME_ROWS),
    'homemade-crlf': dict(codec='utf-8', delimiter=',', quoting=csv.QUOTE_MINIMAL, end='\r\n', lang='C.UTF-8',
                          date='%Y-%m-%d', times=H24_TIMES, rows=[HOME_HEADER] + HOME_ROWS),
}
# The Google list with only the columns a UID is made from and a
# description: each event must keep its UID.
UID_LIST = 'google-four-columns'
UID_COLUMNS = ['Subject', 'Start Date', 'Start Time', 'Description']

# Checks that fail because of a fault in the program: (list, title,
# property) -> the fault.
KNOWN_FAULTS = {}

# What each column is, by its name compared without case, spaces or
# punctuation.
ROLES = {
    'subject': 'title', 'title': 'title', 'betreff': 'title',
    'startdate': 'start_date', 'date': 'start_date', 'beginntam': 'start_date',
    'starttime': 'start_time', 'beginntum': 'start_time',
    'enddate': 'end_date', 'endetam': 'end_date',
    'endtime': 'end_time', 'endetum': 'end_time',
    'alldayevent': 'all_day', 'ganztägigesereignis': 'all_day',
    'reminderonoff': 'reminder', 'erinnerungeinaus': 'reminder',
    'reminderdate': 'reminder_date', 'erinnerungam': 'reminder_date',
    'remindertime': 'reminder_time', 'erinnerungum': 'reminder_time',
    'categories': 'categories', 'kategorien': 'categories',
    'description': 'description', 'beschreibung': 'description',
    'location': 'location', 'ort': 'location',
    'private': 'private', 'privat': 'private',
}


def role(name):
    return ROLES.get(''.join(c for c in name.lower() if c.isalnum()))


# The lists' files.

def list_bytes(spec, rows):
    out = io.StringIO(newline='')
    csv.writer(out, delimiter=spec['delimiter'], quoting=spec['quoting'], lineterminator=spec['end']).writerows(rows)
    return out.getvalue().encode(spec['codec'])


def read_rows(data, spec):
    """The list read back with the csv module: its rows as the program
    should see them."""
    text = data.decode(spec['codec'])
    return list(csv.reader(io.StringIO(text, newline=''), delimiter=spec['delimiter']))


# What each row must give.

def parse_time(text, spec):
    for pattern in spec['times']:
        try:
            return datetime.datetime.strptime(text.strip(), pattern).time()
        except ValueError:
            pass
    raise ValueError('the test cannot read the time %r' % text)


def parse_date(text, spec):
    return datetime.datetime.strptime(text.strip(), spec['date']).date()


def read_back(text, profile):
    """A cell's text as icalendar gives it back. Both profiles write a line
    break (CR LF or LF in a cell) as \\n; the rfc5545 profile escapes the
    rest, the plain profile writes it as it is, so a reader unescapes it."""
    text = text.replace('\r\n', '\n')
    if profile == 'rfc5545':
        return text
    return re.sub(r'\\([\\;,nN])', lambda m: '\n' if m[1] in 'nN' else m[1], text.replace('\n', '\\n'))


def expected(row, header, spec, profile):
    """The event a row must give: its properties by name (VALARM a tuple of
    ACTION, DESCRIPTION and TRIGGER)."""
    cell = {role(name): value for name, value in zip(header, row) if role(name)}
    get = lambda key: cell.get(key, '').strip()  # noqa: E731
    true = lambda key: get(key).lower() in TRUE  # noqa: E731
    day = parse_date(get('start_date'), spec)
    all_day = true('all_day') or not get('start_time')
    end_day = parse_date(get('end_date'), spec) if get('end_date') else None
    end_time = parse_time(get('end_time'), spec) if get('end_time') else None
    if all_day:
        start = day
        last = end_day or day
        if end_day and end_time == datetime.time(0, 0) and end_day > day:
            last = end_day - datetime.timedelta(days=1)
        end = last + datetime.timedelta(days=1)
    else:
        start = datetime.datetime.combine(day, parse_time(get('start_time'), spec))
        if end_time is not None:
            end = datetime.datetime.combine(end_day or day, end_time)
            if end_day is None and end < start:
                end += datetime.timedelta(days=1)
        elif end_day is not None:
            end = datetime.datetime.combine(end_day, start.time())
        else:
            end = start + datetime.timedelta(hours=DEFAULT_HOURS)
    title = read_back(cell['title'], profile)
    event = {'SUMMARY': title, 'DTSTART': start, 'DTEND': end}
    if get('location'):
        event['LOCATION'] = read_back(cell['location'], profile)
    names = [n.strip() for n in re.split('[;,]', cell.get('categories', '')) if n.strip()]
    if names:
        event['CATEGORIES'] = names
    if true('private'):
        event['CLASS'] = 'PRIVATE'
    if cell.get('description', ''):
        event['DESCRIPTION'] = read_back(cell['description'], profile)
    if true('reminder'):
        minutes = DEFAULT_REMINDER
        if get('reminder_date') and get('reminder_time'):
            at = datetime.datetime.combine(parse_date(get('reminder_date'), spec),
                                           parse_time(get('reminder_time'), spec))
            begins = start
            if not isinstance(start, datetime.datetime):
                begins = datetime.datetime.combine(start, datetime.time())  # an all-day event's first midnight
            minutes = int((begins - at).total_seconds() // 60)
        event['VALARM'] = ('DISPLAY', title, -datetime.timedelta(minutes=minutes))
    return event


# What the program wrote, read with icalendar.

def value_of(prop):
    if hasattr(prop, 'dt'):
        return prop.dt
    if hasattr(prop, 'cats'):
        return [str(c) for c in prop.cats]
    return str(prop)


def found_events(calendar):
    """Each VEVENT's properties by name (a property given twice as a list of
    its values), its VALARMs as (ACTION, DESCRIPTION, TRIGGER), and its UID
    apart."""
    events = []
    for component in calendar.walk('VEVENT'):
        event = {}
        for name, prop in component.property_items(recursive=False):
            if name in ('BEGIN', 'END'):
                continue
            value = [value_of(p) for p in prop] if isinstance(prop, list) else value_of(prop)
            if name in event:
                event[name] = [event[name], value]
            else:
                event[name] = value
        alarms = [(str(a.get('ACTION')), str(a.get('DESCRIPTION')), a.get('TRIGGER').dt if a.get('TRIGGER') else None)
                  for a in component.walk('VALARM')]
        if alarms:
            event['VALARM'] = alarms[0] if len(alarms) == 1 else alarms
        events.append(event)
    return events


def shown(value):
    if isinstance(value, datetime.datetime):
        return value.isoformat(' ') + ' (date-time)'
    if isinstance(value, datetime.date):
        return value.isoformat() + ' (date)'
    return repr(value)


def same(a, b):
    return a == b and type(a) is type(b)


def compare(name, found, want, profile):
    """The differences between the events read and those the rows give, as
    (title, property, text)."""
    if len(found) != len(want):
        return [(None, None, '%d events, the list has %d rows of events' % (len(found), len(want)))]
    problems = []
    stamped = {'UID', 'DTSTAMP'} if profile == 'rfc5545' else set()
    for got, expect in zip(found, want):
        title = expect['SUMMARY']
        for key in sorted(set(got) | set(expect)):
            if key in stamped:
                continue
            if key not in got:
                problems.append((title, key, '%s missing, expected %s' % (key, shown(expect[key]))))
            elif key not in expect:
                problems.append((title, key, '%s %s written, expected none' % (key, shown(got[key]))))
            elif not same(got[key], expect[key]):
                problems.append((title, key, '%s is %s, expected %s' % (key, shown(got[key]), shown(expect[key]))))
        for key in stamped - set(got):
            problems.append((title, key, '%s missing' % key))
    return problems


# The runs.

def run(program, data, lang, profile):
    environment = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'LANG': lang, 'TZ': 'UTC'}
    if profile == 'rfc5545':
        environment['SOURCE_DATE_EPOCH'] = SOURCE_DATE_EPOCH
    return subprocess.run([program], input=data, env=environment, capture_output=True, timeout=60)


def khal_events(top, name, text):
    """khal printics on the calendar: (title, start, end) of each event."""
    import exports
    folder = os.path.join(top, 'khal-' + name)
    os.makedirs(folder)
    config = os.path.join(top, 'khal-%s.conf' % name)
    with open(config, 'w') as f:
        f.write(exports.KHAL_CONFIG % folder)
    path = os.path.join(top, name + '.ics')
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write(text)
    return [e[:3] for e in exports.read_khal(path, config, exports.khal_environment(top))]


def vdir_problems(vdir_program, document, events, top):
    """quintaro-vdir on the calendar: a file for each UID, holding its event
    and its VALARM (or none)."""
    import icalendar
    folder = os.path.join(top, 'vdir')
    result = subprocess.run([vdir_program, folder], input=document, capture_output=True, timeout=60)
    if result.returncode != 0:
        return ['quintaro-vdir exited %d: %s' % (result.returncode, result.stderr.decode(errors='replace'))]
    problems = []
    names = sorted(os.listdir(folder))
    if names != sorted(e['UID'] + '.ics' for e in events):
        problems.append('quintaro-vdir wrote %s, expected one file for each of %d UIDs' % (names, len(events)))
    for event in events:
        path = os.path.join(folder, event['UID'] + '.ics')
        if not os.path.exists(path):
            continue
        with open(path, 'rb') as f:
            held = found_events(icalendar.Calendar.from_ical(f.read()))
        if len(held) != 1 or held[0].get('VALARM') != event.get('VALARM') or held[0]['SUMMARY'] != event['SUMMARY']:
            problems.append('quintaro-vdir: %s holds %r, expected the event %r with the VALARM %r' % (
                os.path.basename(path), held, event['SUMMARY'], event.get('VALARM')))
    return problems


def caldav_problems(document, events, top):
    """Each event PUT by itself to Radicale, as clients do, then all found
    again by a calendar-query REPORT: the same UIDs, and each VALARM back."""
    import caldav_test
    import icalendar
    storage = os.path.join(top, 'radicale')
    os.makedirs(storage)
    server = caldav_test.radicale_server(storage)
    try:
        http = caldav_test.client(server)
        collection = '/%s/named/' % caldav_test.USER
        http.make_calendar(collection)
        pieces = caldav_test.split_document(document)
        if len(pieces) != len(events):
            return ['the calendar splits into %d objects, it has %d events' % (len(pieces), len(events))]
        for event, piece in zip(events, pieces):
            http.put(collection + event['UID'] + '.ics', piece)
        query = ('<?xml version="1.0" encoding="utf-8"?>'
                 '<C:calendar-query xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">'
                 '<D:prop><C:calendar-data/></D:prop><C:filter><C:comp-filter name="VCALENDAR">'
                 '<C:comp-filter name="VEVENT"/></C:comp-filter></C:filter></C:calendar-query>')
        answer = http.expect((207,), 'REPORT', collection, query,
                             {'Depth': '1', 'Content-Type': 'application/xml; charset=utf-8'})
        held = {}
        namespaces = {'D': 'DAV:', 'C': 'urn:ietf:params:xml:ns:caldav'}
        for response in ElementTree.fromstring(answer).findall('D:response', namespaces):
            data = response.findtext('D:propstat/D:prop/C:calendar-data', '', namespaces)
            for event in found_events(icalendar.Calendar.from_ical(data)):
                held[event['UID']] = (urllib.parse.unquote(response.findtext('D:href', '', namespaces)), event)
        problems = []
        if sorted(held) != sorted(e['UID'] for e in events):
            problems.append('Radicale holds the UIDs %s, %d were uploaded' % (sorted(held), len(events)))
        for event in events:
            href, back = held.get(event['UID'], (None, {}))
            if back.get('VALARM') != event.get('VALARM') or back.get('SUMMARY') != event['SUMMARY']:
                problems.append('Radicale gave back %r for %r (VALARM %r)' % (back, event['SUMMARY'],
                                                                             event.get('VALARM')))
        if not any('VALARM' in e for e in events):
            problems.append('the calendar uploaded has no VALARM')
        return problems
    except caldav_test.failure as e:
        return ['Radicale: %s' % e]
    finally:
        server.stop()


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ('plain', 'rfc5545'):
        sys.exit(__doc__)
    profile, program, vdir_program = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    missing = []
    try:
        import icalendar
    except ImportError:
        missing.append('python3-icalendar')
    if profile == 'rfc5545':
        if shutil.which('khal') is None:
            missing.append('khal')
        try:
            import radicale.server  # noqa: F401
        except ImportError:
            missing.append('python3-radicale')
    if missing:
        print('SKIPPED: not installed: %s (apt-get install %s)' % (', '.join(missing), ' '.join(missing)))
        sys.exit(SKIPPED)

    began = time.monotonic()
    failures, expected_failures, seen_faults = [], [], set()
    documents = {}
    with tempfile.TemporaryDirectory(prefix='quintaro-named-columns-') as top:
        for name, spec in LISTS.items():
            data = list_bytes(spec, spec['rows'])
            if read_rows(data, spec) != spec['rows']:
                failures.append('%s: the csv module does not read back the rows it wrote' % name)
                continue
            result = run(program, data, spec['lang'], profile)
            stderr = result.stderr.decode('utf-8', 'replace')
            problems = []
            if result.returncode != 0:
                problems.append((None, None, 'exit status %d' % result.returncode))
            # The plain profile keeps a Windows-1252 list's bytes.
            codec = spec['codec'] if profile == 'plain' else 'utf-8'
            text = result.stdout.decode(codec, 'replace')
            header, rows = spec['rows'][0], spec['rows'][1:]
            want = [expected(row, header, spec, profile) for row in rows]
            try:
                found = found_events(icalendar.Calendar.from_ical(text))
            except ValueError as e:
                found = None
                problems.append((None, None, 'icalendar cannot read the calendar: %s' % e))
            if found is not None:
                problems += compare(name, found, want, profile)
                documents[name] = (result.stdout, found)
            if found is not None and profile == 'rfc5545':
                try:
                    khal = khal_events(top, name, text)
                    wanted = [(e['SUMMARY'], e['DTSTART'], e['DTEND']) for e in want]
                    if khal != wanted:
                        problems.append((None, None, 'khal lists %s, expected %s' % (khal, wanted)))
                except RuntimeError as e:
                    problems.append((None, None, 'khal: %s' % e))
            for title, key, text_ in problems:
                fault = KNOWN_FAULTS.get((name, title, key))
                line = '%s (%s): %s%s' % (name, profile, '%r: ' % title if title else '', text_)
                if fault:
                    seen_faults.add((name, title, key))
                    expected_failures.append('%s [known fault: %s]' % (line, fault))
                else:
                    failures.append(line)
            if any(not KNOWN_FAULTS.get((name, t, k)) for t, k, _ in problems) and stderr.strip():
                failures.append('%s: the program\'s standard error:\n    %s' % (name, stderr.strip().replace(
                    '\n', '\n    ')))
            print('%s (%s): %d events, %d problems' % (name, profile, len(rows), len(problems)))
        for fault in set(KNOWN_FAULTS) - seen_faults:
            failures.append('XPASS %s %r %s: the known fault (%s) is gone; remove it from KNOWN_FAULTS' % (
                fault[0], fault[1], fault[2], KNOWN_FAULTS[fault]))

        if profile == 'rfc5545':
            # The same events from a list of fewer columns: the same UIDs.
            spec = LISTS['google']
            keep = [GOOGLE_HEADER.index(c) for c in UID_COLUMNS]
            data = list_bytes(spec, [[row[i] for i in keep] for row in spec['rows']])
            result = run(program, data, spec['lang'], profile)
            four = found_events(icalendar.Calendar.from_ical(result.stdout.decode('utf-8', 'replace')))
            uids = [(e['SUMMARY'], e['UID']) for e in four]
            full = [(e['SUMMARY'], e['UID']) for e in documents['google'][1]] if 'google' in documents else None
            if result.returncode != 0 or uids != full or len({u for _, u in uids}) != len(GOOGLE_ROWS):
                failures.append('%s: exit status %d, UIDs %s; the full list\'s %s' % (
                    UID_LIST, result.returncode, uids, full))
            print('%s (%s): %d UIDs compared' % (UID_LIST, profile, len(uids)))

            document, events = documents.get('outlook-en', (None, None))
            if document is None:
                failures.append('no Outlook calendar for quintaro-vdir and Radicale')
            else:
                vdir = vdir_problems(vdir_program, document, events, top)
                failures += vdir
                print('quintaro-vdir: %d files, %d with a VALARM, %d problems' % (
                    len(events), sum('VALARM' in e for e in events), len(vdir)))
                caldav = caldav_problems(document.decode('utf-8'), events, top)
                failures += caldav
                print('Radicale: %d events PUT and found again, %d problems' % (len(events), len(caldav)))

    for line in expected_failures:
        print('XFAIL ' + line)
    for line in failures:
        print('FAIL ' + line)
    print('named columns (%s): %s, %d known faults, in %.1f s' % (
        profile, '%d failed checks' % len(failures) if failures else 'all checks passed', len(expected_failures),
        time.monotonic() - began))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
