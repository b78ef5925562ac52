// Reads a calendar with ical.js and prints what it sees as JSON: one object
// per event with its summary, start, end (as YYYYMMDDTHHMMSS), whether the
// times are floating, and its description (null when there is none).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const ICAL = require('ical.js');

const text = readFileSync(process.argv[2], 'utf8');
const calendar = new ICAL.Component(ICAL.parse(text));
const two = (n) => String(n).padStart(2, '0');
const compact = (t) => `${String(t.year).padStart(4, '0')}${two(t.month)}${two(t.day)}T${two(t.hour)}${two(t.minute)}${two(t.second)}`;
const events = calendar.getAllSubcomponents('vevent').map((vevent) => {
  const start = vevent.getFirstPropertyValue('dtstart');
  const end = vevent.getFirstPropertyValue('dtend');
  return {
    summary: vevent.getFirstPropertyValue('summary'),
    dtstart: compact(start),
    dtend: compact(end),
    floating: start.zone === ICAL.Timezone.localTimezone && end.zone === ICAL.Timezone.localTimezone,
    description: vevent.hasProperty('description') ? vevent.getFirstPropertyValue('description') : null,
  };
});
process.stdout.write(JSON.stringify({ events, errors: [] }));
