#!/usr/bin/python3
"""Uploads quintaro's calendar to a real CalDAV server, Radicale, on the
loopback interface, and checks that the server takes it and gives every event
back.

    caldav_test.py QUINTARO
    caldav_test.py --document FILE [--document-after FILE]

With QUINTARO, the program (built with the rfc5545 profile) converts a list
of a dozen varied events, and then the same list with one line inserted and
one description edited. With --document, the calendar documents are given
as they are; the second, if given, must be the first's list with one event
inserted and one description edited, as above.

  whole calendar  the document PUT to a collection's URL, which makes it the
                  collection's content; every event must be found again.
  one by one      each event PUT by itself, as a calendar client does, to
                  <collection>/<UID>.ics; each must be accepted and found.
  all-day events  each event whose start is a DATE is found by a
                  time-range query on the last hour of its last day, and not
                  by one on the hour before it or the hour after it: the
                  server takes it as whole days, its end as exclusive.
  upload again    the second document uploaded over the first, both ways:
                  an event whose line did not change keeps its UID, so the
                  collection holds exactly one event more, and the edited
                  event carries its new description.

Everywhere the server's events are compared with those uploaded, the start
and end are compared with their value type, so a DATE must come back a
DATE. With QUINTARO, the list's all-day events, ISO date and 12-hour time
must also be written as the lines ask (WRITTEN below).

Radicale runs in this process, bound to 127.0.0.1 on a port the system
picks, with its storage in a temporary folder, and is stopped at the end
whatever happens. Exits 77 (skipped) when Radicale is not installed, 1 when
a check fails, printing what the server answered and logged.
"""

import datetime
import http.client
import logging
import os
import posixpath
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree

SKIPPED = 77
# Every wait is bounded: the server's start, each request, its stop.
START_TIMEOUT = 30
REQUEST_TIMEOUT = 60
STOP_TIMEOUT = 30
USER = 'quintaro'

# The list the program converts: commas, semicolons and backslashes in
# text, text that is not ASCII, fields long enough to be folded, identical
# lines, a line without a description and one with an empty one, a control
# character and a carriage return inside fields, a leap day, an event
# that ends on the next day, all-day events (an empty time field, a blank
# one, no description after it), an ISO 8601 date and a 12-hour time.
EVENTS = [
    'Team meeting\t15.01.2024\t19:30\tQuarterly planning in room 4',
    'Dentist\t5.3.2024\t9:05',
    'Dentist\t5.3.2024\t9:05',
    'New Year party\t31.12.2024\t22:30\tBring snacks; music, dancing',
    'Lunch, with Ana; Bob\t1.2.2024\t12:00\tCafé Größe, ça va? 日本語 😀',
    'Backslashes \\ and \\n\t2.2.2024\t8:00\tC:\\path\\to\\file, and an escaped \\, comma',
    'Long ' + 'title ' * 30 + 'end\t3.2.2024\t7:45\t' + 'Grüße 😀 ' * 40 + 'end',
    'Leap day\t29.02.2024\t23:00\tEnds on the first of March',
    'Review\t10.04.2024\t14:15\tOld description',
    'Empty description\t11.04.2024\t10:00\t',
    'Quotes "and" <b>markup</b> & more\t12.04.2024\t10:00\t\'single\' and "double"',
    'Same title\t13.04.2024\t10:00\tfirst',
    'Same title\t13.04.2024\t11:00\tsecond\x01 with a control character\rand a carriage return',
    'Holiday\t1.5.2024\t\tOffice closed',
    'Holiday, no description\t2.5.2024\t',
    'Year end, all day\t31.12.2024\t  \tA blank time field',
    'Leap day, all day\t2024-02-29\t\tAn ISO 8601 date',
    'From a spreadsheet\t2024-06-03\t9:00\tAn ISO 8601 date',
    'Dinner\t16.01.2024\t7:30 PM\tA 12-hour time',
]
# How the program writes the start and end of some of those lines: value
# type and value.
WRITTEN = {
    'Holiday': ('DATE:20240501', 'DATE:20240502'),
    'Holiday, no description': ('DATE:20240502', 'DATE:20240503'),
    'Year end, all day': ('DATE:20241231', 'DATE:20250101'),
    'Leap day, all day': ('DATE:20240229', 'DATE:20240301'),
    'From a spreadsheet': ('DATE-TIME:20240603T090000', 'DATE-TIME:20240603T120000'),
    'Dinner': ('DATE-TIME:20240116T193000', 'DATE-TIME:20240116T223000'),
}
# The second version of the list: a line inserted after the identical lines
# (whose repeat's UID depends on its place) and before the rest, whose
# places all move; and one description edited.
INSERT_AT = 4
INSERTED = 'Inserted event\t20.03.2024\t18:00\tNew in the second version'
EDITED = ('Review\t10.04.2024\t14:15\tOld description',
          'Review\t10.04.2024\t14:15\tNew description, moved; see the notes')


class failure(Exception):
    pass


# The calendar documents: their lines, their events, and text unescaped.

def unescape(text):
    """TEXT read back: \\\\ \\; \\, \\n and \\N are RFC 5545's escapes."""
    return re.sub(r'\\([\\;,nN])', lambda m: '\n' if m[1] in 'nN' else m[1], text)


def content_lines(document):
    """The unfolded content lines of a document."""
    text = re.sub(r'\r?\n[ \t]', '', document)
    return [line for line in re.split(r'\r?\n', text) if line]


CONTENT_LINE = re.compile(r'([^;:]*)((?:;[^=;:]*=(?:"[^"]*"|[^";:,]*)(?:,(?:"[^"]*"|[^";:,]*))*)*):(.*)\Z', re.DOTALL)
PARAMETER = re.compile(r';([^=;:]*)=("[^"]*"|[^";:]*)')


def property_value(line):
    """The name, parameters (names in upper case) and value of a content
    line."""
    m = CONTENT_LINE.match(line)
    if not m:
        return line.upper(), {}, ''
    return m[1].upper(), {k.upper(): v for k, v in PARAMETER.findall(m[2])}, m[3]


# The keys under which events_of gives the value types of the start and
# the end, beside their values.
START_TYPE, END_TYPE = 'DTSTART;VALUE', 'DTEND;VALUE'


def events_of(document):
    """Each VEVENT's UID, SUMMARY, DTSTART, DTEND and DESCRIPTION, text
    unescaped, and the value types of DTSTART and DTEND (DATE or DATE-TIME);
    None for a property that is not there."""
    events, event = [], None
    for line in content_lines(document):
        name, parameters, value = property_value(line)
        if (name, value.upper()) == ('BEGIN', 'VEVENT'):
            event = {'UID': None, 'SUMMARY': None, 'DTSTART': None, 'DTEND': None, 'DESCRIPTION': None,
                     START_TYPE: None, END_TYPE: None}
        elif (name, value.upper()) == ('END', 'VEVENT'):
            events.append(event)
            event = None
        elif event is not None and name in ('DTSTART', 'DTEND'):
            event[name] = value
            event[name + ';VALUE'] = parameters.get('VALUE', 'DATE-TIME').upper()
        elif event is not None and name in event:
            event[name] = value if name == 'UID' else unescape(value)
    return events


def start_and_end(event):
    """An event's start and end as value type and value: DATE:20240501,
    DATE-TIME:20240115T193000."""
    return tuple('%s:%s' % (event[key + ';VALUE'], event[key]) for key in ('DTSTART', 'DTEND'))


def split_document(document):
    """One calendar object for each VEVENT: the header lines before the first
    event, the event's own lines, and the END line. Lines stay as they are,
    folded and with their line ends."""
    lines = document.splitlines(keepends=True)
    header, objects, current = [], [], None
    for line in lines:
        bare = line.rstrip('\r\n').upper()
        if bare == 'BEGIN:VEVENT':
            current = [line]
        elif current is not None:
            current.append(line)
            if bare == 'END:VEVENT':
                objects.append(current)
                current = None
        elif not objects and bare != 'END:VCALENDAR':
            header.append(line)
    end = 'END:VCALENDAR' + ('\r\n' if document.endswith('\r\n') else '\n')
    return [''.join(header + event + [end]) for event in objects]


def describe(event):
    return '%r at %s' % ((event['SUMMARY'] or '')[:40], event['DTSTART'])


# The server: Radicale in a thread of this process.

class log_capture(logging.Handler):
    def __init__(self):
        super().__init__(logging.INFO)
        self.lines = []
        self.guard = threading.Lock()

    def emit(self, record):
        with self.guard:
            self.lines.append('%s: %s' % (record.levelname, record.getMessage()))

    def since(self, mark):
        with self.guard:
            return self.lines[mark:]

    def mark(self):
        with self.guard:
            return len(self.lines)


class radicale_server:
    def __init__(self, storage):
        import radicale.config
        import radicale.server
        self.log = log_capture()
        logger = logging.getLogger('radicale')
        logger.setLevel(logging.INFO)
        logger.addHandler(self.log)
        logger.propagate = False
        configuration = radicale.config.load()
        configuration.update({
            'server': {'hosts': '127.0.0.1:0', 'max_connections': '4', 'timeout': str(REQUEST_TIMEOUT)},
            'auth': {'type': 'none'},
            # Without authentication every user owns every collection.
            'rights': {'type': 'owner_write'},
            'storage': {'filesystem_folder': storage, '_filesystem_fsync': 'False'},
            'web': {'type': 'none'},
        }, 'caldav_test', privileged=True)
        self.stop_socket, stop_socket_out = socket.socketpair()
        self.error = None

        def serve():
            try:
                radicale.server.serve(configuration, stop_socket_out)
            except BaseException as e:  # reported by wait_until_ready
                self.error = e

        self.thread = threading.Thread(target=serve, name='radicale', daemon=True)
        self.thread.start()
        self.port = self.wait_until_ready()

    def wait_until_ready(self):
        deadline = time.monotonic() + START_TIMEOUT
        port = None
        while time.monotonic() < deadline:
            if self.error is not None or not self.thread.is_alive():
                raise failure('Radicale did not start: %r\n%s' % (self.error, '\n'.join(self.log.since(0))))
            if port is None:
                for line in self.log.since(0):
                    m = re.search(r"Listening on '\[?127\.0\.0\.1\]?:(\d+)'", line)
                    if m:
                        port = int(m[1])
            if port is not None:
                try:
                    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=5)
                    connection.request('OPTIONS', '/')
                    if connection.getresponse().status < 500:
                        connection.close()
                        return port
                except OSError:
                    pass
            time.sleep(0.05)
        raise failure('Radicale did not answer within %d s\n%s' % (START_TIMEOUT, '\n'.join(self.log.since(0))))

    def stop(self):
        self.stop_socket.close()
        self.thread.join(STOP_TIMEOUT)
        if self.thread.is_alive():
            print('warning: Radicale did not stop within %d s' % STOP_TIMEOUT)


class client:
    def __init__(self, server):
        self.server = server

    def request(self, method, path, body=None, headers=None):
        """Sends one request; returns the status and the body as text."""
        mark = self.server.log.mark()
        all_headers = {'Authorization': 'Basic cXVpbnRhcm86eA=='}  # quintaro:x
        all_headers.update(headers or {})
        connection = http.client.HTTPConnection('127.0.0.1', self.server.port, timeout=REQUEST_TIMEOUT)
        try:
            connection.request(method, path, body=body.encode('utf-8') if body is not None else None,
                               headers=all_headers)
            response = connection.getresponse()
            status, reason, answer = response.status, response.reason, response.read().decode('utf-8', 'replace')
        except OSError as e:
            raise failure('%s %s: no answer: %s' % (method, path, e))
        finally:
            connection.close()
        self.last = (method, path, status, reason, answer, self.server.log.since(mark))
        return status, answer

    def answered(self):
        """What the server answered and logged for the last request."""
        method, path, status, reason, answer, log = self.last
        text = '%s %s: %d %s\n' % (method, path, status, reason)
        if answer.strip():
            text += '    answer: %s\n' % answer.strip()[:2000].replace('\n', '\n            ')
        for line in log:
            text += '    server: %s\n' % line[:2000]
        return text

    def expect(self, status, method, path, body=None, headers=None):
        got, answer = self.request(method, path, body, headers)
        if got not in status:
            raise failure('expected %s, got %d\n%s' % (' or '.join(map(str, status)), got, self.answered()))
        return answer

    def put(self, path, document):
        return self.expect((200, 201, 204), 'PUT', path, document, {'Content-Type': 'text/calendar; charset=utf-8'})

    def make_calendar(self, path):
        self.expect((201,), 'MKCALENDAR', path)

    def stored_events(self, collection, time_range=None):
        """Every event in the collection, or those that overlap TIME_RANGE
        (a start and an end in UTC), by a calendar-query REPORT: the item's
        name and the event's properties."""
        event_filter = '<C:comp-filter name="VEVENT"/>'
        if time_range is not None:
            event_filter = ('<C:comp-filter name="VEVENT"><C:time-range start="%s" end="%s"/></C:comp-filter>' %
                            tuple(t.strftime('%Y%m%dT%H%M%SZ') for t in time_range))
        query = ('<?xml version="1.0" encoding="utf-8"?>'
                 '<C:calendar-query xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">'
                 '<D:prop><D:getetag/><C:calendar-data/></D:prop>'
                 '<C:filter><C:comp-filter name="VCALENDAR">' + event_filter +
                 '</C:comp-filter></C:filter></C:calendar-query>')
        answer = self.expect((207,), 'REPORT', collection, query,
                             {'Depth': '1', 'Content-Type': 'application/xml; charset=utf-8'})
        found = []
        namespaces = {'D': 'DAV:', 'C': 'urn:ietf:params:xml:ns:caldav'}
        for response in ElementTree.fromstring(answer).findall('D:response', namespaces):
            href = response.findtext('D:href', '', namespaces)
            data = response.find('D:propstat/D:prop/C:calendar-data', namespaces)
            if data is None or not data.text:
                raise failure('no calendar data for %s\n%s' % (href, self.answered()))
            for event in events_of(data.text):
                found.append((urllib.parse.unquote(posixpath.basename(href.rstrip('/'))), event))
        return found


# The checks. Each returns a list of what is wrong, or raises failure when
# the server refuses a request.

def check_document(events, name):
    """A document fit to be uploaded: events with UIDs, all different."""
    problems = []
    missing = ['event %d (%s)' % (n, describe(e)) for n, e in enumerate(events, 1) if not e['UID']]
    if missing:
        problems.append('%s: %d of its %d events have no UID: %s' % (name, len(missing), len(events),
                                                                    ', '.join(missing[:3] + ['...'][:len(missing) > 3])))
    uids = [e['UID'] for e in events if e['UID']]
    problems += ['%s: UID %s written %d times' % (name, u, uids.count(u)) for u in sorted(set(uids))
                 if uids.count(u) > 1]
    return problems


def check_written(events):
    """The start and end of the lines in WRITTEN, as the program wrote
    them."""
    problems = []
    for title, (start, end) in WRITTEN.items():
        found = [start_and_end(e) for e in events if e['SUMMARY'] == title]
        if found != [(start, end)]:
            problems.append('the document: %r starts and ends at %r, expected %r' % (title, found, [(start, end)]))
    return problems


def item_name(event, n):
    """Where an event is PUT by itself: its UID's name, as clients do."""
    return '%s.ics' % (event['UID'] or 'event-without-uid-%d' % n)


def compare(found, events, what):
    """The events the server holds against those uploaded, by UID."""
    problems = []
    by_uid = {}
    for href, event in found:
        by_uid.setdefault(event['UID'], []).append(event)
    if len(found) != len(events):
        problems.append('%s: the server holds %d events, %d were uploaded' % (what, len(found), len(events)))
    for event in events:
        held = by_uid.get(event['UID'], [])
        if len(held) != 1:
            problems.append('%s: event %s with UID %s found %d times' % (what, describe(event), event['UID'],
                                                                        len(held)))
            continue
        for key in ('SUMMARY', 'DTSTART', START_TYPE, 'DTEND', END_TYPE, 'DESCRIPTION'):
            if held[0][key] != event[key]:
                problems.append('%s: event with UID %s: %s is %r, uploaded %r' % (what, event['UID'], key,
                                                                                  held[0][key], event[key]))
    return problems


def check_whole_calendar(server, document, collection):
    events = events_of(document)
    server.put(collection, document)
    return compare(server.stored_events(collection), events, 'whole calendar')


def check_one_by_one(server, document, collection):
    server.make_calendar(collection)
    events = events_of(document)
    objects = split_document(document)
    if len(objects) != len(events):
        raise failure('the document splits into %d objects but has %d events' % (len(objects), len(events)))
    for n, (event, piece) in enumerate(zip(events, objects), 1):
        server.put(collection + item_name(event, n), piece)
    found = server.stored_events(collection)
    problems = compare(found, events, 'one by one')
    problems += ['one by one: event with UID %s stored as %s' % (e['UID'], href) for href, e in found
                 if href != item_name(e, 0)]
    return problems


def all_day_events(document):
    """The events whose start is a DATE, each with its first day and the
    day after its last, at midnight UTC (the server takes a floating time
    as UTC); None for a day that is no date."""
    def day(text):
        try:
            return datetime.datetime.strptime(text or '', '%Y%m%d')
        except ValueError:
            return None

    return [(event, day(event['DTSTART']), day(event['DTEND'])) for event in events_of(document)
            if event[START_TYPE] == 'DATE']


def check_all_day(server, document, collection):
    """Each all-day event found by a time-range query on the last hour of
    its last day, and not by one on the hour before its first day or the
    hour after its last."""
    problems, hour = [], datetime.timedelta(hours=1)
    events = all_day_events(document)
    if not events:
        problems.append('all-day events: the document has none')
    for event, first, after in events:
        if first is None or after is None or after <= first:
            problems.append('all-day events: %s does not end on a later date (%s)' %
                            (describe(event), ':'.join(start_and_end(event)[1:])))
            continue
        for what, window, inside in (('the hour before it', (first - hour, first), False),
                                     ('the last hour of its last day', (after - hour, after), True),
                                     ('the hour after it', (after, after + hour), False)):
            found = {e['UID'] for _, e in server.stored_events(collection, window)}
            if (event['UID'] in found) != inside:
                problems.append('all-day events: %s %s by a time-range query on %s' %
                                (describe(event), 'not found' if inside else 'found', what))
    return problems


def edited_event(before, after):
    """The event of the second version whose title and start are those of
    an event of the first, but whose description is not."""
    old = {(e['SUMMARY'], e['DTSTART']): e for e in before}
    edited = [e for e in after if (e['SUMMARY'], e['DTSTART']) in old and
              old[(e['SUMMARY'], e['DTSTART'])]['DESCRIPTION'] != e['DESCRIPTION']]
    if len(edited) != 1:
        raise failure('the second document has %d edited descriptions, not one' % len(edited))
    return edited[0], old[(edited[0]['SUMMARY'], edited[0]['DTSTART'])]


def check_upload_again(server, before, after, whole, one_by_one):
    """Uploads the second version over the first, as a whole calendar and
    event by event: either way the collection must hold one event more."""
    old, new = events_of(before), events_of(after)
    edited, edited_before = edited_event(old, new)
    problems = []
    if edited['UID'] != edited_before['UID']:
        problems.append('upload again: editing the description of %s changed its UID from %s to %s' %
                        (describe(edited), edited_before['UID'], edited['UID']))
    for n, (event, piece) in enumerate(zip(new, split_document(after)), 1):
        server.put(one_by_one + item_name(event, n), piece)
    server.put(whole, after)
    old_uids = {e['UID'] for e in old}
    for collection, what in ((one_by_one, 'one by one'), (whole, 'whole calendar')):
        found = server.stored_events(collection)
        if len(found) != len(old) + 1:
            problems.append('upload again, %s: the server holds %d events; the first version had %d, the second '
                            'adds one' % (what, len(found), len(old)))
        kept = old_uids & {e['UID'] for _, e in found}
        if what == 'whole calendar' and len(kept) != len(old):
            problems.append('upload again, whole calendar: only %d of the first version\'s %d UIDs are still there'
                            % (len(kept), len(old)))
        held = [e for _, e in found if e['UID'] == edited['UID']]
        if len(held) != 1 or held[0]['DESCRIPTION'] != edited['DESCRIPTION']:
            problems.append('upload again, %s: the edited event %s is %r, expected the description %r' %
                            (what, describe(edited), held, edited['DESCRIPTION']))
    return problems


def convert(quintaro, lines):
    data = ''.join(line + '\n' for line in lines).encode('utf-8')
    environment = dict(os.environ, SOURCE_DATE_EPOCH='1766218320')
    run = subprocess.run([quintaro], input=data, capture_output=True, env=environment, timeout=REQUEST_TIMEOUT)
    if run.returncode != 0:
        raise failure('%s exited with %d: %s' % (quintaro, run.returncode, run.stderr.decode(errors='replace')))
    return run.stdout.decode('utf-8')


def second_version():
    lines = list(EVENTS)
    lines.insert(INSERT_AT, INSERTED)
    lines[lines.index(EDITED[0])] = EDITED[1]
    return lines


def read_document(path):
    with open(path, encoding='utf-8', newline='') as f:
        return f.read()


def main():
    args = sys.argv[1:]
    try:
        import radicale.server  # noqa: F401
    except ImportError as e:
        print('SKIPPED: Radicale is not installed (apt-get install python3-radicale): %s' % e)
        sys.exit(SKIPPED)
    before = after = None
    try:
        if args and args[0] == '--document':
            before = read_document(args[1])
            if len(args) >= 4 and args[2] == '--document-after':
                after = read_document(args[3])
        elif len(args) == 1:
            before, after = convert(args[0], EVENTS), convert(args[0], second_version())
        else:
            sys.exit(__doc__)
    except (failure, OSError, IndexError, subprocess.TimeoutExpired) as e:
        print('FAIL: %s' % e)
        sys.exit(1)

    # A signal to end the test ends it through the finally clause below.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit('caldav_test.py: terminated'))
    problems = check_document(events_of(before), 'the document')
    if after is not None:
        problems += check_document(events_of(after), 'the second document')
    if len(args) == 1:
        problems += check_written(events_of(before))
    for problem in problems:
        print('FAIL ' + problem)
    with tempfile.TemporaryDirectory(prefix='caldav_test.') as storage:
        server = None
        try:
            server = radicale_server(storage)
            http_client = client(server)
            whole, one_by_one = '/%s/whole/' % USER, '/%s/split/' % USER
            checks = [
                ('whole calendar', lambda: check_whole_calendar(http_client, before, whole)),
                ('one by one', lambda: check_one_by_one(http_client, before, one_by_one)),
                ('all-day events (%d)' % len(all_day_events(before)),
                 lambda: check_all_day(http_client, before, whole)),
            ]
            if after is not None:
                checks.append(('upload again',
                               lambda: check_upload_again(http_client, before, after, whole, one_by_one)))
            for name, run in checks:
                try:
                    found = run()
                except failure as e:
                    found = ['%s: %s' % (name, e)]
                print('%s %s' % ('ok  ' if not found else 'FAIL', name))
                for problem in found:
                    print('       ' + problem.rstrip().replace('\n', '\n       '))
                problems += found
        except failure as e:
            problems.append(str(e))
            print('FAIL: %s' % e)
        finally:
            if server is not None:
                server.stop()
    print('caldav: %d events, %s' % (len(events_of(before)), 'failed' if problems else 'all checks passed'))
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
