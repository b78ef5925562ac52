// Reads a calendar with ical.js and prints what it sees as JSON: the names
// of the calendar's properties and components; per event its summary, start,
// end (as YYYYMMDDTHHMMSS, or YYYYMMDD when ical.js holds a date, isDate),
// whether both times are floating, its
// description, UID and DTSTAMP (with a "Z" when ical.js takes it as UTC;
// null when a property is missing), and the names of its properties and
// components. The file is decoded as UTF-8 the way Node does it, with
// U+FFFD for each invalid sequence.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const ICAL = require('ical.js');

const text = readFileSync(process.argv[2], 'utf8');
const calendar = new ICAL.Component(ICAL.parse(text));
const two = (n) => String(n).padStart(2, '0');
const day = (t) => `${String(t.year).padStart(4, '0')}${two(t.month)}${two(t.day)}`;
const compact = (t) =>
  t.isDate
    ? day(t)
    : `${day(t)}T${two(t.hour)}${two(t.minute)}${two(t.second)}` + (t.zone === ICAL.Timezone.utcTimezone ? 'Z' : '');
const names = (component) => ({
  properties: component.getAllProperties().map((p) => p.name.toUpperCase()),
  components: component.getAllSubcomponents().map((c) => c.name.toUpperCase()),
});
const value = (vevent, name) => (vevent.hasProperty(name) ? vevent.getFirstPropertyValue(name) : null);
const events = calendar.getAllSubcomponents('vevent').map((vevent) => {
  const start = vevent.getFirstPropertyValue('dtstart');
  const end = vevent.getFirstPropertyValue('dtend');
  const stamp = value(vevent, 'dtstamp');
  return {
    summary: value(vevent, 'summary'),
    dtstart: compact(start),
    dtend: compact(end),
    floating: start.zone === ICAL.Timezone.localTimezone && end.zone === ICAL.Timezone.localTimezone,
    description: value(vevent, 'description'),
    uid: value(vevent, 'uid'),
    dtstamp: stamp === null ? null : compact(stamp),
    ...names(vevent),
  };
});
process.stdout.write(JSON.stringify({ calendar: names(calendar), events, errors: [] }));
