#!/usr/bin/python3
"""Real spreadsheet exports through the program, read back by two calendar
readers and checked cell by cell.

    exports.py PROFILE PROGRAM      PROFILE is plain or rfc5545

In a temporary folder the test writes spreadsheets (.ods files: LibreOffice
and gnumeric both open them) whose cells hold the events: titles with a
comma, a semicolon, double quotes, a backslash, spaces and text that is not
ASCII (é € „“ –), descriptions with a line break and with tabs, all-day
events (an empty time cell), times with and without seconds, in 24 and 12
hours, an empty row, a header row, and dates that are real date cells with
the number format of a locale (en-US, en-GB, de-DE, ISO, ja-JP), both
ambiguous (day and month both 12 or less) and not. LibreOffice (soffice
--convert-to csv) and gnumeric (ssconvert) export them with tab, comma and
semicolon separators, in UTF-8, UTF-16 and Windows-1252, quoting only where
needed or every text cell, as the export matrix EXPORTS says.

Each export goes through PROGRAM on standard input (with LANG the export's
locale, and for lists of slash dates also with the other order's locale),
must exit 0, and its calendar is read back with python3-icalendar and with
khal (khal printics): every event's SUMMARY, DTSTART, DTEND (3 hours later,
or the next day for an all-day event, given as dates) and DESCRIPTION must
be its cells' (a line break in a cell is a newline when read back), with no
event missing or extra. A failure prints, per export and run, each event
that differs and what the program wrote on standard error.

Before that, each export is read with Python's csv module and must hold
its sheet's cells, so that a failure after it is the program's.

Exits 77 (skipped) when soffice, ssconvert, khal or python3-icalendar is
missing, 1 when a check fails.
"""

import concurrent.futures
import csv
import datetime
import difflib
import io
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from xml.sax.saxutils import escape as xml_escape

SKIPPED = 77
EVENT_HOURS = 3
SOURCE_DATE_EPOCH = '1704110400'
HEADER = ('Title', 'Date', 'Time', 'Description')


class Event:
    def __init__(self, title, date, clock, description=''):
        self.title, self.date, self.clock, self.description = title, date, clock, description

    def texts(self, tool):
        """The title and description as the export holds them: LibreOffice
        drops a tab in a cell (text:tab) when it reads the sheet, gnumeric
        keeps it."""
        if tool == 'soffice':
            return self.title.replace('\t', ''), self.description.replace('\t', '')
        return self.title, self.description

    def plain_cells(self):
        """Whether the tab list the program has always read carries this
        event: no cell that an export quotes, no seconds."""
        text = self.title + self.description
        return '"' not in text and '\n' not in text and '\t' not in text and not (self.clock and self.clock[2])


EMPTY_ROW = None
D = datetime.date

# The events, in the order of their rows. The first row's date is not
# ambiguous (15 > 12), so it settles a slash date list's order; most others
# are.
EVENTS = [
    Event('Team meeting', D(2024, 1, 15), (19, 30, 0), 'Quarterly planning, room 4'),
    Event('Lunch, with Ana', D(2024, 3, 5), (12, 0, 0), 'Café Größe; €5'),
    Event('Budget; Q1 review', D(2024, 4, 3), (9, 5, 30), 'First line\nSecond line'),
    Event('Say "hello"', D(2024, 11, 12), (0, 15, 0), 'She said "hi",\nthen left'),
    Event('Backup C:\\data\\temp', D(2024, 6, 13), (23, 59, 0), 'Path D:\\x'),
    Event('Café „Zentral“ – €', D(2024, 12, 31), (22, 30, 0), 'Über – „alles“'),
    Event('Holiday', D(2024, 5, 1), None, 'Office closed'),
    EMPTY_ROW,
    Event('Dentist', D(2024, 8, 5), (9, 5, 0)),
    Event('Leap day', D(2024, 2, 29), (20, 0, 45), 'Agenda:\tintro\tbreak'),
    Event('Conference', D(2024, 10, 2), None),
    # Long enough that gnumeric's UTF-16 export writes its byte order mark
    # again inside it (every 2 KB or so).
    Event('Notes', D(2024, 7, 4), (14, 0, 0), ' '.join('Note %d: bring the slides.' % n for n in range(1, 61))),
    Event('Millennium', D(1999, 12, 31), (23, 0, 0), 'Two-digit year 99'),
]
# Only dates whose day and month are both 12 or less: the locale decides.
AMBIGUOUS_EVENTS = [
    Event('March fifth', D(2024, 3, 5), (10, 0, 0), 'or the third of May'),
    Event('April sixth', D(2024, 4, 6), None, 'all day'),
    Event('November second', D(2024, 11, 2), (18, 45, 0)),
    Event('January twelfth', D(2024, 1, 12), (7, 5, 0), 'or the first of December'),
]
SANITY_EVENTS = [e for e in EVENTS if e is not EMPTY_ROW and e.plain_cells()]

# The number formats of each locale's cells, as ODF data styles: a date as
# its parts (day, month, year, each 'long' with two or four digits or
# 'short'), times short (no seconds, used when the seconds are 0) and long,
# and what stands before AM or PM (en-US as CLDR writes it today: a narrow
# no-break space), if the locale uses them. ENV is the locale the program
# runs in; ORDER is the slash date order.
LOCALES = {
    'en-US': dict(date=[('month', 'short'), '/', ('day', 'short'), '/', ('year', 'long')],
                  time=('h:mm', 'h:mm:ss'), ampm='\u202f', env='en_US.UTF-8', order='month'),
    'en-US-yy': dict(date=[('month', 'long'), '/', ('day', 'long'), '/', ('year', 'short')],
                     time=('hh:mm', 'hh:mm:ss'), ampm=' ', env='en_US.UTF-8', order='month'),
    'en-GB': dict(date=[('day', 'long'), '/', ('month', 'long'), '/', ('year', 'long')],
                  time=('hh:mm', 'hh:mm:ss'), ampm=None, env='en_GB.UTF-8', order='day'),
    'de-DE': dict(date=[('day', 'long'), '.', ('month', 'long'), '.', ('year', 'long')],
                  time=('hh:mm', 'hh:mm:ss'), ampm=None, env='de_DE.UTF-8', order=None),
    'de-DE-yy': dict(date=[('day', 'short'), '.', ('month', 'short'), '.', ('year', 'short')],
                     time=('hh:mm', 'hh:mm:ss'), ampm=None, env='de_DE.UTF-8', order=None),
    'ISO': dict(date=[('year', 'long'), '-', ('month', 'long'), '-', ('day', 'long')],
                time=('hh:mm', 'hh:mm:ss'), ampm=None, env='C.UTF-8', order=None),
    'ja-JP': dict(date=[('year', 'long'), '/', ('month', 'long'), '/', ('day', 'long')],
                  time=('h:mm', 'h:mm:ss'), ampm=None, env='ja_JP.UTF-8', order=None),
}
OTHER_ORDER_ENV = {'month': 'en_GB.UTF-8', 'day': 'en_US.UTF-8'}

# The documents: a locale's format over a list of rows.
DOCUMENTS = {
    'sanity-de-DE': ('de-DE', SANITY_EVENTS),
    'ambiguous-en-US': ('en-US', AMBIGUOUS_EVENTS),
    'ambiguous-en-GB': ('en-GB', AMBIGUOUS_EVENTS),
}
DOCUMENTS.update({'full-' + name: (name, EVENTS) for name in LOCALES})

TAB, COMMA, SEMICOLON = '\t', ',', ';'
UTF8, UTF16, CP1252 = 'UTF-8', 'UTF-16', 'Windows-1252'
# LibreOffice's CSV filter's character set numbers; gnumeric's names.
SOFFICE_CHARSET = {UTF8: '76', UTF16: '65535', CP1252: '1'}
SSCONVERT_CHARSET = {UTF8: 'UTF-8', UTF16: 'UTF-16', CP1252: 'windows-1252'}
PYTHON_CODEC = {UTF8: 'utf-8', UTF16: 'utf-16', CP1252: 'cp1252'}

# The export matrix: name, program, document, separator, character set,
# quoting (soffice: 'needed' or 'all' text cells; ssconvert: its
# quoting-mode, 'auto' also quoting cells with spaces, 'always', 'never').
# The sanity sheet's tab lists have nothing quoted, and dd.mm.yyyy dates:
# in UTF-8 they are the list the program has always read; in Windows-1252
# and in gnumeric's UTF-16 (its byte order mark repeated inside) they try
# the character sets alone.
EXPORTS = [
    ('soffice-sanity-de-tab-utf8', 'soffice', 'sanity-de-DE', TAB, UTF8, 'needed'),
    ('soffice-sanity-de-tab-cp1252', 'soffice', 'sanity-de-DE', TAB, CP1252, 'needed'),
    ('soffice-de-tab-utf8', 'soffice', 'full-de-DE', TAB, UTF8, 'needed'),
    ('soffice-us-comma-utf8', 'soffice', 'full-en-US', COMMA, UTF8, 'needed'),
    ('soffice-usyy-comma-utf8-quoteall', 'soffice', 'full-en-US-yy', COMMA, UTF8, 'all'),
    ('soffice-gb-semicolon-cp1252', 'soffice', 'full-en-GB', SEMICOLON, CP1252, 'needed'),
    ('soffice-gb-tab-utf16', 'soffice', 'full-en-GB', TAB, UTF16, 'needed'),
    ('soffice-iso-comma-utf8', 'soffice', 'full-ISO', COMMA, UTF8, 'needed'),
    ('soffice-ja-comma-utf16-quoteall', 'soffice', 'full-ja-JP', COMMA, UTF16, 'all'),
    ('soffice-deyy-semicolon-utf8-quoteall', 'soffice', 'full-de-DE-yy', SEMICOLON, UTF8, 'all'),
    ('soffice-ambiguous-us-comma-utf8', 'soffice', 'ambiguous-en-US', COMMA, UTF8, 'needed'),
    ('soffice-ambiguous-gb-comma-utf8', 'soffice', 'ambiguous-en-GB', COMMA, UTF8, 'needed'),
    ('ssconvert-sanity-de-tab-utf8', 'ssconvert', 'sanity-de-DE', TAB, UTF8, 'never'),
    ('ssconvert-sanity-de-tab-utf16', 'ssconvert', 'sanity-de-DE', TAB, UTF16, 'never'),
    ('ssconvert-us-comma-utf8', 'ssconvert', 'full-en-US', COMMA, UTF8, 'auto'),
    ('ssconvert-gb-comma-utf16', 'ssconvert', 'full-en-GB', COMMA, UTF16, 'auto'),
    ('ssconvert-deyy-semicolon-cp1252', 'ssconvert', 'full-de-DE-yy', SEMICOLON, CP1252, 'auto'),
    ('ssconvert-iso-tab-utf8-always', 'ssconvert', 'full-ISO', TAB, UTF8, 'always'),
    ('ssconvert-usyy-semicolon-utf16-always', 'ssconvert', 'full-en-US-yy', SEMICOLON, UTF16, 'always'),
]


# The spreadsheets.

NAMESPACES = ' '.join('xmlns:%s="urn:oasis:names:tc:opendocument:xmlns:%s"' % pair for pair in (
    ('office', 'office:1.0'), ('style', 'style:1.0'), ('text', 'text:1.0'), ('table', 'table:1.0'),
    ('number', 'datastyle:1.0'), ('fo', 'xsl-fo-compatible:1.0')))
MANIFEST = '''<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
'''


def date_style(parts):
    xml = []
    for part in parts:
        if isinstance(part, str):
            xml.append('<number:text>%s</number:text>' % part)
        else:
            xml.append('<number:%s number:style="%s"/>' % part)
    return '<number:date-style style:name="date">%s</number:date-style>' % ''.join(xml)


def time_style(name, pattern, ampm):
    parts = pattern.split(':')
    xml = []
    for unit, part in zip(('hours', 'minutes', 'seconds'), parts):
        if xml:
            xml.append('<number:text>:</number:text>')
        xml.append('<number:%s number:style="%s"/>' % (unit, 'long' if len(part) == 2 else 'short'))
    if ampm:
        xml.append('<number:text>%s</number:text><number:am-pm/>' % ampm)
    return '<number:time-style style:name="%s">%s</number:time-style>' % (name, ''.join(xml))


def text_cell(text):
    """A text cell; a line break starts a paragraph, a tab is text:tab."""
    paragraphs = ''.join('<text:p>%s</text:p>' % xml_escape(p).replace('\t', '<text:tab/>')
                         for p in text.split('\n'))
    return '<table:table-cell office:value-type="string">%s</table:table-cell>' % paragraphs


def event_row(event):
    if event is EMPTY_ROW:
        return '<table:table-row><table:table-cell table:number-columns-repeated="4"/></table:table-row>'
    cells = [text_cell(event.title),
             '<table:table-cell table:style-name="cd" office:value-type="date" office:date-value="%s"/>'
             % event.date.isoformat()]
    if event.clock:
        h, m, s = event.clock
        cells.append('<table:table-cell table:style-name="%s" office:value-type="time" '
                     'office:time-value="PT%02dH%02dM%02dS"/>' % ('cts' if s else 'ct', h, m, s))
    else:
        cells.append('<table:table-cell/>')
    cells.append(text_cell(event.description) if event.description else '<table:table-cell/>')
    return '<table:table-row>%s</table:table-row>' % ''.join(cells)


def write_ods(path, locale, events):
    spec = LOCALES[locale]
    language, country = locale.split('-')[:2] if locale != 'ISO' else ('en', 'DK')
    header = '<table:table-row>%s</table:table-row>' % ''.join(text_cell(h) for h in HEADER)
    content = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               '<office:document-content %s office:version="1.2"><office:automatic-styles>%s%s%s'
               '<style:style style:name="cd" style:family="table-cell" style:data-style-name="date"/>'
               '<style:style style:name="ct" style:family="table-cell" style:data-style-name="time"/>'
               '<style:style style:name="cts" style:family="table-cell" style:data-style-name="seconds"/>'
               '</office:automatic-styles><office:body><office:spreadsheet><table:table table:name="Events">'
               '<table:table-column table:number-columns-repeated="4"/>%s%s'
               '</table:table></office:spreadsheet></office:body></office:document-content>\n') % (
        NAMESPACES, date_style(spec['date']), time_style('time', spec['time'][0], spec['ampm']),
        time_style('seconds', spec['time'][1], spec['ampm']), header, ''.join(event_row(e) for e in events))
    styles = ('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<office:document-styles %s office:version="1.2"><office:styles>'
              '<style:default-style style:family="table-cell"><style:text-properties fo:language="%s" '
              'fo:country="%s"/></style:default-style></office:styles></office:document-styles>\n') % (
        NAMESPACES, language, country)
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.spreadsheet')
        for name, text in (('META-INF/manifest.xml', MANIFEST), ('content.xml', content), ('styles.xml', styles)):
            z.writestr(name, text, compress_type=zipfile.ZIP_DEFLATED)


# The exports.

def soffice_options(separator, charset, quoting):
    """The CSV filter's options: separator, text delimiter ("), character
    set, first line, cell formats (none), language (default), quote all
    text cells, detect special numbers (import only), cells as shown."""
    return '%d,34,%s,1,,0,%s,true,true' % (ord(separator), SOFFICE_CHARSET[charset],
                                          'true' if quoting == 'all' else 'false')


def ssconvert_options(separator, charset, quoting):
    return 'separator="%s" quoting-mode=%s charset=%s format=preserve' % (separator, quoting,
                                                                           SSCONVERT_CHARSET[charset])


def make_exports(top):
    """Writes every export's spreadsheet and exports it; returns the export
    files by name, or raises with the tools' output."""
    os.makedirs(os.path.join(top, 'sheets'))
    os.makedirs(os.path.join(top, 'exports'))
    # The cells' number formats set the dates' text; the locale soffice runs
    # in sets the AM and PM words (de_DE: vorm., nachm.), so it is English.
    environment = dict(os.environ, HOME=top, LANG='C.UTF-8', TZ='UTC')
    for name in ('LC_ALL', 'LC_TIME', 'LC_NUMERIC', 'LANGUAGE'):
        environment.pop(name, None)
    by_soffice_options = {}
    for name, program, document, separator, charset, quoting in EXPORTS:
        sheet = os.path.join(top, 'sheets', name + '.ods')
        write_ods(sheet, *DOCUMENTS[document])
        if program == 'soffice':
            by_soffice_options.setdefault(soffice_options(separator, charset, quoting), []).append(sheet)
        else:
            run_tool(['ssconvert', '--export-type=Gnumeric_stf:stf_assistant',
                      '--export-options=' + ssconvert_options(separator, charset, quoting),
                      sheet, os.path.join(top, 'exports', name + '.csv')], environment)
    # One profile for every call; each call converts every sheet with its
    # options.
    profile = 'file://' + os.path.join(top, 'soffice-profile')
    for options, sheets in by_soffice_options.items():
        run_tool(['soffice', '-env:UserInstallation=' + profile, '--headless', '--norestore',
                  '--convert-to', 'csv:Text - txt - csv (StarCalc):' + options,
                  '--outdir', os.path.join(top, 'exports')] + sheets, environment)
    files = {}
    for export in EXPORTS:
        path = os.path.join(top, 'exports', export[0] + '.csv')
        if not os.path.exists(path):
            raise RuntimeError('%s made no %s' % (export[1], path))
        files[export[0]] = path
    return files


def run_tool(command, environment):
    result = subprocess.run(command, env=environment, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError('%s exited %d:\n%s%s' % (' '.join(command), result.returncode,
                                                   result.stdout.decode(errors='replace'),
                                                   result.stderr.decode(errors='replace')))


# The exports' own check: read with Python's csv module, each export must
# hold its sheet's cells, dates and times written in its locale's formats,
# so that a failure below is the program's.

def date_pattern(parts):
    pattern = ''
    for part in parts:
        if isinstance(part, str):
            pattern += re.escape(part)
        elif part[0] == 'year':
            pattern += r'(?P<year>\d{4})' if part[1] == 'long' else r'(?P<year>\d{2})'
        else:
            pattern += r'(?P<%s>\d{2})' % part[0] if part[1] == 'long' else r'(?P<%s>[1-9]\d?)' % part[0]
    return re.compile(pattern + r'\Z')


def cell_date(text, spec):
    m = date_pattern(spec['date']).match(text)
    if not m:
        return None
    year = int(m['year'])
    if len(m['year']) == 2:
        year += 2000 if year < 69 else 1900
    return datetime.date(year, int(m['month']), int(m['day']))


def cell_time(text, spec):
    before = re.escape(spec['ampm']) + '(?P<meridiem>AM|PM)' if spec['ampm'] else ''
    m = re.match(r'(?P<h>\d{1,2}):(?P<m>\d{2})(?::(?P<s>\d{2}))?' + before + r'\Z', text)
    if not m:
        return None
    hour = int(m['h'])
    if spec['ampm']:
        hour = hour % 12 + (12 if m['meridiem'] == 'PM' else 0)
    return hour, int(m['m']), int(m['s'] or 0)


def export_problems(path, export):
    name, tool, document, separator, charset, _ = export
    locale, events = DOCUMENTS[document]
    spec = LOCALES[locale]
    with open(path, 'rb') as f:
        text = f.read().decode(PYTHON_CODEC[charset]).replace('\ufeff', '')
    rows = list(csv.reader(io.StringIO(text, newline=''), delimiter=separator))
    if rows[:1] != [list(HEADER)]:
        return ['%s: the header row is %r' % (name, rows[:1])]
    problems = []
    want = [e for e in events if e is not EMPTY_ROW]
    if [r for r in rows[1:] if not any(r)] != [[''] * 4] * (len(events) - len(want)):
        problems.append('%s: not one empty row for each of the sheet\'s' % name)
    rows = [r for r in rows[1:] if any(r)]
    if len(rows) != len(want):
        return problems + ['%s: %d rows, the sheet has %d' % (name, len(rows), len(want))]
    for row, event in zip(rows, want):
        title, description = event.texts(tool)
        cells = [title, event.date, event.clock, description]
        read = [row[0], cell_date(row[1], spec), cell_time(row[2], spec) if row[2] else None, row[3]]
        if len(row) != 4 or read != cells:
            problems.append('%s: the row %r does not hold %r' % (name, row, cells))
    return problems


# What each event must read back as.

def unescape(text):
    """TEXT read back as RFC 5545 has it: \\\\ \\; \\, \\n and \\N are
    escapes, any other backslash stands for itself."""
    return re.sub(r'\\([\\;,nN])', lambda m: '\n' if m[1] in 'nN' else m[1], text)


def read_back(text, profile):
    """A cell's text as a reader gives it back. The rfc5545 profile escapes
    it, so it comes back as it was; the plain profile writes it as it is
    but for a line break, which it writes as \\n, so a reader unescapes
    what the cell holds."""
    if profile == 'rfc5545':
        return text
    return unescape(text.replace('\n', '\\n'))


def swapped(date):
    return datetime.date(date.year, date.day, date.month)


def expected(events, profile, swap, tool):
    """(title, start, end, description) of each event, start and end dates
    for an all-day event and date-times otherwise."""
    want = []
    for event in events:
        if event is EMPTY_ROW:
            continue
        date = swapped(event.date) if swap else event.date
        if event.clock:
            start = datetime.datetime(date.year, date.month, date.day, *event.clock)
            end = start + datetime.timedelta(hours=EVENT_HOURS)
        else:
            start, end = date, date + datetime.timedelta(days=1)
        title, description = event.texts(tool)
        want.append((read_back(title, profile), start, end, read_back(description, profile)))
    return want


# The readers: each gives (title, start, end, description) per event, in
# the document's order.

def read_icalendar(text):
    import icalendar
    calendar = icalendar.Calendar.from_ical(text)
    events = []
    for component in calendar.walk('VEVENT'):
        def value(name):
            v = component.get(name)
            return None if v is None else v.dt if hasattr(v, 'dt') else str(v)
        events.append((value('SUMMARY'), value('DTSTART'), value('DTEND'), value('DESCRIPTION') or ''))
    return events


# Each event after a record separator, its fields between unit separators.
KHAL_FORMAT = '\x1e' + '\x1f'.join('{%s}' % key for key in (
    'all-day', 'start-date-long', 'start-time', 'end-date-long', 'end-time', 'title', 'description'))
KHAL_CONFIG = '''[calendars]
[[exports]]
path = %s

[locale]
local_timezone = UTC
default_timezone = UTC
timeformat = %%H:%%M:%%S
dateformat = %%Y-%%m-%%d
longdateformat = %%Y-%%m-%%d
datetimeformat = %%Y-%%m-%%d %%H:%%M:%%S
longdatetimeformat = %%Y-%%m-%%d %%H:%%M:%%S
'''


def read_khal(path, config, environment):
    """khal printics: the events as khal lists them (an all-day event's end
    is the last day it includes, so one day less than DTEND)."""
    result = subprocess.run(['khal', '-c', config, 'printics', '--format', KHAL_FORMAT, path],
                            env=environment, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    out = result.stdout.decode('utf-8', 'replace')
    if result.returncode != 0:
        # Its traceback's last line says what went wrong.
        last = (result.stderr.decode(errors='replace').strip().splitlines() or [''])[-1]
        raise RuntimeError('khal printics exited %d: %s' % (result.returncode, last))
    events = []
    for record in out.split('\x1e')[1:]:
        fields = record.split('\x1f')
        if len(fields) != 7:
            raise RuntimeError('khal printics printed %r' % record)
        all_day, start_date, start_time, end_date, end_time, title, description = fields
        description = description.removesuffix('\n')
        start_day = datetime.date.fromisoformat(start_date)
        end_day = datetime.date.fromisoformat(end_date)
        if all_day == 'True':
            start, end = start_day, end_day + datetime.timedelta(days=1)
        else:
            start = datetime.datetime.combine(start_day, datetime.time.fromisoformat(start_time))
            end = datetime.datetime.combine(end_day, datetime.time.fromisoformat(end_time))
        events.append((title, start, end, description))
    if result.stderr.strip():
        raise RuntimeError('khal printics: %s' % result.stderr.decode(errors='replace').strip())
    return events


def shown(value):
    if isinstance(value, datetime.datetime):
        return value.strftime('%Y-%m-%d %H:%M:%S') + (' %s' % value.tzinfo if value.tzinfo else '')
    if isinstance(value, datetime.date):
        return value.isoformat() + ' (date)'
    return repr(value)


def compare(reader, found, want):
    """Each event's differences from its cells, the events paired by title
    where some are missing or extra."""
    names = ('SUMMARY', 'DTSTART', 'DTEND', 'DESCRIPTION')
    pairs, problems = [], []
    if len(found) == len(want):
        pairs = list(enumerate(zip(found, want), 1))
    elif not found:
        problems.append('  %s: no events, expected %d' % (reader, len(want)))
    else:
        problems.append('  %s: %d events, expected %d' % (reader, len(found), len(want)))
        matcher = difflib.SequenceMatcher(None, [f[0] for f in found], [w[0] for w in want], autojunk=False)
        for tag, i1, i2, j1, j2 in matcher.get_opcodes():
            if tag == 'equal' or (tag == 'replace' and i2 - i1 == j2 - j1):
                pairs += [(j + 1, (found[i], want[j])) for i, j in zip(range(i1, i2), range(j1, j2))]
                continue
            for j in range(j1, j2):
                problems.append('  %s: event %d (%r) missing' % (reader, j + 1, want[j][0]))
            for i in range(i1, i2):
                problems.append('  %s: an extra event: %s' % (reader, ', '.join(
                    '%s %s' % (name, shown(v)) for name, v in zip(names, found[i]))))
    for n, (got, expect) in pairs:
        for name, g, e in zip(names, got, expect):
            if g != e or type(g) is not type(e):
                problems.append('  %s: event %d (%r): %s is %s, expected %s' % (
                    reader, n, expect[0], name, shown(g), shown(e)))
    return problems


def read_and_compare(readers, want):
    """The problems each reader's events show; readers that saw the same
    events are reported together."""
    seen, problems = [], []
    for reader, read in readers:
        try:
            found = read()
        except Exception as e:  # noqa: BLE001 (any parser failure is a finding)
            message = str(e)
            problems.append('  %s: %s: %s' % (reader, type(e).__name__,
                                               message if len(message) < 300 else message[:300] + '...'))
            continue
        for entry in seen:
            if entry[1] == found:
                entry[0].append(reader)
                break
        else:
            seen.append(([reader], found))
    for names, found in seen:
        problems += compare(' and '.join(names), found, want)
    return problems


def run_once(top, profile, program, export, path, locale_env, swap, khal_config):
    """Converts one export in one locale and reads it back; returns the
    run's title and its problems."""
    name, tool, document, _, charset, _ = export
    environment = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'LANG': locale_env, 'TZ': 'UTC'}
    if profile == 'rfc5545':
        environment['SOURCE_DATE_EPOCH'] = SOURCE_DATE_EPOCH
    title = '%s (%s, LANG=%s)' % (name, profile, locale_env)
    with open(path, 'rb') as f:
        result = subprocess.run([program], stdin=f, env=environment, capture_output=True, timeout=60)
    problems = []
    stderr = result.stderr.decode('utf-8', 'replace')
    if result.returncode != 0:
        problems.append('  exit status %d' % result.returncode)
    # The plain profile copies Windows-1252 bytes as they are; the rfc5545
    # profile writes UTF-8.
    codec = 'cp1252' if profile == 'plain' and charset == CP1252 else 'utf-8'
    try:
        text = result.stdout.decode(codec)
    except UnicodeDecodeError as e:
        problems.append('  the calendar is not %s: %s' % (codec, e))
        text = result.stdout.decode(codec, 'replace')
    want = expected(DOCUMENTS[document][1], profile, swap, tool)
    utf8_copy = os.path.join(top, 'calendars', '%s-%s-%s.ics' % (name, profile, locale_env))
    with open(utf8_copy, 'w', encoding='utf-8') as f:
        # khal requires a UID, which the plain profile does not write: its
        # copy gets one after each BEGIN:VEVENT.
        if profile == 'plain':
            count = itertools.count(1)
            f.write(re.sub(r'^BEGIN:VEVENT$', lambda m: 'BEGIN:VEVENT\nUID:event-%d' % next(count), text,
                           flags=re.MULTILINE))
        else:
            f.write(text)
    problems += read_and_compare([('icalendar', lambda: read_icalendar(text)),
                                  ('khal', lambda: read_khal(utf8_copy, khal_config, khal_environment(top)))],
                                 want)
    if problems and stderr.strip():
        problems.append('  the program\'s standard error:\n' + ''.join('    ' + line + '\n'
                                                                     for line in stderr.splitlines()[:12]))
    return title, problems


def khal_environment(top):
    home = os.path.join(top, 'khal-home')
    return {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': home, 'TZ': 'UTC', 'LC_ALL': 'C.UTF-8',
            'XDG_CONFIG_HOME': os.path.join(home, '.config'), 'XDG_DATA_HOME': os.path.join(home, '.local'),
            'XDG_CACHE_HOME': os.path.join(home, '.cache')}


def first_lines(path, charset, count=6):
    with open(path, 'rb') as f:
        data = f.read()
    marks = [m.start() for m in re.finditer(b'\xff\xfe', data)] if charset == UTF16 else []
    text = data.decode(PYTHON_CODEC[charset], 'replace')
    lines = text.split('\n')
    note = ' (byte order marks at bytes %s)' % marks if marks else ''
    return '%d bytes%s:\n%s' % (len(data), note, ''.join('    %r\n' % line for line in lines[:count]))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ('plain', 'rfc5545'):
        sys.exit(__doc__)
    profile, program = sys.argv[1], os.path.abspath(sys.argv[2])
    missing = [tool for tool in ('soffice', 'ssconvert', 'khal') if shutil.which(tool) is None]
    try:
        import icalendar  # noqa: F401
    except ImportError:
        missing.append('python3-icalendar')
    if missing:
        print('SKIPPED: not installed: %s (apt-get install libreoffice-calc-nogui gnumeric khal python3-icalendar)'
              % ', '.join(missing))
        sys.exit(SKIPPED)
    began = time.monotonic()
    with tempfile.TemporaryDirectory(prefix='quintaro-exports-') as top:
        try:
            files = make_exports(top)
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
            print('FAIL: the exports could not be made: %s' % e)
            sys.exit(1)
        made = time.monotonic()
        os.makedirs(os.path.join(top, 'calendars'))
        os.makedirs(os.path.join(top, 'khal-calendar'))
        khal_config = os.path.join(top, 'khal.conf')
        with open(khal_config, 'w') as f:
            f.write(KHAL_CONFIG % os.path.join(top, 'khal-calendar'))
        broken = [p for export in EXPORTS for p in export_problems(files[export[0]], export)]
        if broken:
            print('FAIL: the exports do not hold the sheets\' cells:\n' + '\n'.join(broken))
            sys.exit(1)
        runs = []
        for export in EXPORTS:
            name, tool, document, separator, charset, quoting = export
            print('%s: %s, separator %r, %s, quoting %s, %s; %s' % (
                name, tool, separator, charset, quoting, document, first_lines(files[name], charset)), end='')
            order = LOCALES[DOCUMENTS[document][0]]['order']
            runs.append((export, LOCALES[DOCUMENTS[document][0]]['env'], False))
            if order:
                # A list of slash dates in the other order's locale: the
                # first unambiguous date settles the order, and where none
                # is, the locale does.
                runs.append((export, OTHER_ORDER_ENV[order], DOCUMENTS[document][1] is AMBIGUOUS_EVENTS))
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            results = list(pool.map(lambda r: run_once(top, profile, program, r[0], files[r[0][0]], r[1], r[2],
                                                       khal_config), runs))
    failed = [(title, problems) for title, problems in results if problems]
    for title, problems in failed:
        print('FAIL %s\n%s' % (title, '\n'.join(problems)))
    print('%d runs of %d exports: %d passed, %d failed (exports made in %.1f s, all in %.1f s)' % (
        len(results), len(EXPORTS), len(results) - len(failed), len(failed), made - began, time.monotonic() - began))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
