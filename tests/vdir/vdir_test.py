#!/usr/bin/python3
"""quintaro-vdir, the built program, on good and bad calendars.

    vdir_test.py QUINTARO_VDIR MANUAL EXAMPLE_ICS [QUINTARO_RFC5545]

EXAMPLE_ICS is the rfc5545 profile's calendar of the shipped example; with
QUINTARO_RFC5545, the rfc5545 program, a longer list it converts is written
too (folded lines, identical lines).

  written      each event as UID.ics: the header, the event with the
               components nested in it (alarms) and the footer, byte for byte
               as split here; modes as the umask leaves them; nothing
               printed, no temporary file left. Input on a non-blocking pipe
               that comes late is waited for.
  refused      a table of calendars that are not what quintaro-rfc5545
               writes (among them bytes that are no text, lines without a
               colon, a header over its limit): each exits 1 with its
               message, which the manual lists, and leaves the folder as it
               was (a folder that did not exist is not made).
  replaced     an edited event's file is replaced (a new inode), the others
               left as they are (same inode and time of modification) when
               only their DTSTAMP changed or nothing did; a symbolic link
               named like a file is replaced, not followed.
  failures     a folder that cannot be written, a file too large for the
               file size limit, a directory in a file's place, a file that
               cannot be flushed to the disk: exit 1, the folder as it was,
               no temporary file left; a folder that cannot be flushed
               after the renames: exit 1.
  temporaries  the temporary files of runs that were killed, written an
               hour ago or more, are removed by the next run that writes;
               younger ones, those of live processes and other names kept;
               one that cannot be removed fails the run.
  prune        --prune removes the UUID.ics files of events no longer in the
               calendar, and nothing else; without it they stay. A file that
               another --prune run removes first is no failure (the race made
               with strace's delayed unlinkat, where strace can trace).
  usage        wrong arguments.
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'caldav'))
import caldav_test  # noqa: E402  (the calendar's independent splitter and the list it converts)

TIMEOUT = 60
INPUT_LIMIT = 256 * 1024 * 1024
HEADER_LIMIT = 4096
NESTING_LIMIT = 8
TEMPORARY_AGE = 60 * 60
HEADER = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//quintaro.example//Quintaro 1.0//EN', 'CALSCALE:GREGORIAN']
UIDS = ['0c1d2e3f-4a5b-8c6d-9e7f-a0b1c2d3e4f5', '6a7b8c9d-0e1f-8a2b-8c3d-4e5f6a7b8c9d',
        'ffe0d1c2-b3a4-8958-a76b-5c4d3e2f1a0b']


def event(uid, summary='Meeting', description='Room 4', stamp='20240101T120000Z', extra=()):
    lines = ['BEGIN:VEVENT', 'SUMMARY:' + summary, 'DTSTART:20240115T193000', 'DTEND:20240115T223000']
    if description is not None:
        lines.append('DESCRIPTION:' + description)
    lines += list(extra)
    if uid is not None:
        lines.append('UID:' + uid)
    return lines + ['DTSTAMP:' + stamp, 'END:VEVENT']


def calendar(*events, header=HEADER, footer=('END:VCALENDAR',)):
    lines = list(header)
    for e in events:
        lines += e
    return ''.join(line + '\r\n' for line in lines + list(footer)).encode('utf-8')


def header_of_size(size):
    """HEADER and X-WR-CALDESC lines, as long as a line may be, making a
    header of size octets with its line ends."""
    lines = list(HEADER)
    while True:
        left = size - sum(len(line) + 2 for line in lines)
        if left <= 77:
            break
        lines.append('X-WR-CALDESC:' + 'd' * (75 - 13) if left - 77 >= 20 else 'X-WR-CALDESC:' + 'd' * 20)
    lines.append('X-WR-CALNAME:' + 'n' * (left - 2 - 13))
    assert sum(len(line) + 2 for line in lines) == size
    return lines


def past_limit(header):
    """The number of the header's line that takes it past HEADER_LIMIT."""
    size = 0
    for number, line in enumerate(header, 1):
        size += len(line.encode()) + 2
        if size > HEADER_LIMIT:
            return number
    return None


def with_bytes(raw):
    """A calendar whose SUMMARY line (line 6) holds raw, bytes as they are."""
    return calendar(event(UIDS[0], 'A@B')).replace(b'@', raw)


def alarm(*lines):
    return ['BEGIN:VALARM', 'ACTION:DISPLAY', 'TRIGGER:-PT15M'] + list(lines) + ['END:VALARM']


def three(stamp='20240101T120000Z', description='Room 4'):
    return calendar(event(UIDS[0], 'First', stamp=stamp), event(UIDS[1], 'Second', description, stamp=stamp),
                    event(UIDS[2], 'Third', stamp=stamp))


def run(program, args, data, preexec=None, env=None):
    return subprocess.run([program] + args, input=data, capture_output=True, timeout=TIMEOUT, preexec_fn=preexec,
                          env=env)


# LeakSanitizer cannot run under ptrace: the sanitizers' builds run under
# strace without it.
UNDER_STRACE = dict(os.environ, ASAN_OPTIONS=os.environ.get('ASAN_OPTIONS', '') + ':detect_leaks=0')


def folder_state(path):
    """Every entry of the folder: its kind, bytes or link, inode and time of
    modification; None if the folder does not exist."""
    if not os.path.lexists(path):
        return None
    state = {}
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        st = os.lstat(full)
        if os.path.islink(full):
            content = 'link to ' + os.readlink(full)
        elif os.path.isdir(full):
            content = 'folder'
        else:
            with open(full, 'rb') as f:
                content = f.read()
        state[name] = (content, st.st_ino, st.st_mtime_ns, st.st_mode)
    return state


def expected_files(data):
    """The files a calendar gives, split by caldav_test's splitter."""
    text = data.decode('utf-8')
    return {e['UID'] + '.ics': piece.encode('utf-8')
            for e, piece in zip(caldav_test.events_of(text), caldav_test.split_document(text))}


class checks:
    def __init__(self, program, manual):
        self.program = program
        self.problems = []
        self.manual = manual_text(manual)
        self.messages = 0

    def fail(self, what):
        self.problems.append(what)
        print('FAIL ' + what)

    def expect_success(self, what, result):
        if result.returncode != 0 or result.stdout or result.stderr:
            self.fail('%s: exit %d, out %r, err %r' % (what, result.returncode, result.stdout, result.stderr))
            return False
        return True

    def expect_refusal(self, what, result, message):
        """Exit 1, the message alone on standard error, and the message in
        the manual."""
        wanted = b'quintaro-vdir: ' + message.encode() + b'\n'
        if result.returncode != 1 or result.stdout or result.stderr != wanted:
            self.fail('%s: expected exit 1 and %r, got exit %d, out %r, err %r' %
                      (what, wanted, result.returncode, result.stdout, result.stderr))
        self.in_manual(what, message)

    def in_manual(self, what, message):
        if self.manual is None:
            return
        self.messages += 1
        generic = as_in_manual(message)
        if generic not in self.manual:
            self.fail('%s: the message %r is not in the manual as %r' % (what, message, generic))

    def expect_files(self, what, path, files, leftover=()):
        state = folder_state(path) or {}
        got = {name: value[0] for name, value in state.items() if name not in leftover}
        if got != files:
            missing = sorted(set(files) - set(got))
            extra = sorted(set(got) - set(files))
            wrong = sorted(n for n in set(files) & set(got) if files[n] != got[n])
            self.fail('%s: files missing %s, extra %s, different %s' % (what, missing, extra, wrong))


def manual_text(page):
    """The manual as one line of plain text, as mandoc or man renders it;
    None when neither is installed."""
    for command, env in ((['mandoc', '-T', 'utf8', '-O', 'width=1000', page], {}),
                         (['man', '-l', page], {'MANWIDTH': '1000'})):
        if shutil.which(command[0]):
            rendered = subprocess.run(command, capture_output=True, env=dict(os.environ, **env), timeout=TIMEOUT)
            plain = subprocess.run(['col', '-b'], input=rendered.stdout, capture_output=True, timeout=TIMEOUT)
            text = plain.stdout.decode('utf-8', 'replace')
            for fancy, ascii_form in (('\u2010', '-'), ('\u2011', '-'), ('\u2212', '-'), ('\u2018', "'"),
                                      ('\u2019', "'")):
                text = text.replace(fancy, ascii_form)
            text = re.sub(r'([A-Za-z])-\n\s*', r'\1-', text)
            return re.sub(r'\s+', ' ', text)
    print('note: neither mandoc nor man is installed; the messages are not looked for in the manual')
    return None


def as_in_manual(message):
    """A message as the manual writes it, with its names for what changes."""
    message = re.sub(r'^cannot (write|replace|remove) .*/[^/]*\.ics: .*$', r'cannot \1 dir/UID.ics: reason', message)
    message = re.sub(r'^cannot remove .*/\.[^/]*\.tmp: .*$', 'cannot remove dir/.UID.ics.PID.N.tmp: reason', message)
    message = re.sub(r': END:\S+ expected$', ': END:COMPONENT expected', message)
    message = re.sub(r'^cannot (make the folder|open the folder|write the folder|read) .*: .*$', r'cannot \1 dir: reason', message)
    message = re.sub(r'^read error: .*$', 'read error: reason', message)
    message = re.sub(r'a folded (BEGIN|END|UID|DTSTAMP) line', 'a folded NAME line', message)
    message = re.sub(r'line \d+', 'line N', message, count=1)
    return re.sub(r'line \d+', 'line M', message)


def check_written(c, top, example, quintaro):
    folded = event(UIDS[0], 'x' * 67, 'Long ' + 'y' * 58,
                   extra=[' ' + 'z' * 74, '\tand a tab', 'X-FOLDED-BEFORE', ' -ITS-COLON:a\tb \u0085 \u00e9 \U0001f600'])
    lower = ['begin:vevent', 'summary:Lower case', 'uid:' + UIDS[1], 'end:vevent']
    # An alarm may have a UID of its own (RFC 9074), of any form, and
    # components inside it; they are the event's, and kept with it.
    alarmed = event(UIDS[0], extra=alarm('UID:alarm-1@example.org', 'DESCRIPTION:Soon') +
                    ['begin:valarm', 'action:audio', 'trigger:-PT5M', 'BEGIN:VLOCATION', 'NAME:Home',
                     'END:VLOCATION', 'end:VALARM'])
    deepest = event(UIDS[1], extra=['BEGIN:X-A'] * NESTING_LIMIT + ['END:X-A'] * NESTING_LIMIT)
    longest_header = header_of_size(HEADER_LIMIT)
    inputs = [('the example', example, None), ('a calendar without events', calendar(), {}),
              # The splitter reads only upper-case names, as
              # quintaro-rfc5545 writes them.
              ('lines of 75 octets, folded lines, text that is not ASCII, property names in lower case',
               calendar(folded, lower), {UIDS[0] + '.ics': calendar(folded), UIDS[1] + '.ics': calendar(lower)}),
              ('events with alarms, components nested %d deep' % NESTING_LIMIT,
               calendar(alarmed, deepest, event(UIDS[2], extra=alarm())),
               {UIDS[0] + '.ics': calendar(alarmed), UIDS[1] + '.ics': calendar(deepest),
                UIDS[2] + '.ics': calendar(event(UIDS[2], extra=alarm()))}),
              ('a header of %d octets' % HEADER_LIMIT, calendar(event(UIDS[0]), header=longest_header),
               {UIDS[0] + '.ics': calendar(event(UIDS[0]), header=longest_header)})]
    if quintaro:
        lines = ''.join(line + '\n' for line in caldav_test.EVENTS).encode('utf-8')
        converted = subprocess.run([quintaro], input=lines, capture_output=True, timeout=TIMEOUT)
        if converted.returncode != 0:
            c.fail('%s exited with %d: %r' % (quintaro, converted.returncode, converted.stderr))
        inputs.append(('a list of %d lines converted by quintaro-rfc5545' % len(caldav_test.EVENTS),
                       converted.stdout, None))
    for n, (what, data, files) in enumerate(inputs):
        path = os.path.join(top, 'written-%d' % n, 'events')
        os.mkdir(os.path.dirname(path))
        if files is None:
            files = expected_files(data)
            if len(files) != data.count(b'BEGIN:VEVENT'):
                c.fail('written, %s: the events\' UIDs are not all different' % what)
        if c.expect_success('written, ' + what, run(c.program, [path], data, lambda: os.umask(0o027))):
            c.expect_files('written, ' + what, path, files)
            modes = {v[3] & 0o777 for v in folder_state(path).values()}
            if modes - {0o640} or os.stat(path).st_mode & 0o777 != 0o750:
                c.fail('written, %s: with umask 027 the folder has mode %o and the files %s' %
                       (what, os.stat(path).st_mode & 0o777, sorted(oct(m) for m in modes)))
    check_non_blocking(c, top)


def check_non_blocking(c, top):
    """Input on a non-blocking pipe that comes only after the program has
    started reading."""
    path = os.path.join(top, 'non-blocking')
    reader, writer = os.pipe()
    os.set_blocking(reader, False)
    process = subprocess.Popen([c.program, path], stdin=reader, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(reader)
    time.sleep(0.3)
    data = three()
    try:
        os.write(writer, data[:100])
        time.sleep(0.1)
        os.write(writer, data[100:])
    except BrokenPipeError:
        pass  # the program has failed, which is shown below
    os.close(writer)
    out, err = process.communicate(timeout=TIMEOUT)
    result = subprocess.CompletedProcess([], process.returncode, out, err)
    if c.expect_success('written, input on a non-blocking pipe', result):
        c.expect_files('written, input on a non-blocking pipe', path, expected_files(data))


def refusals():
    """(what, input, message) for calendars that are not quintaro-rfc5545's."""
    good = event(UIDS[0])
    folded_header = HEADER + ['X-WR-CALDESC:' + 'd' * 62] + [' ' + 'd' * 74] * 60
    long_uid_line = 'UID:' + UIDS[1][:-1]
    cases = [
        ('an empty input', b'', 'no calendar on standard input'),
        ('a UID with a slash', calendar(event('../../../etc/passwd')), None),
        ('a UID that is ..', calendar(event('..')), None),
        ('a UID in upper case', calendar(event(UIDS[0].upper())), None),
        ('a UID one digit short', calendar(event(UIDS[0][:-1])), None),
        ('a UID with a parameter', calendar(event(None, extra=['UID;X-A=b:' + UIDS[0]])), None),
        ('no END:VCALENDAR', calendar(good, footer=()), 'END:VCALENDAR missing'),
        ('no END:VEVENT', calendar(good[:-1], footer=()), 'END:VEVENT missing for the event at line 5'),
        ('no END:VEVENT before END:VCALENDAR', calendar(good[:-1]), 'line 12: END:VEVENT expected'),
        ('an event without UID', calendar(good, event(None)), 'line 13: an event without UID'),
        # A reader that unfolds lines would see another UID.
        ('a folded UID line', calendar(event(None, extra=['UID:' + UIDS[1], ' 0'])), 'line 11: a folded UID line'),
        ('a UID folded within the UUID', calendar(event(None, extra=[long_uid_line, ' ' + UIDS[1][-1]])), None),
        ('a folded BEGIN:VEVENT line', calendar(['BEGIN:VEV', ' ENT'] + good[1:]),
         'line 5: BEGIN:VEVENT or END:VCALENDAR expected'),
        ('a folded END:VEVENT line', calendar(good[:-1] + ['END:VEV', ' ENT']), 'line 12: END:VEVENT expected'),
        ('a folded DTSTAMP line', calendar(good[:-1] + [' 0'] + good[-1:]), 'line 12: a folded DTSTAMP line'),
        ('two UIDs in one event', calendar(event(UIDS[0], extra=['UID:' + UIDS[1]])),
         'line 11: a second UID in one event'),
        ('the same UID twice', calendar(good, event(UIDS[1]), event(UIDS[0], 'Again')),
         'line 21: the same UID as the event at line 5'),
        ('lines ending in LF alone', three().replace(b'\r\n', b'\n'), 'line 1: does not end in CR LF'),
        ('one line ending in LF alone', three().replace(b'SUMMARY:Second\r\n', b'SUMMARY:Second\n'),
         'line 14: does not end in CR LF'),
        ('a last line without its line end', three()[:-2], 'line 29: does not end in CR LF'),
        ('a carriage return inside a line', calendar(event(UIDS[0], 'A\rUID:x')),
         'line 6: a carriage return inside the line'),
        ('a line of 76 octets', calendar(event(UIDS[0], 'x' * 68)), 'line 6: longer than 75 octets'),
        ('an empty line', calendar(good, [''], event(UIDS[1])), 'line 13: an empty line'),
        ('a first line other than BEGIN:VCALENDAR', calendar(good, header=['VERSION:2.0']),
         'line 1: BEGIN:VCALENDAR expected'),
        ('a time zone in the header', calendar(good, header=HEADER + ['BEGIN:VTIMEZONE', 'END:VTIMEZONE']),
         'line 5: BEGIN:VEVENT or END:VCALENDAR expected'),
        ('a property between events', calendar(good, ['X-NOTE:between'], event(UIDS[1])),
         'line 13: BEGIN:VEVENT or END:VCALENDAR expected'),
        ('an alarm not ended', calendar(good[:-1] + ['BEGIN:VALARM', 'ACTION:DISPLAY'] + good[-1:]),
         'line 14: END:VALARM expected'),
        ('an alarm ended as another component', calendar(good[:-1] + ['BEGIN:VALARM', 'END:VTODO'] + good[-1:]),
         'line 13: END:VALARM expected'),
        ('END:VALARM without its BEGIN', calendar(good[:-1] + ['END:VALARM'] + good[-1:]),
         'line 12: END:VEVENT expected'),
        ('an event inside an event', calendar(good[:-1] + event(UIDS[1]) + good[-1:]), 'line 12: END:VEVENT expected'),
        ('an event inside an alarm', calendar(good[:-1] + ['BEGIN:VALARM'] + event(UIDS[1]) + good[-1:]),
         'line 13: END:VALARM expected'),
        ('a calendar inside an event', calendar(good[:-1] + ['BEGIN:VCALENDAR'] + good[-1:]),
         'line 12: END:VEVENT expected'),
        ('a component without a name', calendar(good[:-1] + ['BEGIN:', 'END:'] + good[-1:]),
         'line 12: END:VEVENT expected'),
        ('a component name with a space', calendar(good[:-1] + ['BEGIN:V ALARM', 'END:V ALARM'] + good[-1:]),
         'line 12: END:VEVENT expected'),
        ('components nested %d deep' % (NESTING_LIMIT + 1),
         calendar(good[:-1] + ['BEGIN:X-A'] * (NESTING_LIMIT + 1) + ['END:X-A'] * (NESTING_LIMIT + 1) + good[-1:]),
         'line %d: END:X-A expected' % (12 + NESTING_LIMIT)),
        # A reader sees the alarm's UID as the alarm's, not the event's.
        ('an event whose only UID is its alarm\'s', calendar(event(None, extra=alarm('UID:' + UIDS[0]))),
         'line 5: an event without UID'),
        ('a folded END:VALARM line', calendar(good[:-1] + ['BEGIN:VALARM', 'END:VALARM', ' X'] + good[-1:]),
         'line 14: a folded END line'),
        ('a line without a colon in the header', calendar(good, header=HEADER + ['X-WR-CALNAME']),
         'line 5: a line without a colon'),
        ('a line without a colon in an event', calendar(event(UIDS[0], extra=['Room 4'])),
         'line 10: a line without a colon'),
        # The colon is looked for in the lines that continue it too.
        ('a folded line without a colon', calendar(event(UIDS[0], extra=['X-NOTE', ' continued', '\tagain'])),
         'line 10: a line without a colon'),
        # Text that lost its fold, which one reader drops and another
        # refuses.
        ('text with a colon in an event', calendar(event(UIDS[0], extra=['Bring cake: two boxes'])),
         'line 10: a line without a property name'),
        ('text with a colon in the header', calendar(good, header=HEADER + ['Room 4: upstairs']),
         'line 5: a line without a property name'),
        ('an empty property name', calendar(event(UIDS[0], extra=[':value'])),
         'line 10: a line without a property name'),
        ('parameters without a property name', calendar(event(UIDS[0], extra=[';X-A=b:value'])),
         'line 10: a line without a property name'),
        ('a property name with an underscore', calendar(event(UIDS[0], extra=['X_NOTE:value'])),
         'line 10: a line without a property name'),
        ('a property name that is not ASCII', calendar(event(UIDS[0], extra=['X-NOT\u00c9:value'])),
         'line 10: a line without a property name'),
        ('a property name folded into text', calendar(event(UIDS[0], extra=['X-NO', ' TE ON: value'])),
         'line 10: a line without a property name'),
        ('a zero byte', with_bytes(b'\0'), 'line 6: a zero byte'),
        ('a zero byte at the end of a line', calendar(event(UIDS[0], 'A\0')), 'line 6: a zero byte'),
        ('an escape character', with_bytes(b'\x1b[31m'), 'line 6: a control character'),
        ('a form feed in the header', calendar(good, header=HEADER + ['X-WR-CALNAME:a\fb']),
         'line 5: a control character'),
        ('a delete character', with_bytes(b'\x7f'), 'line 6: a control character'),
        ('Latin-1 text', with_bytes('café'.encode('latin-1')), 'line 6: invalid UTF-8'),
        ('an overlong form', with_bytes(b'\xc0\xaf'), 'line 6: invalid UTF-8'),
        ('a surrogate', with_bytes(b'\xed\xa0\x80'), 'line 6: invalid UTF-8'),
        ('a code point past U+10FFFF', with_bytes(b'\xf4\x90\x80\x80'), 'line 6: invalid UTF-8'),
        ('a character cut short at the end of a line', calendar(event(UIDS[0], 'caf@')).replace(b'@', b'\xc3'),
         'line 6: invalid UTF-8'),
        # quintaro-rfc5545 folds between characters; a reader that decodes
        # each line would fail on this one.
        ('a character split by a fold', calendar(event(UIDS[0], 'caf@', extra=[' @'])).replace(b'@', b'\xc3', 1)
         .replace(b' @', b' \xa9'), 'line 6: invalid UTF-8'),
        # The header is copied into every file.
        ('a header of %d octets' % (HEADER_LIMIT + 1), calendar(good, header=header_of_size(HEADER_LIMIT + 1)),
         'line %d: a header longer than %d octets' % (len(header_of_size(HEADER_LIMIT + 1)), HEADER_LIMIT)),
        ('a long header of folded lines', calendar(good, header=folded_header),
         'line %d: a header longer than %d octets' % (past_limit(folded_header), HEADER_LIMIT)),
        ('text after END:VCALENDAR', calendar(good, footer=('END:VCALENDAR', 'BEGIN:VCALENDAR')),
         'line 14: text after END:VCALENDAR'),
    ]
    uid_message = 'line %d: UID is not of the form xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx ' \
                  '(x a lower-case hexadecimal digit)'
    resolved = []
    for what, data, message in cases:
        if message is None:
            # The number of the UID line.
            lines = data.split(b'\r\n')
            number = next(n for n, line in enumerate(lines, 1) if line.upper().startswith(b'UID'))
            message = uid_message % number
        resolved.append((what, data, message))
    return resolved


def check_refused(c, top, plain_example):
    cases = refusals() + [('the plain profile\'s calendar', plain_example, 'line 1: does not end in CR LF')]
    before = three()
    for n, (what, data, message) in enumerate(cases):
        # Into a folder that does not exist, and into one that holds files
        # (one of them a file the refused calendar would replace), with
        # --prune.
        missing = os.path.join(top, 'refused-%d' % n, 'new')
        os.makedirs(os.path.dirname(missing))
        c.expect_refusal('refused, %s, new folder' % what, run(c.program, [missing], data), message)
        if os.path.lexists(missing):
            c.fail('refused, %s: the folder was made' % what)
        full = os.path.join(top, 'refused-%d' % n, 'full')
        os.mkdir(full)
        if not c.expect_success('refused, %s: the folder\'s first contents' % what, run(c.program, [full], before)):
            continue
        with open(os.path.join(full, 'notes.txt'), 'wb') as f:
            f.write(b'kept')
        state = folder_state(full)
        c.expect_refusal('refused, %s, folder with files' % what, run(c.program, ['--prune', full], data), message)
        if folder_state(full) != state:
            c.fail('refused, %s: the folder changed' % what)
    # Input over the limit, which is not read further. The
    # writer stops when the program has gone.
    path = os.path.join(top, 'refused-long')
    process = subprocess.Popen([c.program, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    block = b'x' * 65536
    try:
        for _ in range(INPUT_LIMIT // len(block) + 2):
            process.stdin.write(block)
        process.stdin.close()
    except BrokenPipeError:
        pass
    out, err = process.stdout.read(), process.stderr.read()
    process.wait(TIMEOUT)
    result = subprocess.CompletedProcess([], process.returncode, out, err)
    c.expect_refusal('refused, input over %d bytes' % INPUT_LIMIT, result,
                     'standard input longer than %d bytes' % INPUT_LIMIT)
    if os.path.lexists(path):
        c.fail('refused, input over the limit: the folder was made')


def check_replaced(c, top):
    path = os.path.join(top, 'replaced')
    first = three()
    if not c.expect_success('replaced, first run', run(c.program, [path], first)):
        return
    # Times of modification far in the past show any rewrite.
    for name in os.listdir(path):
        os.utime(os.path.join(path, name), ns=(946684800 * 10**9, 946684800 * 10**9))
    old = folder_state(path)
    for what, data in (('the same calendar', first), ('only DTSTAMP changed', three(stamp='20261221T010203Z'))):
        c.expect_success('replaced, ' + what, run(c.program, [path], data))
        if folder_state(path) != old:
            c.fail('replaced, %s: files changed: %s' % (what, sorted(n for n in old if folder_state(path).get(n)
                                                                      != old[n])))
    edited = three(stamp='20261221T010203Z', description='Room 5, moved')
    c.expect_success('replaced, a description edited', run(c.program, [path], edited))
    new = folder_state(path)
    changed = sorted(n for n in old if new.get(n) != old[n])
    if changed != [UIDS[1] + '.ics']:
        c.fail('replaced, a description edited: changed files %s, expected only %s.ics' % (changed, UIDS[1]))
    elif new[changed[0]][0] != expected_files(edited)[changed[0]] or new[changed[0]][1] == old[changed[0]][1]:
        c.fail('replaced, a description edited: %s is %r (inode %d, was %d)' %
               (changed[0], new[changed[0]][0], new[changed[0]][1], old[changed[0]][1]))
    # A header that changed changes every file.
    other_header = calendar(*[event(u, s) for u, s in zip(UIDS, ('First', 'Second', 'Third'))],
                            header=HEADER[:2] + ['PRODID:-//calendar.example.org//Quintaro 1.0//EN'] + HEADER[3:])
    c.expect_success('replaced, another header', run(c.program, [path], other_header))
    c.expect_files('replaced, another header', path, expected_files(other_header))
    # A symbolic link named like a file, to a file outside the folder.
    outside = os.path.join(top, 'outside.ics')
    with open(outside, 'wb') as f:
        f.write(expected_files(first)[UIDS[0] + '.ics'])
    os.unlink(os.path.join(path, UIDS[0] + '.ics'))
    os.symlink(outside, os.path.join(path, UIDS[0] + '.ics'))
    c.expect_success('replaced, a symbolic link', run(c.program, [path], first))
    c.expect_files('replaced, a symbolic link', path, expected_files(first))
    with open(outside, 'rb') as f:
        if f.read() != expected_files(first)[UIDS[0] + '.ics']:
            c.fail('replaced, a symbolic link: the file it points to was written')


def as_nobody():
    """Drops root's privileges, which write any folder, in the child."""
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setgroups([])
        os.setuid(65534)


def limit_file_size(size):
    def limit():
        # Past the limit a write fails with EFBIG, instead of the signal.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


def folder_in_place(path):
    os.unlink(os.path.join(path, UIDS[2] + '.ics'))
    os.mkdir(os.path.join(path, UIDS[2] + '.ics'))


def check_failures(c, top):
    first = three()
    second = calendar(event(UIDS[0], 'First', 'Edited'), event(UIDS[1], 'Second', 'Edited'),
                      event(UIDS[2], 'Third', 'Edited ' + 'x' * 50, extra=[' ' + 'y' * 74] * 40),
                      event('ffffffff-ffff-8fff-bfff-ffffffffffff', 'New'))
    program = os.path.join(top, 'quintaro-vdir')
    shutil.copy(c.program, program)
    os.chmod(top, 0o755)
    cases = [
        ('a folder that cannot be written', 'unwritable', lambda p: os.chmod(p, 0o555), as_nobody,
         'cannot write %s/' + UIDS[0] + '.ics: Permission denied'),
        # The large event comes after the others, which were written.
        ('a file larger than the file size limit', 'full', None, limit_file_size(2048),
         'cannot write %s/' + UIDS[2] + '.ics: File too large'),
        ('a folder in the place of a file', 'folder', folder_in_place, None,
         'cannot replace %s/' + UIDS[2] + '.ics: Is a directory'),
    ]
    for what, name, prepare, preexec, message in cases:
        path = os.path.join(top, name)
        if not c.expect_success('%s: the first contents' % what, run(program, [path], first)):
            continue
        if prepare is not None:
            prepare(path)
        state = folder_state(path)
        c.expect_refusal(what, run(program, [path], second, preexec), message % path)
        now = folder_state(path)
        temporaries = [n for n in now if n.startswith('.')]
        if temporaries:
            c.fail('%s: temporary files left: %s' % (what, temporaries))
        if name == 'folder':
            # The renames before the folder's place were made: those files
            # are whole and new, the rest as they were.
            done = expected_files(second)
            for n in (UIDS[0] + '.ics', UIDS[1] + '.ics'):
                if now.get(n, (None,))[0] != done[n]:
                    c.fail('%s: %s is neither new nor whole' % (what, n))
            if 'ffffffff-ffff-8fff-bfff-ffffffffffff.ics' in now:
                c.fail('%s: the event after it was renamed in place' % what)
        elif now != state:
            c.fail('%s: the folder changed' % what)
        os.chmod(path, 0o755)


def check_flush_failures(c, top):
    """A file or the folder that cannot be flushed to the disk (strace makes
    fdatasync or fsync fail, where strace can trace): exit 1; a file before
    its rename leaves the folder as it was."""
    if not shutil.which('strace'):
        print('note: strace is not installed; failed flushes are not tried')
        return
    first, second = three(), three('20261221T010203Z', 'Edited')
    cases = [('a file that cannot be flushed', 'fdatasync', 'cannot write %s/' + UIDS[1] + '.ics: Input/output error'),
             ('a folder that cannot be flushed', 'fsync', 'cannot write the folder %s: Input/output error')]
    for what, call, message in cases:
        path = os.path.join(top, 'flush-' + call)
        if not c.expect_success('%s: the first contents' % what, run(c.program, [path], first)):
            continue
        state = folder_state(path)
        result = run('strace', ['-o', '/dev/null', '-e', 'trace=' + call, '-e', 'inject=%s:error=EIO' % call,
                                c.program, path], second, env=UNDER_STRACE)
        if b'ptrace' in result.stderr and result.returncode != 1:
            print('note: strace cannot trace here; failed flushes are not tried')
            return
        c.expect_refusal(what, result, message % path)
        now = folder_state(path)
        if [n for n in now if n.startswith('.')]:
            c.fail('%s: temporary files left: %s' % (what, sorted(now)))
        # The folder's flush comes after the renames (of the one event
        # edited; the others differ in DTSTAMP alone).
        if call == 'fsync':
            c.expect_files(what, path, dict(expected_files(first), **{UIDS[1] + '.ics':
                                                                     expected_files(second)[UIDS[1] + '.ics']}))
        elif now != state:
            c.fail('%s: the folder changed' % what)


def gone_pid():
    """The ID of a process that has ended."""
    process = subprocess.Popen(['true'])
    process.wait()
    return process.pid


def check_temporaries(c, top):
    path = os.path.join(top, 'temporaries')
    first = three()
    if not c.expect_success('temporaries, first run', run(c.program, [path], first)):
        return
    gone = gone_pid()
    abandoned = ['.%s.ics.%d.0.tmp' % (UIDS[0], gone), '.%s.ics.%d.17.tmp' % (UIDS[1], gone),
                 '.ffffffff-ffff-8fff-bfff-ffffffffffff.ics.%d.0.tmp' % gone]
    kept = ['.%s.ics.%d.0.tmp' % (UIDS[0], os.getpid()),  # a live process's
            '.%s.ics.0%d.0.tmp' % (UIDS[0], gone), '.%s.ics.%d.tmp' % (UIDS[0], gone),
            '.%s.ics.%d.0.tmp.bak' % (UIDS[0], gone), '.%s.ics.%d.0.tmp' % (UIDS[0].upper(), gone),
            '%s.ics.%d.0.tmp' % (UIDS[0], gone), '.%s.ics.%d.x.tmp' % (UIDS[0], gone),
            '.%s.ics.%d.0.tmp' % (UIDS[0], 2**40)]
    # Written an hour ago, and a minute less: a run in another PID
    # namespace, whose process looks gone, may still be writing the young.
    old = time.time() - TEMPORARY_AGE
    young = '.%s.ics.%d.3.tmp' % (UIDS[0], gone)
    for name in abandoned + kept + [young]:
        with open(os.path.join(path, name), 'wb') as f:
            f.write(b'BEGIN:VCALENDAR\r\n')
        os.utime(os.path.join(path, name), (old + 60, old + 60) if name == young else (old, old))
    kept.append(young)
    # A folder and a symbolic link named like abandoned files.
    special = ['.%s.ics.%d.1.tmp' % (UIDS[0], gone), '.%s.ics.%d.2.tmp' % (UIDS[0], gone)]
    os.mkdir(os.path.join(path, special[0]))
    os.symlink(UIDS[0] + '.ics', os.path.join(path, special[1]))
    for name in special:
        os.utime(os.path.join(path, name), (old, old), follow_symlinks=False)
    # Refused input leaves them.
    state = folder_state(path)
    c.expect_refusal('temporaries, refused input', run(c.program, [path], b'BEGIN:VCALENDAR\r\n'),
                     'END:VCALENDAR missing')
    if folder_state(path) != state:
        c.fail('temporaries, refused input: the folder changed')
    # As the process of that ID, through the shell that execs it.
    own = '.%s.ics.%s.0.tmp'
    result = subprocess.run(['sh', '-c', 'printf x > "$1/%s"; touch -d @%d "$1/%s"; exec "$2" "$1"' %
                             (own % (UIDS[2], '$$'), old, own % (UIDS[2], '$$')), 'sh', path, c.program],
                            input=first, capture_output=True, timeout=TIMEOUT)
    if c.expect_success('temporaries, a later run', result):
        left = {n for n in os.listdir(path) if n.startswith('.') or n.endswith('.tmp')}
        if left != set(kept + special):
            c.fail('temporaries: removed %s, left %s' % (sorted(set(kept + special) - left),
                                                          sorted(left - set(kept + special))))
        c.expect_files('temporaries, a later run', path, expected_files(first), kept + special)
    # One that cannot be removed fails the run before anything is written.
    name = '.%s.ics.%d.0.tmp' % (UIDS[0], gone)
    with open(os.path.join(path, name), 'wb') as f:
        f.write(b'x')
    os.utime(os.path.join(path, name), (old, old))
    program = os.path.join(top, 'quintaro-vdir')
    shutil.copy(c.program, program)
    os.chmod(top, 0o755)
    os.chmod(path, 0o555)
    state = folder_state(path)
    c.expect_refusal('temporaries, a folder that cannot be written', run(program, [path], three('20261221T010203Z',
                     'Edited'), as_nobody), 'cannot remove %s/%s: Permission denied' % (path, name))
    if folder_state(path) != state:
        c.fail('temporaries, a folder that cannot be written: the folder changed')
    os.chmod(path, 0o755)


def check_prune_race(c, top):
    """Two --prune runs at once: the first is held by strace before it
    removes the file it found, while the second removes it."""
    if not shutil.which('strace'):
        print('note: strace is not installed; two --prune runs at once are not tried')
        return
    path = os.path.join(top, 'prune-race')
    both = calendar(event(UIDS[0]), event(UIDS[1]))
    log = os.path.join(top, 'prune-race.strace')
    both_file = os.path.join(top, 'prune-race.ics')
    with open(both_file, 'wb') as f:
        f.write(both)
    for delay in (0.5, 1, 2, 4):
        if not c.expect_success('prune race, the folder', run(c.program, [path], three())):
            return
        with open(both_file, 'rb') as data:
            held = subprocess.Popen(['strace', '-o', log, '-e', 'trace=unlinkat', '-e',
                                     'inject=unlinkat:delay_enter=%d:when=1' % (delay * 1e6), c.program, '--prune',
                                     path], stdin=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    env=UNDER_STRACE)
        time.sleep(delay / 2)
        c.expect_success('prune race, the second run', run(c.program, ['--prune', path], both))
        out, err = held.communicate(timeout=TIMEOUT)
        with open(log) as f:
            traced = f.read()
        if 'ptrace' in err.decode('utf-8', 'replace') and held.returncode != 0:
            print('note: strace cannot trace here; two --prune runs at once are not tried')
            return
        c.expect_success('prune race, the first run', subprocess.CompletedProcess([], held.returncode, out, err))
        c.expect_files('prune race', path, expected_files(both))
        if 'ENOENT' in traced:
            return
    c.fail('prune race: the first run never found its file gone: %r' % traced)


def check_prune(c, top):
    path = os.path.join(top, 'prune')
    both = calendar(event(UIDS[0]), event(UIDS[1]))
    if not c.expect_success('prune, first run', run(c.program, [path], three())):
        return
    kept = {'notes.txt': b'kept', UIDS[0].upper() + '.ics': b'not this program\'s name', UIDS[0] + '.txt': b'kept',
            '.hidden.ics': b'kept'}
    for name, content in kept.items():
        with open(os.path.join(path, name), 'wb') as f:
            f.write(content)
    os.mkdir(os.path.join(path, 'aaaaaaaa-aaaa-8aaa-aaaa-aaaaaaaaaaaa.ics'))
    os.symlink('nowhere', os.path.join(path, 'bbbbbbbb-bbbb-8bbb-bbbb-bbbbbbbbbbbb.ics'))
    special = ('aaaaaaaa-aaaa-8aaa-aaaa-aaaaaaaaaaaa.ics', 'bbbbbbbb-bbbb-8bbb-bbbb-bbbbbbbbbbbb.ics')
    c.expect_success('prune, without --prune', run(c.program, [path], both))
    c.expect_files('prune, without --prune', path, dict(expected_files(three()), **expected_files(both), **kept),
                   special)
    c.expect_success('prune, --prune', run(c.program, ['--prune', path], both))
    c.expect_files('prune, --prune', path, dict(expected_files(both), **kept), special)
    state = folder_state(path)
    if not all(name in state for name in special):
        c.fail('prune: a folder or a symbolic link named like a file was removed')
    c.expect_success('prune, --prune and a calendar without events', run(c.program, ['--prune', path], calendar()))
    c.expect_files('prune, --prune and a calendar without events', path, kept, special)


def check_usage(c, top):
    usage = b'usage: quintaro-vdir [--prune] DIR\n'
    for args in ([], ['a', 'b'], ['--prune'], ['--purge', 'a'], ['-p', 'a']):
        result = run(c.program, [os.path.join(top, a) if not a.startswith('-') else a for a in args], three())
        if result.returncode != 1 or result.stderr != usage:
            c.fail('usage %r: exit %d, err %r' % (args, result.returncode, result.stderr))
    dashed = os.path.join(top, 'dashed')
    os.mkdir(dashed)
    result = subprocess.run([c.program, '--', '-events'], input=three(), capture_output=True, cwd=dashed,
                            timeout=TIMEOUT)
    if c.expect_success('usage, -- before a folder named -events', result):
        c.expect_files('usage, -- before a folder named -events', os.path.join(dashed, '-events'),
                       expected_files(three()))


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    program, manual, example = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    quintaro = sys.argv[4] if len(sys.argv) == 5 else None
    with open(example, 'rb') as f:
        example_data = f.read()
    plain_path = os.path.join(os.path.dirname(example), 'events.ics')
    with open(plain_path, 'rb') as f:
        plain_example = f.read()
    c = checks(program, manual)
    with tempfile.TemporaryDirectory(prefix='vdir_test.') as top:
        for name, check in (('written', lambda: check_written(c, top, example_data, quintaro)),
                            ('refused', lambda: check_refused(c, top, plain_example)),
                            ('replaced', lambda: check_replaced(c, top)), ('failures', lambda: (check_failures(c, top), check_flush_failures(c, top))),
                            ('temporaries', lambda: check_temporaries(c, top)),
                            ('prune', lambda: (check_prune(c, top), check_prune_race(c, top))),
                            ('usage', lambda: check_usage(c, top))):
            before = len(c.problems)
            check()
            print('%s %s' % ('ok  ' if len(c.problems) == before else 'FAIL', name))
        for root, dirs, _ in os.walk(top):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
    print('vdir: %d messages looked for in the manual; %s' % (c.messages, 'failed' if c.problems else
                                                              'all checks passed'))
    sys.exit(1 if c.problems else 0)


if __name__ == '__main__':
    main()
