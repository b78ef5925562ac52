// The page's engine run by Node: each list given, cut into pieces of 1, 7,
// 4096 and 65536 bytes (and whole), converted by each profile's
// WebAssembly module as the page's worker converts it, must give the
// native program's calendar and messages byte for byte.
//
// node engine_check.js WORKER_JS WASM_DIR PLAIN_PROGRAM RFC5545_PROGRAM LIST...
// WASM_DIR holds quintaro-plain.wasm and quintaro-rfc5545.wasm.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const [workerJs, wasmDir, plainProgram, rfc5545Program, ...lists] = process.argv.slice(2);
const { quintaroEngine } = require(path.resolve(workerJs));
const STAMP = '1704110400';
const LOCALE = 'en_US';
const PIECES = [1, 7, 4096, 65536, Infinity];

// What the program writes for the list, with the page's stamp and locale.
function native(program, list) {
	const env = { PATH: process.env.PATH, SOURCE_DATE_EPOCH: STAMP, LANG: LOCALE };
	const run = require('child_process').spawnSync(program, [], { input: list, env, maxBuffer: 1 << 30 });
	if (run.status !== 0)
		throw new Error(`${program} exited with ${run.status}`);
	return { calendar: run.stdout, messages: run.stderr.toString() };
}

function converted(module, list, size) {
	const calendar = [];
	let messages = '';
	const engine = quintaroEngine(module, {
		stamp: STAMP,
		locale: LOCALE,
		calendar: (piece) => calendar.push(piece),
		message: (text) => (messages += text),
	});
	for (let at = 0; at < list.length; at += size)
		engine.feed(list.subarray(at, Math.min(at + size, list.length)));
	engine.finish();
	const bytes = Buffer.concat(calendar);
	return { calendar: bytes, messages, events: engine.events() };
}

// Beside the lists given: the first of them in UTF-16LE after its byte
// order mark, a list whose line 1 names its columns, and one whose calendar
// the engine hands on in many blocks.
const given = lists.map((name) => [path.basename(name), fs.readFileSync(name)]);
const made = [
	['UTF-16LE ' + given[0][0], Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(given[0][1].toString(), 'utf16le')])],
	['named columns', Buffer.from('Subject,Start Date,Start Time,End Date,End Time,All Day Event,Description,Location,Private\n' +
		'Team meeting,01/15/2024,10:00 AM,01/15/2024,11:30 AM,False,"Quarterly, planning",Room 4,False\n' +
		'Conference,01/16/2024,,01/18/2024,,True,,,False\n')],
	['20,000 events', Buffer.from(Array.from({ length: 20000 }, (_, i) =>
		`B${'e'.repeat(i % 37)}\t${(i % 28) + 1}.${(i % 12) + 1}.2024\t${i % 24}:${String(i % 60).padStart(2, '0')}` +
		`\t${'BEGIN:VEVENT '.repeat(i % 5)}\n`).join(''))],
];

let failures = 0;
let runs = 0;
for (const [profile, program] of [['plain', plainProgram], ['rfc5545', rfc5545Program]]) {
	const module = new WebAssembly.Module(fs.readFileSync(path.join(wasmDir, `quintaro-${profile}.wasm`)));
	for (const [name, list] of [...given, ...made]) {
		const want = native(program, list);
		const events = want.calendar.toString('latin1').split('\n').filter((l) => l.startsWith('BEGIN:VEVENT')).length;
		for (const size of PIECES) {
			const got = converted(module, list, size);
			++runs;
			const what = `${profile} ${name} in pieces of ${size}`;
			if (!got.calendar.equals(want.calendar)) {
				console.log(`FAIL ${what}: the calendar differs`);
				++failures;
			} else if (got.messages !== want.messages) {
				console.log(`FAIL ${what}: the messages differ\n--- page\n${got.messages}--- program\n${want.messages}`);
				++failures;
			} else if (got.events !== events) {
				console.log(`FAIL ${what}: ${got.events} events counted, ${events} written`);
				++failures;
			}
		}
	}
}
// The events counted wherever a block of the calendar ends: lists of one
// event's lines over and over, after a first title of 0 to 255 bytes, so
// that the first block's end falls at each byte of an event (of up to 256
// bytes), converted whole.
for (const [profile, program] of [['plain', plainProgram], ['rfc5545', rfc5545Program]]) {
	const module = new WebAssembly.Module(fs.readFileSync(path.join(wasmDir, `quintaro-${profile}.wasm`)));
	let wrong = 0;
	for (let first = 0; first < 256; ++first) {
		const list = Buffer.from(`${'x'.repeat(first)}\t1.1.2024\t10:00\n` + 'Team\t2.1.2024\t11:00\n'.repeat(3000));
		const want = native(program, list).calendar.toString('latin1').split('\n').filter((l) => l === 'BEGIN:VEVENT' || l === 'BEGIN:VEVENT\r').length;
		const got = converted(module, list, Infinity);
		if (got.events !== want)
			++wrong;
	}
	++runs;
	if (wrong > 0) {
		console.log(`FAIL ${profile}: the events miscounted where a block ends, on ${wrong} of 256 lists`);
		++failures;
	}
}

console.log(`${runs - failures} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
