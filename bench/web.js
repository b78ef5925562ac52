// The web page's conversion against the program's, on the same list: the
// page opened from file:// in headless Chromium converts the list chosen
// (the worker reads it, the engine converts it, the page makes the calendar
// a Blob ready to save), and the program writes the calendar to a file. Paired
// rounds, in an order that alternates; prints each profile's median times
// and the median of the rounds' ratios.
//
// node bench/web.js PAGE_DIR CHROMIUM BUILD_DIR LIST [ROUNDS]
// BUILD_DIR holds quintaro and quintaro-rfc5545; playwright-core is
// tests/web's (npm ci --prefix tests/web).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { pathToFileURL } = require('url');
const { chromium } = require(path.join(__dirname, '../tests/web/node_modules/playwright-core'));

const [pageDir, chromiumPath, buildDir, list, roundsText = '7'] = process.argv.slice(2);
const rounds = Number(roundsText);
const programs = { plain: 'quintaro', rfc5545: 'quintaro-rfc5545' };
const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quintaro-web-bench-')), 'list.ics');
let longestTask = 0;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function nativeSeconds(profile) {
	const fd = fs.openSync(out, 'w');
	const start = process.hrtime.bigint();
	const run = spawnSync(path.join(buildDir, programs[profile]), [], {
		stdio: [fs.openSync(list, 'r'), fd, 'ignore'],
		env: { PATH: process.env.PATH, SOURCE_DATE_EPOCH: '1704110400' },
	});
	const seconds = Number(process.hrtime.bigint() - start) / 1e9;
	fs.closeSync(fd);
	if (run.status !== 0)
		throw new Error(`${programs[profile]} exited with ${run.status}`);
	return seconds;
}

// From the list's choice (its change event) to the link to the calendar
// (its href), as the page's clock tells them; and the longest task of the
// page's own thread meanwhile (0 if none took 50 ms, the browser's long
// task), which is how long the page could not answer.
async function pageSeconds(page, profile) {
	await page.goto(`${pathToFileURL(path.join(pageDir, 'index.html')).href}?stamp=1704110400`);
	await page.selectOption('#profile', profile);
	await page.evaluate(() => {
		const link = document.querySelector('#download');
		document.querySelector('#list').addEventListener('change', () => (window.chosen = performance.now()), true);
		window.longest = 0;
		new PerformanceObserver((entries) => {
			for (const entry of entries.getEntries())
				window.longest = Math.max(window.longest, entry.duration);
		}).observe({ type: 'longtask' });
		new MutationObserver(() => {
			if (link.hasAttribute('href') && window.ready === undefined)
				window.ready = performance.now();
		}).observe(link, { attributes: true });
	});
	await page.setInputFiles('#list', list);
	await page.waitForFunction(() => window.ready !== undefined, null, { timeout: 600000 });
	const [seconds, longest] = await page.evaluate(() => [(window.ready - window.chosen) / 1000, window.longest]);
	longestTask = Math.max(longestTask, longest);
	return seconds;
}

// The engine alone in the page: the list, read into memory first, fed
// to a new instance of the profile's module, the calendar's pieces kept.
async function engineSeconds(page, profile) {
	return page.evaluate(async (name) => {
		window.listBytes ??= new Uint8Array(await document.querySelector('#list').files[0].arrayBuffer());
		const module = new WebAssembly.Module(Uint8Array.from(atob(QUINTARO_WASM[name]), (c) => c.charCodeAt(0)));
		const pieces = [];
		const start = performance.now();
		const engine = quintaroEngine(module, { stamp: '1704110400', calendar: (p) => pieces.push(p), message() {} });
		engine.feed(window.listBytes);
		engine.finish();
		return (performance.now() - start) / 1000;
	}, profile);
}

(async () => {
	const browser = await chromium.launch({
		executablePath: chromiumPath,
		args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
	});
	const page = await (await browser.newContext()).newPage();
	console.log(`${path.basename(list)}, ${(fs.statSync(list).size / 1e6).toFixed(1)} MB, ${rounds} rounds`);
	for (const profile of ['plain', 'rfc5545']) {
		// A round to warm both, not counted.
		await pageSeconds(page, profile);
		nativeSeconds(profile);
		const times = { page: [], engine: [], program: [] };
		const ratios = { page: [], engine: [] };
		for (let round = 0; round < rounds; ++round) {
			const t = {};
			const order = round % 2 === 0 ? ['page', 'engine', 'program'] : ['program', 'engine', 'page'];
			for (const what of order)
				t[what] = what === 'page' ? await pageSeconds(page, profile)
					: what === 'engine' ? await engineSeconds(page, profile) : nativeSeconds(profile);
			for (const what of Object.keys(times))
				times[what].push(t[what]);
			ratios.page.push(t.page / t.program);
			ratios.engine.push(t.engine / t.program);
		}
		const ratio = (r) => `${median(r).toFixed(2)}x (${Math.min(...r).toFixed(2)} to ${Math.max(...r).toFixed(2)})`;
		console.log(`${profile}: program ${median(times.program).toFixed(3)} s; page ${median(times.page).toFixed(3)} s, ` +
			    `${ratio(ratios.page)}; engine alone ${median(times.engine).toFixed(3)} s, ${ratio(ratios.engine)}`);
	}
	console.log(`the page's longest task while it converted: ${Math.round(longestTask)} ms`);
	await browser.close();
	fs.rmSync(path.dirname(out), { recursive: true, force: true });
})();
