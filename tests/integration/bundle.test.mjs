// The deployment's web-service tokens reach the page only from the host at run time:
// neither the built page bundle nor the page files packed into the program carry one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { buildDir as buildFolder } from '../support/build.mjs';

const buildDir = buildFolder();
const pageDist = path.join(buildDir, 'page-dist');
const assetsCpp = path.join(buildDir, 'src', 'embedded_assets.cpp');
const deploymentCpp = path.join(buildDir, 'src', 'embedded_deployment.cpp');

function deploymentFile() {
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  const line = cache.split('\n').find((l) => l.startsWith('DEPLOYMENT_FILE:'));
  assert.ok(line, 'DEPLOYMENT_FILE in CMakeCache.txt');
  return line.slice(line.indexOf('=') + 1).trim();
}

// Real tokens only: a two-character placeholder such as "--" is no secret and occurs
// in any stylesheet.
const tokens = JSON.parse(fs.readFileSync(deploymentFile(), 'utf8'))
  .plataforms.map((p) => p.token)
  .filter((t) => /^[0-9a-f]{32}$/.test(t));

function filesUnder(dir) {
  return fs.readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile())
    .map((e) => path.join(e.parentPath ?? e.path, e.name));
}

// The byte arrays of a generated source: `constexpr char NAME[] = "..." "...";`
function cppLiterals(source) {
  const arrays = new Map();
  const decl = /char (\w+)\[\] =((?:\s*"(?:[^"\\]|\\.)*")+);/g;
  for (const [, name, body] of source.matchAll(decl)) {
    const bytes = [];
    for (const [, chunk] of body.matchAll(/"((?:[^"\\]|\\.)*)"/g)) {
      for (let i = 0; i < chunk.length; i++) {
        if (chunk[i] !== '\\') { bytes.push(chunk.charCodeAt(i)); continue; }
        const octal = /^[0-7]{1,3}/.exec(chunk.slice(i + 1));
        if (octal) { bytes.push(parseInt(octal[0], 8)); i += octal[0].length; continue; }
        const simple = { n: 10, t: 9, r: 13, '\\': 92, '"': 34, "'": 39, '?': 63 }[chunk[i + 1]];
        assert.notEqual(simple, undefined, `escape \\${chunk[i + 1]} in ${name}`);
        bytes.push(simple);
        i += 1;
      }
    }
    arrays.set(name, Buffer.from(bytes));
  }
  return arrays;
}

// path -> decompressed bytes, from the table at the end of the packed source.
function packedFiles() {
  const source = fs.readFileSync(assetsCpp, 'latin1');
  const arrays = cppLiterals(source);
  const files = new Map();
  for (const [, file, , name, size] of source.matchAll(/\{"([^"]+)", \{"([^"]+)", bytes\((\w+)\), (\d+)\}\}/g)) {
    const body = zlib.brotliDecompressSync(arrays.get(name));
    assert.equal(body.length, Number(size), `${file}: recorded size`);
    files.set(file, body);
  }
  return files;
}

function assertNoToken(where, bytes) {
  const text = bytes.toString('latin1');
  for (const token of tokens) {
    assert.ok(!text.includes(token), `${where} contains the token ${token.slice(0, 4)}…`);
  }
}

test('the build uses a deployment with at least one real token', (t) => {
  if (tokens.length === 0) t.skip('every token of this deployment is a placeholder');
});

test('the token search sees a token where one is embedded', () => {
  // The deployment source is the one place the tokens belong; finding them there shows
  // that the decoding below can find a token at all.
  if (tokens.length === 0) return;
  const source = fs.readFileSync(deploymentCpp, 'latin1');
  const start = source.indexOf('embedded_deployment_json()');
  assert.ok(start >= 0, 'embedded_deployment_json() in the deployment source');
  const json = cppLiterals(source.slice(start, source.indexOf('\n}\n', start))).get('kData');
  assert.ok(tokens.every((tok) => json.toString('latin1').includes(tok)));
});

test('the page bundle contains no token', () => {
  const files = filesUnder(pageDist);
  assert.ok(files.some((f) => f.endsWith('index.html')), 'page-dist holds the built page');
  for (const file of files) assertNoToken(path.relative(pageDist, file), fs.readFileSync(file));
});

test('the packed page files are the bundle, unchanged, and contain no token', () => {
  const packed = packedFiles();
  const expected = filesUnder(pageDist)
    .map((f) => '/' + path.relative(pageDist, f).split(path.sep).join('/'))
    .filter((p) => p === '/index.html' || p.startsWith('/assets/') || /^\/[^/]+\.svg$/.test(p))
    .sort();
  assert.deepEqual([...packed.keys()].sort(), expected);
  for (const [file, body] of packed) {
    assert.ok(body.equals(fs.readFileSync(path.join(pageDist, file))), `${file}: bytes differ`);
    assertNoToken(`packed ${file}`, body);
  }
  assertNoToken('embedded_assets.cpp', fs.readFileSync(assetsCpp));
});
