// The page: a list chosen or dropped is converted by the worker, which
// runs the engine; the page shows the progress, the warnings, the first
// events, and offers the calendar to save.
/* global QUINTARO_WASM, quintaroEngine, calendarRows, quintaroWorker */
'use strict';

const list = document.getElementById('list');
const drop = document.getElementById('drop');
const profile = document.getElementById('profile');
const progress = document.getElementById('progress');
const status = document.getElementById('status');
const download = document.getElementById('download');
const warnings = document.getElementById('warnings');
const count = document.getElementById('count');
const rows = document.querySelector('#events tbody');

// The time stamp a test may fix (?stamp=SECONDS, as SOURCE_DATE_EPOCH);
// else the rfc5545 profile's DTSTAMP is the clock's.
const stamp = new URLSearchParams(location.search).get('stamp') ?? undefined;
// The locale's name as the program takes it from LANG: en-US is en_US.
const locale = (navigator.language || '').replace('-', '_');
const modules = Object.fromEntries(
	Object.entries(QUINTARO_WASM).map(([name, text]) => [name, Uint8Array.from(atob(text), (c) => c.charCodeAt(0))])
);
// The worker's script is this page's own (worker.js): a worker made from a
// blob of it, as a page opened from file:// may start none from a file.
const workerSource = URL.createObjectURL(
	new Blob([`'use strict';\n${quintaroEngine}\n${calendarRows}\n${quintaroWorker}\nquintaroWorker(self);\n`], {
		type: 'text/javascript',
	})
);

let worker = null;
let calendarUrl = null;
// The list being converted: a later one ends its conversion.
let current = null;

const number = (n) => n.toLocaleString('en-US');

// "quintaro: line 4: what" as "Line 4: what".
function showWarning(text) {
	const item = document.createElement('li');
	const m = /^quintaro: (?:line (\d+): )?(.*)$/s.exec(text.replace(/\n$/, ""));
	item.textContent = m ? (m[1] ? `Line ${m[1]}: ${m[2]}` : m[2]) : text;
	warnings.append(item);
}

const columns = [
	['title', 'Title'],
	['start', 'Start'],
	['end', 'End'],
	['location', 'Location'],
	['description', 'Description'],
];

function showRows(events, total) {
	const made = document.createDocumentFragment();
	for (const event of events) {
		const row = document.createElement('tr');
		for (const [key, label] of columns) {
			const cell = document.createElement('td');
			cell.dataset.label = label;
			cell.textContent = event[key];
			row.append(cell);
		}
		made.append(row);
	}
	rows.replaceChildren(made);
	const word = total === 1 ? 'event' : 'events';
	count.textContent =
		total > events.length ? `The first ${number(events.length)} of ${number(total)} ${word}.` : `${number(total)} ${word}.`;
}

// Forgets the last list's calendar, events and warnings.
function clear() {
	if (calendarUrl !== null)
		URL.revokeObjectURL(calendarUrl);
	calendarUrl = null;
	download.removeAttribute('href');
	download.removeAttribute('download');
	download.hidden = true;
	warnings.replaceChildren();
	rows.replaceChildren();
	count.textContent = '';
	progress.value = 0;
}

// list.tsv is saved as list.ics.
const calendarName = (name) => `${name.replace(/\.[^.]*$/, '') || 'calendar'}.ics`;

function startWorker() {
	if (worker !== null)
		worker.terminate();
	worker = new Worker(workerSource);
	worker.postMessage({ type: 'modules', modules });
	worker.onerror = (event) => {
		status.textContent = `The conversion failed: ${event.message}`;
	};
}

function convert(file) {
	if (!file)
		return;
	// A conversion under way is ended with its worker.
	if (current !== null)
		startWorker();
	clear();
	const job = { file, profile: profile.value, parts: [] };
	current = job;
	status.textContent = `Converting ${file.name}…`;
	worker.onmessage = ({ data }) => {
		if (current !== job)
			return;
		if (data.type === 'progress') {
			progress.max = data.total;
			progress.value = data.done;
		} else if (data.type === 'calendar') {
			job.parts.push(new Blob(data.pieces));
		} else if (data.type === 'message') {
			showWarning(data.text);
		} else if (data.type === 'done') {
			current = null;
			progress.max = 1;
			progress.value = 1;
			showRows(data.rows, data.events);
			calendarUrl = URL.createObjectURL(new Blob(job.parts, { type: 'text/calendar' }));
			download.download = calendarName(file.name);
			download.textContent = `Save ${download.download}`;
			download.href = calendarUrl;
			download.hidden = false;
			const shown = data.messages === 0 ? 'no warnings' : data.messages === 1 ? '1 warning' : `${number(data.messages)} warnings`;
			status.textContent = `${file.name}: ${number(data.events)} ${data.events === 1 ? 'event' : 'events'}, ${shown}. The calendar is ready to save.`;
		} else if (data.type === 'failed') {
			current = null;
			status.textContent = `${file.name} was not converted${data.error ? `: ${data.error}` : '.'}`;
		}
	};
	worker.postMessage({ type: 'convert', file, profile: job.profile, stamp, locale });
}

startWorker();
list.addEventListener('change', () => convert(list.files[0]));
// The profile applies to the list chosen: a change converts it again.
profile.addEventListener('change', () => convert(list.files[0]));

// A file dropped anywhere on the page is the list.
for (const [type, over] of [['dragenter', true], ['dragover', true], ['dragleave', false], ['drop', false]]) {
	document.addEventListener(type, (event) => {
		if (!event.dataTransfer || !event.dataTransfer.types.includes('Files'))
			return;
		event.preventDefault();
		drop.classList.toggle('over', over);
		if (type === 'drop' && event.dataTransfer.files.length > 0) {
			list.files = event.dataTransfer.files;
			convert(list.files[0]);
		}
	});
}
