// Writes the engine's WebAssembly modules into a script for the page, as
// base64 texts in QUINTARO_WASM by profile: a page opened from file:// can
// load a script beside it, but fetch no file.
//
// node embed_wasm.js OUT.js PROFILE=FILE.wasm...
'use strict';
const fs = require('fs');

const [out, ...modules] = process.argv.slice(2);
const entries = modules.map((argument) => {
	const [profile, file] = argument.split('=');
	return `\t${profile}: '${fs.readFileSync(file).toString('base64')}',\n`;
});
fs.writeFileSync(out, `// Written by embed_wasm.js: the engine's modules, by profile.\n` +
	`/* exported QUINTARO_WASM */\nconst QUINTARO_WASM = {\n${entries.join('')}};\n`);
