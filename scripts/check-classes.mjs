// Fails when a class that a page or script names has no rule in the built
// stylesheet (the one src/views/asset_paths.h links): a typo, a class that
// this Tailwind version does not know, or a stylesheet not rebuilt after a
// view changed. Reads class="..." in the markup (also inside C++ literals and
// JS strings), className assignments and classList.add/remove/toggle calls.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// Classes that no rule styles on purpose, beside those the scripts select on
// (which count as hooks by themselves): name → why.
const markers = new Map([
  ['group', "Tailwind's marker for group-* variants; no rule of its own"],
  ['chart-message', 'the browser tests find the text shown in place of a chart by it'],
]);

function sources() {
  const list = (dir, pattern) =>
    fs
      .readdirSync(path.join(root, dir))
      .filter((f) => pattern.test(f))
      .map((f) => path.join(dir, f));
  return [...list('src/views', /\.(cc|h)$/), ...list('static/js', /\.js$/)].filter(
    (f) => f !== 'src/views/asset_paths.h',
  );
}

// Every class token a file names, with the line it stands on.
function usedClasses(text) {
  const found = [];
  const add = (value, index) => {
    const line = text.slice(0, index).split('\n').length;
    for (const token of value.split(/\s+/)) if (token) found.push({ name: token, line });
  };
  // class="a b" in HTML, class=\"a b\" inside a C++ literal, class='a b';
  // a value broken off by a C++ expression ends at the literal's quote.
  for (const m of text.matchAll(/\bclass=(\\?["'])([^"'\\]*)/g)) add(m[2], m.index);
  for (const m of text.matchAll(/\.className\s*=\s*(['"`])([^'"`]*)\1/g)) add(m[2], m.index);
  for (const m of text.matchAll(/\.classList\.(?:add|remove|toggle)\(([^)]*)\)/g)) {
    for (const arg of m[1].matchAll(/(['"])([^'"]*)\1/g)) add(arg[2], m.index);
  }
  return found;
}

// Classes the scripts find elements by: ".name" in a selector string passed to
// querySelector(All), closest or matches, and classList.contains arguments.
function hookClasses(text) {
  const hooks = new Set();
  for (const m of text.matchAll(/\.(?:querySelector(?:All)?|closest|matches)\((['"])([^'"]*)\1/g)) {
    for (const c of m[2].matchAll(/\.([\w-]+)/g)) hooks.add(c[1]);
  }
  for (const m of text.matchAll(/\.classList\.contains\((['"])([^'"]*)\1/g)) hooks.add(m[2]);
  return hooks;
}

// Every class a selector of the stylesheet names, unescaped ("hover\:x" → "hover:x").
function styledClasses(css) {
  const names = new Set();
  for (const m of css.matchAll(/\.((?:[\w-]|\\[0-9a-fA-F]{1,6} ?|\\[^0-9a-fA-F\n])+)/g)) {
    names.add(
      m[1].replace(/\\([0-9a-fA-F]{1,6}) ?|\\(.)/g, (_, hex, ch) =>
        hex ? String.fromCodePoint(parseInt(hex, 16)) : ch,
      ),
    );
  }
  return names;
}

function stylesheet() {
  const header = fs.readFileSync(path.join(root, 'src/views/asset_paths.h'), 'utf8');
  const m = /kStylesheetPath = "\/static\/([^"]+)"/.exec(header);
  if (!m) throw new Error('src/views/asset_paths.h names no stylesheet');
  return path.join('static', m[1]);
}

function main() {
  const cssFile = stylesheet();
  const styled = styledClasses(fs.readFileSync(path.join(root, cssFile), 'utf8'));
  const texts = sources().map((file) => [file, fs.readFileSync(path.join(root, file), 'utf8')]);
  const hooks = new Set(texts.flatMap(([, text]) => [...hookClasses(text)]));
  const missing = [];
  for (const [file, text] of texts) {
    for (const { name, line } of usedClasses(text)) {
      if (!styled.has(name) && !hooks.has(name) && !markers.has(name)) {
        missing.push(`${file}:${line}: ${name}`);
      }
    }
  }
  if (missing.length > 0) {
    console.error(`classes without a rule in ${cssFile}:\n  ${missing.join('\n  ')}`);
    console.error(
      'Fix the class name, or run scripts/build-assets.sh if the stylesheet is older than the views;\n' +
        'a class kept only for scripts or tests goes into the marker list of scripts/check-classes.mjs.',
    );
    process.exit(1);
  }
  console.log(`every class the pages and scripts name has a rule in ${cssFile}`);
}

main();
