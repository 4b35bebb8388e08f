// Checks the rule "no folder circle" for one source tree: `node scripts/check-imports.mjs ui/src` (the page's
// imports of .ts/.tsx modules) or `node scripts/check-imports.mjs src` (the core's `#include "folder/file"`).
// A folder is a directory of the tree ("views/logs", "commands"). It prints every circle of folders that reach one
// another through their files, and every import or include that runs back up: one whose file leads, through its own
// imports, back into the folder that imports it. Exits 1 when it finds either, 2 on a wrong argument.
//
// Only imports written in the code count: the frame finds the views' slot modules by a glob pattern, a dependency
// the other way round by design. Tests (`*.test.ts(x)`) are not part of the tree: they sit beside what they test and
// reach down into the shared test helpers (ui/src/testing), which reach the code they help to test.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';

const tree = process.argv[2];
if (!tree || !existsSync(tree) || !statSync(tree).isDirectory()) {
  console.error('usage: node scripts/check-imports.mjs <source folder>');
  process.exit(2);
}
const root = path.resolve(tree);

const scriptExtensions = ['.ts', '.tsx'];
const nativeExtensions = ['.hpp', '.cpp', '.h', '.cc'];
const isScript = (file) => scriptExtensions.includes(path.extname(file)) && !/\.(?:d|test)\.tsx?$/.test(file);
const isNative = (file) => nativeExtensions.includes(path.extname(file));

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'node_modules' ? [] : sourceFiles(full);
    return isScript(full) || isNative(full) ? [full] : [];
  });
}

// `import … from '…'` and `export … from '…'` (types too, over several lines), `import '…'` and `import('…')`.
const scriptImport = new RegExp(
  [
    String.raw`^\s*(?:import|export)\s+(?:type\s+)?(?:[\w$]+\s*,?\s*)?(?:\{[^}]*\}\s*)?(?:\*\s*(?:as\s+[\w$]+\s*)?)?` +
      String.raw`from\s*['"]([^'"]+)['"]`,
    String.raw`^\s*import\s*['"]([^'"]+)['"]`,
    String.raw`\bimport\(\s*['"]([^'"]+)['"]\s*\)`,
  ].join('|'),
  'gm',
);
const nativeInclude = /^\s*#\s*include\s*"([^"]+)"/gm;

// The file a relative module path names, if it is one of the tree's modules.
function resolveScript(from, specifier) {
  if (!specifier.startsWith('.')) return null;
  const base = path.resolve(path.dirname(from), specifier);
  const candidates = [
    base,
    ...scriptExtensions.map((ext) => base + ext),
    ...scriptExtensions.map((ext) => path.join(base, `index${ext}`)),
  ];
  return candidates.find((file) => isScript(file) && existsSync(file) && statSync(file).isFile()) ?? null;
}

// Includes are written from the tree's root; one beside the including file is found there first.
function resolveNative(from, name) {
  return [path.resolve(path.dirname(from), name), path.resolve(root, name)].find((file) => existsSync(file)) ?? null;
}

function importsOf(file) {
  const text = readFileSync(file, 'utf8');
  const found = [];
  if (isScript(file)) {
    for (const match of text.matchAll(scriptImport)) {
      const target = resolveScript(file, match[1] ?? match[2] ?? match[3]);
      if (target) found.push(target);
    }
  } else {
    for (const match of text.matchAll(nativeInclude)) {
      const target = resolveNative(file, match[1]);
      if (target?.startsWith(root + path.sep)) found.push(target);
    }
  }
  return [...new Set(found)];
}

const relative = (file) => path.relative(root, file).split(path.sep).join('/');
const folderOf = (file) => path.posix.dirname(relative(file));

const files = sourceFiles(root).sort();
const imports = new Map(files.map((file) => [file, importsOf(file)]));

// The folders each file reaches through its imports, itself included.
const reachCache = new Map();
function foldersReached(start) {
  if (reachCache.has(start)) return reachCache.get(start);
  const seen = new Set([start]);
  const todo = [start];
  const folders = new Set();
  while (todo.length > 0) {
    const file = todo.pop();
    folders.add(folderOf(file));
    for (const next of imports.get(file) ?? []) {
      if (!seen.has(next)) {
        seen.add(next);
        todo.push(next);
      }
    }
  }
  reachCache.set(start, folders);
  return folders;
}

const edges = new Map();
const backUp = [];
for (const [file, targets] of imports) {
  const from = folderOf(file);
  for (const target of targets) {
    const to = folderOf(target);
    if (to === from) continue;
    if (!edges.has(from)) edges.set(from, new Set());
    edges.get(from).add(to);
    if (foldersReached(target).has(from)) backUp.push(`${relative(file)} -> ${relative(target)}`);
  }
}

// Strongly connected folders (Tarjan): each group of two or more is a circle.
function circles() {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const groups = [];
  let next = 0;
  const visit = (folder) => {
    index.set(folder, next);
    low.set(folder, next);
    next++;
    stack.push(folder);
    onStack.add(folder);
    for (const to of edges.get(folder) ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(folder, Math.min(low.get(folder), low.get(to)));
      } else if (onStack.has(to)) {
        low.set(folder, Math.min(low.get(folder), index.get(to)));
      }
    }
    if (low.get(folder) !== index.get(folder)) return;
    const group = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      group.push(member);
    } while (member !== folder);
    if (group.length > 1) groups.push(group.sort());
  };
  for (const folder of [...new Set(files.map(folderOf))].sort()) if (!index.has(folder)) visit(folder);
  return groups.sort((a, b) => a[0].localeCompare(b[0]));
}

// Every simple cycle within one group, each written from its smallest folder.
function cyclesOf(group) {
  const members = new Set(group);
  const found = [];
  const walk = (first, trail) => {
    for (const to of [...(edges.get(trail.at(-1)) ?? [])].sort()) {
      if (to === first) found.push([...trail, first].join(' -> '));
      else if (members.has(to) && to > first && !trail.includes(to)) walk(first, [...trail, to]);
    }
  };
  for (const first of group) walk(first, [first]);
  return found;
}

const groups = circles();
for (const group of groups) {
  console.log(`folder circle: {${group.join(', ')}}`);
  for (const cycle of cyclesOf(group)) console.log(`  ${cycle}`);
}
for (const line of backUp.sort()) console.log(`runs back up: ${line}`);
const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;
const link = files.some(isNative) ? 'include' : 'import';
console.log(
  `${tree}: ${plural(groups.length, 'folder circle')}, ${plural(backUp.length, link)} running back up ` +
    `(${files.length} files in ${new Set(files.map(folderOf)).size} folders)`,
);
process.exit(groups.length > 0 || backUp.length > 0 ? 1 : 0);
