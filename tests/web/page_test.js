// The web page in Chromium, opened from file:// as a user opens it: each
// list given, and a few made here, chosen in each profile, must give the
// calendar the program writes for it byte for byte, saved as NAME.ics, with
// a row for each of its events (the first 1,000) and an item for each of
// its messages; the page must make no request but for its own files, refuse
// one to elsewhere by its policy, and raise no script error. Then: a list
// dropped on the page, the page from a web server, the DTSTAMP from the
// page's clock, a stamp refused, the browser's language for dates with
// slashes, the controls' labels and keyboard reach, and the page at 320 px.
//
// node page_test.js PAGE_DIR CHROMIUM PLAIN_PROGRAM RFC5545_PROGRAM LIST...
// Exits 77 where playwright-core (npm ci --prefix tests/web) or Chromium is
// missing.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { pathToFileURL } = require('url');

const [pageDir, chromiumPath, plainProgram, rfc5545Program, ...listPaths] = process.argv.slice(2);
let chromium;
try {
	({ chromium } = require('playwright-core'));
} catch {
	console.log('SKIPPED: playwright-core is not installed (npm ci --prefix tests/web)');
	process.exit(77);
}
if (!fs.existsSync(chromiumPath)) {
	console.log(`SKIPPED: no Chromium at ${chromiumPath}`);
	process.exit(77);
}

const STAMP = '1704110400';
const programs = { plain: plainProgram, rfc5545: rfc5545Program };
const pageUrl = pathToFileURL(path.join(pageDir, 'index.html')).href;
const pageFolder = pathToFileURL(pageDir).href + '/';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quintaro-web-'));

// What the program writes for the list: its calendar, its messages' lines.
function native(profile, list, { stamp = STAMP, lang = 'en_US' } = {}) {
	const env = { PATH: process.env.PATH, LANG: lang };
	if (stamp !== null)
		env.SOURCE_DATE_EPOCH = stamp;
	const run = spawnSync(programs[profile], [], { input: fs.readFileSync(list), env, maxBuffer: 1 << 30 });
	if (run.status !== 0)
		throw new Error(`${programs[profile]} < ${list} exited with ${run.status}`);
	const messages = run.stderr.toString().split('\n').filter((line) => line !== '');
	const events = run.stdout.toString('latin1').split('\n').filter((line) => line.startsWith('BEGIN:VEVENT')).length;
	return { calendar: run.stdout, messages, events };
}

// Lists made here: more events than the table shows, a UTF-16LE list, a
// list that names its columns, and ambiguous dates with slashes.
function madeLists() {
	const made = {};
	const write = (name, bytes) => {
		made[name] = path.join(work, name);
		fs.writeFileSync(made[name], bytes);
	};
	let long = '';
	for (let i = 0; i < 1500; ++i)
		long += `Event ${i}\t${(i % 28) + 1}.${(i % 12) + 1}.2024\t${i % 24}:${String(i % 60).padStart(2, '0')}\tNumber ${i}\n`;
	write('long.tsv', long);
	const example = fs.readFileSync(listPaths[0], 'utf8');
	write('utf16.txt', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(example, 'utf16le')]));
	write('google.csv',
	      'Subject,Start Date,Start Time,End Date,End Time,All Day Event,Description,Location,Private\n' +
		      'Team meeting,01/15/2024,10:00 AM,01/15/2024,11:30 AM,False,"Quarterly, planning",Room 4,False\n' +
		      'Conference,01/16/2024,,01/18/2024,,True,,,False\n');
	write('slashes.tsv', 'Meeting\t3/4/2024\t10:00\tin March or April\nCall\t5/6/2024\t9:00\n');
	return made;
}

let passed = 0;
let failed = 0;
function check(ok, what, detail = '') {
	if (ok) {
		++passed;
	} else {
		++failed;
		console.log(`FAIL ${what}${detail ? `: ${detail}` : ''}`);
	}
}

// A page opened from file://, watched for requests and script errors.
async function openPage(browser, { locale = 'en-US', query = `?stamp=${STAMP}`, width = 1000, url = pageUrl + query,
				   folder = pageFolder } = {}) {
	const context = await browser.newContext({ acceptDownloads: true, locale, viewport: { width, height: 800 } });
	const page = await context.newPage();
	const problems = [];
	const watch = (where) => {
		where.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
	};
	watch(page);
	page.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
	page.on('worker', (worker) => watch(worker));
	context.on('request', (request) => {
		const asked = request.url();
		if (!asked.startsWith(folder) && !asked.startsWith('blob:'))
			problems.push(`request outside the page's files: ${asked}`);
	});
	await page.goto(url);
	return { page, context, problems };
}

// Converts the list in the page and saves the calendar.
async function convert(page, profile, list) {
	await page.selectOption('#profile', profile);
	await page.setInputFiles('#list', list);
	return saved(page, path.basename(list));
}

// Waits for the calendar of the list of that name, and saves it.
async function saved(page, name) {
	const want = `${name.replace(/\.[^.]*$/, '')}.ics`;
	await page.waitForFunction((n) => {
		const link = document.querySelector('#download');
		return link.download === n && link.hasAttribute('href');
	}, want);
	// Chromium now and then lets a click on a download link go by (a
	// second click on the same link then saves it): up to three clicks.
	let download = null;
	for (let click = 0; download === null && click < 3; ++click) {
		[download] = await Promise.all([
			page.waitForEvent('download', { timeout: 5000 }).catch(() => null),
			page.click('#download'),
		]);
	}
	if (download === null)
		throw new Error(`three clicks on the link to ${want} saved nothing`);
	const to = path.join(work, `saved-${download.suggestedFilename()}`);
	await download.saveAs(to);
	return { file: fs.readFileSync(to), name: download.suggestedFilename(), want };
}

async function shown(page) {
	return page.evaluate(() => ({
		rows: document.querySelectorAll('#events tbody tr').length,
		warnings: [...document.querySelectorAll('#warnings li')].map((li) => li.textContent),
		count: document.querySelector('#count').textContent,
	}));
}

// The program's message as the page words it: "quintaro: line 4: what" as
// "Line 4: what".
const asShown = (message) => message.replace(/^quintaro: (?:line (\d+): )?/, (_, line) => (line ? `Line ${line}: ` : ''));

async function convertsAsTheProgram(browser, lists) {
	for (const profile of ['rfc5545', 'plain']) {
		const { page, context, problems } = await openPage(browser);
		// One page takes every list in turn: each new list replaces the last.
		for (const list of lists) {
			const what = `${profile} ${path.basename(list)}`;
			const want = native(profile, list);
			const got = await convert(page, profile, list);
			check(got.file.equals(want.calendar), `${what}: the saved calendar is the program's`);
			check(got.name === got.want, `${what}: saved as ${got.want}`, got.name);
			const s = await shown(page);
			check(s.rows === Math.min(want.events, 1000), `${what}: a row for each event shown`,
			      `${s.rows} rows, ${want.events} events`);
			check(s.count.includes(want.events.toLocaleString('en-US')), `${what}: the count of events`, s.count);
			check(JSON.stringify(s.warnings) === JSON.stringify(want.messages.map(asShown)),
			      `${what}: an item for each message`, `${JSON.stringify(s.warnings)} for ${JSON.stringify(want.messages)}`);
		}
		check(problems.length === 0, `${profile}: no request outside the page's files, no script error`, problems.join('; '));
		// The policy refuses a request to elsewhere, before it is made.
		const [sent, directive] = await page.evaluate(async () => {
			const violation = new Promise((resolve) =>
				document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective)));
			const made = await fetch('http://127.0.0.1:9/').then(() => true, () => false);
			return [made, await Promise.race([violation, new Promise((resolve) => setTimeout(resolve, 2000, null))])];
		});
		check(!sent && directive === 'connect-src', `${profile}: the page's policy refuses a request to elsewhere`,
		      `sent: ${sent}, refused by: ${directive}`);
		check(!problems.some((p) => p.startsWith('request')), `${profile}: the refused request was never made`, problems.join('; '));
		await context.close();
	}
}

async function theRest(browser, made) {
	// A list dropped on the page.
	{
		const { page, context, problems } = await openPage(browser);
		const bytes = fs.readFileSync(listPaths[0]).toString('base64');
		const transfer = await page.evaluateHandle((text) => {
			const t = new DataTransfer();
			t.items.add(new File([Uint8Array.from(atob(text), (c) => c.charCodeAt(0))], 'dropped.tsv'));
			return t;
		}, bytes);
		await page.dispatchEvent('#drop', 'dragenter', { dataTransfer: transfer });
		await page.dispatchEvent('#drop', 'drop', { dataTransfer: transfer });
		const got = await saved(page, 'dropped.tsv');
		check(got.file.equals(native('rfc5545', listPaths[0]).calendar), 'a dropped list is converted');
		check(problems.length === 0, 'dropped: no stray request, no script error', problems.join('; '));
		await context.close();
	}
	// Without ?stamp=, DTSTAMP is the page's clock, and the rest as the program's.
	{
		const { page, context, problems } = await openPage(browser, { query: '' });
		const before = Math.floor(Date.now() / 1000);
		const got = await convert(page, 'rfc5545', listPaths[0]);
		const after = Math.ceil(Date.now() / 1000);
		const stamps = [...got.file.toString().matchAll(/^DTSTAMP:(\d{8}T\d{6}Z)\r$/gm)].map((m) => m[1]);
		const seconds = stamps.map((s) => Date.UTC(+s.slice(0, 4), +s.slice(4, 6) - 1, +s.slice(6, 8), +s.slice(9, 11),
							   +s.slice(11, 13), +s.slice(13, 15)) / 1000);
		check(stamps.length > 0 && seconds.every((s) => s === seconds[0] && s >= before && s <= after),
		      "DTSTAMP is the page's clock", `${stamps} not within ${before} to ${after}`);
		const same = native('rfc5545', listPaths[0], { stamp: String(seconds[0]) });
		check(got.file.equals(same.calendar), "with the page's clock, the calendar is the program's at that time");
		check(problems.length === 0, 'clock: no stray request, no script error', problems.join('; '));
		await context.close();
	}
	// The page from a static web server (on this machine) as from the disk.
	{
		const server = http.createServer((request, response) => {
			const name = path.join(pageDir, path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)));
			const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
			if (!name.startsWith(pageDir) || !fs.existsSync(name) || !fs.statSync(name).isFile()) {
				response.writeHead(404).end();
				return;
			}
			response.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
			response.end(fs.readFileSync(name));
		});
		await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
		const origin = `http://127.0.0.1:${server.address().port}/`;
		const { page, context, problems } = await openPage(browser, { url: `${origin}index.html?stamp=${STAMP}`, folder: origin });
		const got = await convert(page, 'rfc5545', listPaths[0]);
		check(got.file.equals(native('rfc5545', listPaths[0]).calendar), "from a web server: the program's calendar");
		check(problems.length === 0, 'from a web server: no stray request, no script error', problems.join('; '));
		await context.close();
		server.close();
	}
	// A stamp that SOURCE_DATE_EPOCH would not take: the program's message,
	// and no calendar.
	{
		const { page, context } = await openPage(browser, { query: '?stamp=12x' });
		await page.setInputFiles('#list', listPaths[0]);
		await page.waitForFunction(() => document.querySelector('#status').textContent.includes('not converted'));
		const s = await shown(page);
		check(JSON.stringify(s.warnings) === JSON.stringify(['SOURCE_DATE_EPOCH is not a plain decimal number of seconds']),
		      "a stamp that is no number: the program's message", JSON.stringify(s.warnings));
		check(!(await page.locator('#download').evaluate((a) => a.hasAttribute('href'))), 'a stamp that is no number: no calendar');
		await context.close();
	}
	// The browser's language orders dates with slashes that the list leaves
	// open, as LANG does the program's.
	for (const [locale, lang] of [['en-US', 'en_US'], ['de-DE', 'de_DE']]) {
		const { page, context } = await openPage(browser, { locale });
		const got = await convert(page, 'rfc5545', made['slashes.tsv']);
		const want = native('rfc5545', made['slashes.tsv'], { lang });
		check(got.file.equals(want.calendar), `slashes in ${locale}: the program's calendar with LANG=${lang}`);
		check(JSON.stringify((await shown(page)).warnings) === JSON.stringify(want.messages.map(asShown)),
		      `slashes in ${locale}: the program's note`);
		await context.close();
	}
	// Every control has a label; Tab reaches the file button, the profile,
	// the calendar's link and the table; at 320 px nothing is wider than
	// the page.
	{
		const { page, context } = await openPage(browser, { width: 320 });
		for (const [label, id] of [['Choose a list', 'list'], ['Calendar to write', 'profile'], ['Progress', 'progress']])
			check((await page.getByLabel(label).getAttribute('id')) === id, `#${id} is labelled "${label}"`);
		check((await page.getAttribute('#warnings', 'aria-live')) === 'polite', 'the warnings are read out as they come');
		await convert(page, 'rfc5545', made['long.tsv']);
		const reached = new Set();
		await page.focus('body');
		for (let i = 0; i < 10; ++i) {
			await page.keyboard.press('Tab');
			reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.className));
		}
		for (const id of ['list', 'profile', 'download', 'table-area'])
			check(reached.has(id), `Tab reaches ${id}`, [...reached].join(' '));
		const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
		check(widths[0] <= widths[1], 'at 320 px the page is no wider than the window', `${widths[0]} px in ${widths[1]}`);
		await context.close();
	}
}

(async () => {
	const browser = await chromium.launch({
		executablePath: chromiumPath,
		args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
	});
	try {
		const made = madeLists();
		await convertsAsTheProgram(browser, [...listPaths, ...Object.values(made)]);
		await theRest(browser, made);
	} finally {
		await browser.close();
		fs.rmSync(work, { recursive: true, force: true });
	}
	console.log(`${passed} passed, ${failed} failed`);
	process.exit(failed === 0 ? 0 : 1);
})().catch((error) => {
	console.log(`FAIL ${error.stack}`);
	process.exit(1);
});
