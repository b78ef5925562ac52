// The worker's side of the page: the converter's WebAssembly engine, fed a
// list in pieces, and the events read back from the calendar it writes for
// the page's table.
//
// The page starts the worker from a blob made of these functions' own text
// (a page opened from file:// may start no worker from a file), so each of
// them uses nothing but its arguments and the others. Node loads the file
// as a module, for the engine's checks.
/* exported quintaroEngine, calendarRows, quintaroWorker */
'use strict';

// One list's conversion by an instance of the engine's module (a profile's
// WebAssembly.Module). settings: stamp (a text for SOURCE_DATE_EPOCH, or
// undefined for the clock), locale (its name, as LANG would give it: en_US),
// calendar (called with each piece of the calendar, a Uint8Array of its
// own) and message (called with each message, as the program writes it to
// standard error, with its line feed). Returns feed(bytes), finish(),
// events() (the events written so far) and pieceLimit; null, after the
// message, if the stamp is refused.
function quintaroEngine(module, settings) {
	let memory = null;
	const bytes = (at, size) => new Uint8Array(memory.buffer, at, size);
	const encoder = new TextEncoder();
	const decoder = new TextDecoder();
	const environment = settings.stamp === undefined ? [] : [encoder.encode(`SOURCE_DATE_EPOCH=${settings.stamp}\0`)];
	const words = () => new DataView(memory.buffer);
	// What the C library asks of its system: the clock and the environment.
	const system = {
		clock_time_get(id, precision, at) {
			words().setBigUint64(at, BigInt(Date.now()) * 1000000n, true);
			return 0;
		},
		environ_sizes_get(count, size) {
			words().setUint32(count, environment.length, true);
			words().setUint32(size, environment.reduce((sum, entry) => sum + entry.length, 0), true);
			return 0;
		},
		environ_get(pointers, text) {
			for (const [i, entry] of environment.entries()) {
				words().setUint32(pointers + 4 * i, text, true);
				bytes(text, entry.length).set(entry);
				text += entry.length;
			}
			return 0;
		},
	};
	const page = {
		calendar: (at, size) => settings.calendar(bytes(at, size).slice()),
		message: (at, size) => settings.message(decoder.decode(bytes(at, size))),
	};
	const instance = new WebAssembly.Instance(module, { page, wasi_snapshot_preview1: system });
	const engine = instance.exports;
	memory = engine.memory;
	engine._initialize();
	const locale = encoder.encode(settings.locale || '').subarray(0, engine.locale_limit());
	bytes(engine.locale(), locale.length + 1).set([...locale, 0]);
	if (!engine.start())
		return null;
	const pieceLimit = engine.piece_limit();
	return {
		pieceLimit,
		feed(piece) {
			for (let at = 0; at < piece.length; at += pieceLimit) {
				const part = piece.subarray(at, at + pieceLimit);
				bytes(engine.piece(), part.length).set(part);
				engine.convert_piece(part.length);
			}
		},
		finish: () => engine.finish(),
		events: () => engine.events(),
	};
}

// Reads the events of a calendar as it comes, up to limit of them, for the
// table: each event's title, start, end, location and description, as a
// calendar program shows them (lines unfolded, escapes read). take(bytes)
// takes the next piece; it returns false once limit events are read.
function calendarRows(limit) {
	const rows = [];
	const decoder = new TextDecoder();
	let text = '';
	let line = null;
	let event = null;
	const unescape = (value) => value.replace(/\\([\\,;nN])/g, (_, c) => (c === 'n' || c === 'N' ? '\n' : c));
	// 20240115T193000 as 2024-01-15 19:30, a date alone as 2024-01-15, a
	// UTC time with " UTC".
	const time = (value) => {
		const m = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})(Z?))?$/.exec(value);
		if (!m)
			return value;
		const date = `${m[1]}-${m[2]}-${m[3]}`;
		if (m[4] === undefined)
			return date;
		return `${date} ${m[4]}:${m[5]}${m[6] === '00' ? '' : `:${m[6]}`}${m[7] ? ' UTC' : ''}`;
	};
	const fields = { SUMMARY: 'title', DTSTART: 'start', DTEND: 'end', LOCATION: 'location', DESCRIPTION: 'description' };
	const property = (whole) => {
		const colon = whole.indexOf(':');
		if (colon < 0)
			return;
		const name = whole.slice(0, colon).split(';')[0];
		const value = whole.slice(colon + 1);
		if (name === 'BEGIN' && value === 'VEVENT') {
			event = { title: '', start: '', end: '', location: '', description: '' };
		} else if (name === 'END' && value === 'VEVENT' && event) {
			rows.push(event);
			event = null;
		} else if (event && name in fields && !event[fields[name]]) {
			event[fields[name]] = name === 'DTSTART' || name === 'DTEND' ? time(value) : unescape(value);
		}
	};
	return {
		rows,
		take(piece) {
			if (rows.length >= limit)
				return false;
			text += decoder.decode(piece, { stream: true });
			let start = 0;
			for (let end = text.indexOf('\n'); end >= 0 && rows.length < limit; end = text.indexOf('\n', start)) {
				const physical = text.slice(start, text[end - 1] === '\r' ? end - 1 : end);
				start = end + 1;
				// A line that starts with a space continues the one before.
				if (physical.startsWith(' ') && line !== null) {
					line += physical.slice(1);
					continue;
				}
				if (line !== null)
					property(line);
				line = physical;
			}
			text = text.slice(start);
			return rows.length < limit;
		},
		// The last line, which no line after it can continue.
		finish() {
			if (line !== null && rows.length < limit)
				property(line);
			line = null;
		},
	};
}

// The worker: takes the engine's modules, then lists to convert, and
// answers with the calendar's pieces, progress, messages, and at the end
// the events for the table.
function quintaroWorker(scope) {
	const modules = {};
	const ROWS = 1000;
	const PROGRESS_STEP = 4 * 1024 * 1024;
	const HAND_ON = 8 * 1024 * 1024;
	const convert = async ({ file, profile, stamp, locale }) => {
		// The calendar's pieces go to the page about every HAND_ON bytes,
		// moved rather than copied, so that the page makes them part of the
		// calendar's Blob while the engine goes on.
		let pieces = [];
		let held = 0;
		const handOn = () => {
			scope.postMessage({ type: 'calendar', pieces }, pieces.map((piece) => piece.buffer));
			pieces = [];
			held = 0;
		};
		let messages = 0;
		const rows = calendarRows(ROWS);
		let reading = true;
		const engine = quintaroEngine(modules[profile], {
			stamp,
			locale,
			calendar(piece) {
				if (reading)
					reading = rows.take(piece);
				pieces.push(piece);
				held += piece.length;
				if (held >= HAND_ON)
					handOn();
			},
			message(text) {
				++messages;
				scope.postMessage({ type: 'message', text });
			},
		});
		if (engine === null) {
			scope.postMessage({ type: 'failed' });
			return;
		}
		// The file's stream, whose pieces the browser reads ahead while the
		// engine converts; the progress about every PROGRESS_STEP bytes.
		const reader = file.stream().getReader();
		let done = 0;
		let told = 0;
		for (let piece = await reader.read(); !piece.done; piece = await reader.read()) {
			engine.feed(piece.value);
			done += piece.value.length;
			if (done - told >= PROGRESS_STEP || done === file.size) {
				scope.postMessage({ type: 'progress', done, total: file.size });
				told = done;
			}
		}
		engine.finish();
		rows.finish();
		handOn();
		scope.postMessage({ type: 'done', rows: rows.rows, events: engine.events(), messages });
	};
	scope.onmessage = ({ data }) => {
		if (data.type === 'modules') {
			for (const [profile, bytes] of Object.entries(data.modules))
				modules[profile] = new WebAssembly.Module(bytes);
		} else if (data.type === 'convert') {
			convert(data).catch((error) => scope.postMessage({ type: 'failed', error: String(error) }));
		}
	};
}

if (typeof module === 'object')
	module.exports = { quintaroEngine, calendarRows, quintaroWorker };
