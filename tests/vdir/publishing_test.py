#!/usr/bin/python3
"""The README's publishing recipes, run as the README writes them, against a
real CalDAV server, Radicale, on 127.0.0.1.

    publishing_test.py README QUINTARO_RFC5545 QUINTARO_VDIR

Each block of the README marked <!-- recipe: NAME --> is run as it stands,
by bash with -e (or written where the README says, for a configuration);
the one change is the server's address, https://calendar.example.org,
which becomes the test server's. The commands find quintaro-rfc5545 and
quintaro-vdir on PATH, as links to the programs given. Everything a recipe
writes goes to a temporary folder, which is HOME and the XDG folders for
the recipes; vdirsyncer gets its configuration through VDIRSYNCER_CONFIG.

  import      the calendar for importing holds every event of the list.
  curl        MKCALENDAR, then one PUT per file of the vdir: the server holds
              every event; after an edit of one description and an insert
              of one line, uploading again leaves one event more, with the
              edited text. The time of each upload is printed (without
              --header 'Expect:' curl waits a second for each event for the
              100 Continue that Radicale never sends).
  vdirsyncer  discover and a first sync upload every event; after the same
              edit and insert, and the vdir written again (with another
              DTSTAMP), the second sync sends those two events only (two
              PUT requests on the server, two items in vdirsyncer's report),
              and the server holds one event more, with the edited text.
              After a line is taken out, the third sync (--prune) removes
              its event, and only that one, from the server.
  khal        khal lists every event of the vdir with its title, its day and
              its times, in the zone the recipes give (khal's zone too).

The recipes give quintaro-rfc5545 a time zone, ZONE; the events expected
are the list's, converted with it.

Each recipe has a server of its own, with its storage in the temporary
folder. Exits 77 (skipped) when Radicale, curl, vdirsyncer or khal is
missing, 1 when a check fails.
"""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zoneinfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'caldav'))
import caldav_test  # noqa: E402  (the Radicale server, its client and the calendar reader)

SKIPPED = 77
TIMEOUT = 120
README_SERVER = 'https://calendar.example.org'
ZONE = 'Europe/Berlin'
USER, PASSWORD = 'ana', 'secret'

# The list: commas, semicolons and text that is not ASCII, lines long enough
# to be folded, a leap day, and an event that ends on the next day.
LIST = [
    'Team meeting\t15.01.2024\t19:30\tQuarterly planning in room 4',
    'Dentist\t5.3.2024\t9:05',
    'Lunch, with Ana; Bob\t1.2.2024\t12:00\tCafé Größe, ça va? 日本語',
    'Long ' + 'title ' * 12 + 'end\t3.2.2024\t7:45\t' + 'Grüße ' * 20 + 'end',
    'Leap day\t29.02.2024\t20:00\tThe 29th of February',
    'Review\t10.04.2024\t14:15\tOld description',
    'New Year party\t31.12.2024\t22:30\tBring snacks; music, dancing',
]
INSERTED = 'Inserted event\t20.03.2024\t18:00\tNew in the second version'
EDITED = ('Review\t10.04.2024\t14:15\tOld description', 'Review\t10.04.2024\t14:15\tNew description, moved')
# The line the third version leaves out.
REMOVED = 'Dentist\t5.3.2024\t9:05'
# The DTSTAMP of each version's run.
STAMPS = ('1766218320', '1766304720', '1766391120')


class failure(Exception):
    pass


def second_version():
    lines = [EDITED[1] if line == EDITED[0] else line for line in LIST]
    lines.insert(2, INSERTED)
    return lines


def third_version():
    return [line for line in second_version() if line != REMOVED]


def recipes(readme):
    """The README's marked blocks, by name."""
    with open(readme, encoding='utf-8') as f:
        text = f.read()
    blocks = dict(re.findall(r'<!-- recipe: ([\w-]+) -->\n```\w*\n(.*?)```', text, re.DOTALL))
    wanted = ('import', 'curl-calendar', 'curl-upload', 'vdirsyncer-config', 'vdirsyncer-discover',
              'vdirsyncer-sync', 'khal-config', 'khal-list')
    missing = [name for name in wanted if name not in blocks]
    if missing:
        raise failure('the README has no recipe block %s' % ', '.join(missing))
    unzoned = [name for name in ('import', 'curl-upload', 'vdirsyncer-sync')
               if 'quintaro-rfc5545 -z %s ' % ZONE not in blocks[name]]
    if unzoned:
        raise failure('recipes that do not give quintaro-rfc5545 -z %s: %s' % (ZONE, ', '.join(unzoned)))
    return blocks


class workplace:
    """A temporary HOME with the programs on PATH and a server."""

    def __init__(self, top, name, programs, server):
        self.home = os.path.join(top, name)
        self.server = server
        self.port = server.port
        os.makedirs(os.path.join(self.home, '.config', 'vdirsyncer'))
        os.makedirs(os.path.join(self.home, '.config', 'khal'))
        os.makedirs(os.path.join(self.home, '.local', 'share'))
        os.makedirs(os.path.join(self.home, '.cache'))
        # The logins, as the README has the user keep them.
        self.write('.netrc', 'machine 127.0.0.1 login %s password %s\n' % (USER, PASSWORD), 0o600)
        self.write('.config/vdirsyncer/password', PASSWORD + '\n', 0o600)
        self.environment = {
            'PATH': programs + os.pathsep + os.environ.get('PATH', '/usr/bin:/bin'),
            'HOME': self.home,
            'XDG_CONFIG_HOME': os.path.join(self.home, '.config'),
            'XDG_DATA_HOME': os.path.join(self.home, '.local', 'share'),
            'XDG_CACHE_HOME': os.path.join(self.home, '.cache'),
            'VDIRSYNCER_CONFIG': os.path.join(self.home, '.config', 'vdirsyncer', 'config'),
            'LC_ALL': 'C.UTF-8',
            'TZ': ZONE,
        }

    def write(self, name, text, mode=0o644):
        path = os.path.join(self.home, name)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def local(self, block):
        return block.replace(README_SERVER, 'http://127.0.0.1:%d' % self.port)

    def write_list(self, lines):
        self.write('list.tsv', ''.join(line + '\n' for line in lines))

    def run(self, what, block, stamp=STAMPS[0]):
        """Runs a recipe block in HOME; returns its standard output and
        error, and the server's log lines meanwhile."""
        mark = self.server.log.mark()
        environment = dict(self.environment, SOURCE_DATE_EPOCH=stamp)
        try:
            result = subprocess.run(['bash', '-e', '-o', 'pipefail', '-c', self.local(block)], cwd=self.home,
                                    env=environment, capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise failure('%s: no end within %d s' % (what, TIMEOUT))
        out, err = result.stdout.decode('utf-8', 'replace'), result.stderr.decode('utf-8', 'replace')
        log = self.server.log.since(mark)
        if result.returncode != 0:
            raise failure('%s: exit %d\n%s%s%s' % (what, result.returncode, out, err, '\n'.join(log)))
        return out, err, log

    def convert(self, lines, stamp):
        """The calendar of lines, for the expected events."""
        data = ''.join(line + '\n' for line in lines).encode('utf-8')
        result = subprocess.run(['quintaro-rfc5545', '-z', ZONE], input=data, capture_output=True, timeout=TIMEOUT,
                                env=dict(self.environment, SOURCE_DATE_EPOCH=stamp))
        if result.returncode != 0:
            raise failure('quintaro-rfc5545 exited with %d: %r' % (result.returncode, result.stderr))
        return caldav_test.events_of(result.stdout.decode('utf-8'))


def calendar_path(block):
    """The server path of the calendar a recipe names."""
    m = re.search(re.escape(README_SERVER) + r'(/[^\s"]*/)', block)
    if not m:
        raise failure('no calendar address in the recipe:\n' + block)
    return m[1]


def requests_of(log, method):
    """The paths of the requests with that method in the server's log."""
    return [m[1] for line in log for m in [re.search(r"%s request for '([^']*)'" % method, line)] if m]


def check_import(place, blocks):
    place.write_list(LIST)
    place.run('import', blocks['import'])
    with open(os.path.join(place.home, 'list.ics'), encoding='utf-8', newline='') as f:
        events = caldav_test.events_of(f.read())
    return caldav_test.compare([('list.ics', e) for e in events], place.convert(LIST, STAMPS[0]), 'import')


def check_curl(place, blocks):
    collection = calendar_path(blocks['curl-upload'])
    client = caldav_test.client(place.server)
    place.run('curl: making the calendar', blocks['curl-calendar'])
    place.write_list(LIST)
    started = time.monotonic()
    _, _, log = place.run('curl: the first upload', blocks['curl-upload'])
    first_time = time.monotonic() - started
    problems = caldav_test.compare(client.stored_events(collection), place.convert(LIST, STAMPS[0]),
                                   'curl, first upload')
    if len(requests_of(log, 'PUT')) != len(LIST):
        problems.append('curl, first upload: %d PUT requests for %d events' % (len(requests_of(log, 'PUT')),
                                                                              len(LIST)))
    place.write_list(second_version())
    started = time.monotonic()
    place.run('curl: the second upload', blocks['curl-upload'], STAMPS[1])
    print('       curl: %d events uploaded in %.2f s, then %d in %.2f s' %
          (len(LIST), first_time, len(second_version()), time.monotonic() - started))
    problems += caldav_test.compare(client.stored_events(collection), place.convert(second_version(), STAMPS[1]),
                                    'curl, second upload')
    return problems


def sync_report(err, out):
    """The items vdirsyncer says it copied, as (how, UID)."""
    return re.findall(r'Copying \((\w+)\) item ([\w-]+) to', out + err)


def check_vdirsyncer(place, blocks):
    collection = calendar_path(blocks['vdirsyncer-config'])
    client = caldav_test.client(place.server)
    place.run('vdirsyncer: making the calendar', blocks['curl-calendar'])
    place.write('.config/vdirsyncer/config', place.local(blocks['vdirsyncer-config']))
    place.run('vdirsyncer discover', blocks['vdirsyncer-discover'])
    place.write_list(LIST)
    out, err, log = place.run('vdirsyncer: the first sync', blocks['vdirsyncer-sync'])
    first = place.convert(LIST, STAMPS[0])
    problems = caldav_test.compare(client.stored_events(collection), first, 'vdirsyncer, first sync')
    copied = sync_report(err, out)
    if sorted(uid for _, uid in copied) != sorted(e['UID'] for e in first) or len(requests_of(log, 'PUT')) != len(
            first):
        problems.append('vdirsyncer, first sync: it reported %s, the server had %d PUT requests, for %d events' %
                        (copied, len(requests_of(log, 'PUT')), len(first)))

    place.write_list(second_version())
    out, err, log = place.run('vdirsyncer: the second sync', blocks['vdirsyncer-sync'], STAMPS[1])
    second = place.convert(second_version(), STAMPS[1])
    old_uids = {e['UID'] for e in first}
    inserted = [e['UID'] for e in second if e['UID'] not in old_uids]
    edited = [e['UID'] for e in second if e['UID'] in old_uids and e not in first]
    if len(inserted) != 1 or len(edited) != 1:
        raise failure('the second version has %d new and %d edited events, not one each' % (len(inserted),
                                                                                        len(edited)))
    # The vdir was written again with another DTSTAMP: the two files that
    # changed have it, the others still hold the first.
    stamps = {}
    for name in os.listdir(os.path.join(place.home, 'calendars', 'events')):
        with open(os.path.join(place.home, 'calendars', 'events', name), encoding='utf-8') as f:
            stamps[name[:-len('.ics')]] = re.search(r'^DTSTAMP:(\S+)', f.read(), re.M)[1]
    if sorted(u for u, s in stamps.items() if s != stamps[inserted[0]]) != sorted(old_uids - set(edited)):
        problems.append('vdirsyncer, second sync: the DTSTAMPs of the vdir are %s' % stamps)
    sent = sorted(p.rsplit('/', 1)[-1] for p in requests_of(log, 'PUT'))
    if sent != sorted(u + '.ics' for u in inserted + edited) or requests_of(log, 'DELETE'):
        problems.append('vdirsyncer, second sync: the server had PUT requests for %s and DELETE requests for %s; '
                        'expected %s.ics (inserted) and %s.ics (edited) only' %
                        (sent, requests_of(log, 'DELETE'), inserted[0], edited[0]))
    copied = sync_report(err, out)
    if sorted(copied) != sorted([('updating', edited[0]), ('uploading', inserted[0])]):
        problems.append('vdirsyncer, second sync: it reported %s' % copied)
    problems += caldav_test.compare(client.stored_events(collection), second, 'vdirsyncer, second sync')

    place.write_list(third_version())
    out, err, log = place.run('vdirsyncer: the third sync', blocks['vdirsyncer-sync'], STAMPS[2])
    third = place.convert(third_version(), STAMPS[2])
    removed = [e['UID'] + '.ics' for e in second if e['UID'] not in {t['UID'] for t in third}]
    deleted = [p.rsplit('/', 1)[-1] for p in requests_of(log, 'DELETE')]
    if deleted != removed or requests_of(log, 'PUT'):
        problems.append('vdirsyncer, third sync: the server had DELETE requests for %s and PUT requests for %s; '
                        'expected a DELETE of %s only' % (deleted, requests_of(log, 'PUT'), removed))
    problems += caldav_test.compare(client.stored_events(collection), third, 'vdirsyncer, third sync')
    return problems


def check_khal(place, blocks):
    """Runs after the vdirsyncer recipe, on its vdir."""
    place.write('.config/khal/config', blocks['khal-config'])
    out, err, _ = place.run('khal list', blocks['khal-list'])
    if err.strip():
        return ['khal list: %s' % err.strip()]
    # Days as "Monday, 2024-01-15", events under them as "19:30-22:30 Title
    # :: description", or "22:30-> Title" and "->01:30 Title" across days.
    listed, day = set(), None
    for line in out.splitlines():
        m = re.match(r'^\w+, (\d{4}-\d\d-\d\d)$', line)
        if m:
            day = m[1]
            continue
        m = re.match(r'^(\d\d:\d\d)?(?:-|\u2192)(\d\d:\d\d)? (.*?)(?: :: .*)?$', line)
        if m and day:
            listed.add((day, m[1], m[2], m[3]))
    problems = []
    events = place.convert(third_version(), STAMPS[2])
    zone = zoneinfo.ZoneInfo(ZONE)
    for event in events:
        # The UTC start, as khal shows it in the zone.
        utc = datetime.datetime.strptime(event['DTSTART'], '%Y%m%dT%H%M%SZ').replace(tzinfo=datetime.timezone.utc)
        start = utc.astimezone(zone)
        day, time = start.strftime('%Y-%m-%d'), start.strftime('%H:%M')
        end = (utc + datetime.timedelta(hours=3)).astimezone(zone).strftime('%H:%M')
        title = event['SUMMARY']
        if (day, time, end, title) not in listed and (day, time, None, title) not in listed:
            problems.append('khal list: %r on %s from %s to %s not listed' % (title, day, time, end))
    if len(listed) < len(events):
        problems.append('khal list: %d lines for %d events' % (len(listed), len(events)))
    extra = {title for _, _, _, title in listed} - {e['SUMMARY'] for e in events}
    if extra:
        problems.append('khal list: events that are not in the list: %s' % sorted(extra))
    if problems:
        problems.append('khal list printed:\n' + out)
    return problems


def missing_tools():
    missing = []
    try:
        import radicale.server  # noqa: F401
    except ImportError:
        missing.append('Radicale (apt-get install python3-radicale)')
    for tool in ('curl', 'vdirsyncer', 'khal'):
        if shutil.which(tool) is None:
            missing.append('%s (apt-get install %s)' % (tool, tool))
    return missing


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    readme, quintaro, vdir = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    missing = missing_tools()
    if missing:
        print('SKIPPED: not installed: %s' % ', '.join(missing))
        sys.exit(SKIPPED)
    problems = []
    with tempfile.TemporaryDirectory(prefix='publishing_test.') as top:
        programs = os.path.join(top, 'bin')
        os.mkdir(programs)
        os.symlink(quintaro, os.path.join(programs, 'quintaro-rfc5545'))
        os.symlink(vdir, os.path.join(programs, 'quintaro-vdir'))
        try:
            blocks = recipes(readme)
        except failure as e:
            print('FAIL %s' % e)
            sys.exit(1)
        for name, checks in (('import', [check_import]), ('curl', [check_curl]),
                             ('vdirsyncer', [check_vdirsyncer, check_khal])):
            server = None
            found = []
            try:
                server = caldav_test.radicale_server(os.path.join(top, name + '-storage'))
                place = workplace(top, name, programs, server)
                for check in checks:
                    try:
                        found = check(place, blocks)
                    except failure as e:
                        found = [str(e)]
                    print('%s %s' % ('ok  ' if not found else 'FAIL', check.__name__[len('check_'):]))
                    for problem in found:
                        print('       ' + problem.rstrip().replace('\n', '\n       '))
                    problems += found
            except failure as e:
                print('FAIL %s: %s' % (name, e))
                problems.append(str(e))
            finally:
                if server is not None:
                    server.stop()
    print('publishing: %s' % ('failed' if problems else 'all recipes ran as written'))
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
