// The backup's folder names and its manifest: a controller names itself, so
// every name here is one a hostile or careless controller could send.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { backupEntries, backupFileName, backupSummary } from '../../src/web/page/backupfiles.js';
import { folderNames } from '../../src/web/page/folders.js';
import { strings } from '../../src/web/page/strings.js';

const mac = 'A4:CF:12:0B:1C:2D';
const long = 'Éclairage de la grande salle de réception du rez-de-chaussée, côté jardin';

// Each case alone: [name, MAC, folder].
const alone = [
  ['Salle 3 plafond', mac, 'Salle 3 plafond (0B1C2D)'],
  ['Salle 3 plafond', 'a4cf120b1c2d', 'Salle 3 plafond (0B1C2D)'],
  ['Salle 3 plafond', '', 'Salle 3 plafond'],
  ['../../etc/passwd', mac, 'etc passwd (0B1C2D)'],
  ['..\\..\\Windows\\System32', mac, 'Windows System32 (0B1C2D)'],
  ['a/../b', mac, 'a . b (0B1C2D)'],
  ['..', mac, 'controller (0B1C2D)'],
  ['C:\\boot', mac, 'C boot (0B1C2D)'],
  ['<script>"x"|y?*', mac, 'script x y (0B1C2D)'],
  ['Line\r\nbreak\ttab\u0000nul\u007fdel', mac, 'Line break tab nul del (0B1C2D)'],
  ['.hidden', mac, 'hidden (0B1C2D)'],
  ['  trailing dots. . .', '', 'trailing dots'],
  ['CON', mac, '_CON (0B1C2D)'],
  ['con', '', '_con'],
  ['NUL.txt', mac, '_NUL.txt (0B1C2D)'],
  ['com1', mac, '_com1 (0B1C2D)'],
  ['LPT9 ', mac, '_LPT9 (0B1C2D)'],
  ['CONSOLE', mac, 'CONSOLE (0B1C2D)'],
  ['xCON', mac, 'xCON (0B1C2D)'],
  ['CON .txt', mac, '_CON .txt (0B1C2D)'],
  ['COM10', mac, 'COM10 (0B1C2D)'],
  ['WLED-Cuisine', mac, 'Corvalite-Cuisine (0B1C2D)'],
  // Unicode stays readable: accents composed, scripts and emoji kept.
  ['Cafe\u0301 d\u2019été ☀', mac, 'Café d’été ☀ (0B1C2D)'],
  ['会議室 天井', mac, '会議室 天井 (0B1C2D)'],
  ['Спальня 🛏️', mac, 'Спальня 🛏️ (0B1C2D)'],
  // A name cannot show other than it is: no reordering marks.
  ['abc\u202Egnp.exe', mac, 'abc gnp.exe (0B1C2D)'],
  ['', mac, 'controller (0B1C2D)'],
  // The MAC's last six hex digits, whatever its notation; fewer give none.
  ['Salle', '0b1c2d', 'Salle (0B1C2D)'],
  ['Salle', 'A4-CF-12-0B-1C-2D', 'Salle (0B1C2D)'],
  ['Salle', '1c2d', 'Salle'],
];

test('each name made a safe and readable folder', () => {
  for (const [name, m, want] of alone) {
    assert.deepEqual(folderNames([{ name, mac: m }]), [want], JSON.stringify(name));
  }
});

test('a long name is cut to 64 characters, its MAC kept, no dot or space at the cut', () => {
  const [folder] = folderNames([{ name: long, mac }]);
  assert.equal(Array.from(folder).length, 64);
  assert.equal(folder, 'Éclairage de la grande salle de réception du rez-de-cha (0B1C2D)');
  const [emoji] = folderNames([{ name: '💡'.repeat(80), mac }]);
  assert.equal(Array.from(emoji).length, 64);
  assert.ok(emoji.endsWith('💡 (0B1C2D)'));   // no half of a character left
  const fits = 'y'.repeat(64 - ' (0B1C2D)'.length);
  assert.deepEqual(folderNames([{ name: fits, mac }]), [fits + ' (0B1C2D)']);
  const [cutAtSpace] = folderNames([{ name: 'x'.repeat(54) + ' . yz', mac }]);
  assert.equal(cutAtSpace, 'x'.repeat(54) + ' (0B1C2D)');
});

test('controllers that would share a folder get distinct ones, without regard to case', () => {
  const got = folderNames([
    { name: 'Salon', mac },
    { name: 'SALON', mac },                    // the same MAC tail announced twice
    { name: 'Salon', mac: '00:11:22:0B:1C:2D' },
    { name: 'Salon/', mac },
    { name: 'Salon' },
    { name: 'salon' },
    { name: 'manifest.csv' },                  // the manifest's own name
    { name: long, mac },
    { name: long, mac },
    { name: '', ip: '10.0.0.5' },
  ]);
  assert.deepEqual(got, [
    'Salon (0B1C2D)', 'SALON (0B1C2D) (2)', 'Salon (0B1C2D) (3)', 'Salon (0B1C2D) (4)', 'Salon', 'salon (2)',
    'manifest.csv (2)',
    'Éclairage de la grande salle de réception du rez-de-cha (0B1C2D)',
    'Éclairage de la grande salle de réception du rez-de (0B1C2D) (2)',
    '10.0.0.5',
  ]);
  assert.equal(new Set(got.map((f) => f.toLowerCase())).size, got.length);
  assert.ok(got.every((f) => Array.from(f).length <= 64));
});

const bytes = (s) => new TextEncoder().encode(s);
const results = [
  { device: { name: '=HYPERLINK("x")', mac, ip: '10.0.0.5', version: '0.15.0' },
    files: { 'cfg.json': bytes('{"a":1}'), 'presets.json': { reason: 'locked' } } },
  { device: { name: 'Hall; "B"', mac: '', ip: '10.0.0.6', version: '0.14.4' },
    files: { 'cfg.json': { reason: 'no answer' }, 'presets.json': { reason: 'no answer' } } },
];
const manifestOf = (rows, t) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(backupEntries(rows, t)['manifest.csv']);
const manifest = (t) => manifestOf(results, t);

test('the manifest follows the export: mark, separator and header by language, quoting, formulas guarded', () => {
  assert.equal(manifest(strings.en),
    '\uFEFFName,MAC,IP,Version,Folder,cfg.json,presets.json\r\n' +
    `"'=HYPERLINK(""x"")",${mac},10.0.0.5,0.15.0,'=HYPERLINK( x ) (0B1C2D),7,locked\r\n` +
    '"Hall; ""B""",,10.0.0.6,0.14.4,,no answer,no answer\r\n');
  assert.equal(manifest(strings.fr),
    '\uFEFFNom;MAC;IP;Version;Dossier;cfg.json;presets.json\r\n' +
    `"'=HYPERLINK(""x"")";${mac};10.0.0.5;0.15.0;'=HYPERLINK( x ) (0B1C2D);7;verrouillé\r\n` +
    '"Hall; ""B""";;10.0.0.6;0.14.4;;pas de réponse;pas de réponse\r\n');
});

test('only the files saved are in the zip, and a controller with none has no folder', () => {
  const entries = backupEntries(results, strings.en);
  assert.deepEqual(Object.keys(entries), ['=HYPERLINK( x ) (0B1C2D)', 'manifest.csv']);
  assert.deepEqual(Object.keys(entries['=HYPERLINK( x ) (0B1C2D)']), ['cfg.json']);
});

test('the zip is named by the local day and time', () => {
  assert.equal(backupFileName(new Date(2027, 0, 4, 9, 5)), 'corvalite-backup-2027-01-04-0905.zip');
});

test('the line afterwards: how many were saved whole, and each one that was not, with why, in both languages', () => {
  const whole = { device: { name: 'Salon' }, files: { 'cfg.json': bytes('{}'), 'presets.json': bytes('{}') } };
  const partial = { device: { name: 'WLED-Hall' }, files: { 'cfg.json': bytes('{}'), 'presets.json': { reason: 'not found' } } };
  const none = { device: { name: 'Cuisine' }, files: {} };   // not asked: no reply at all
  assert.equal(backupSummary([whole, whole], strings.en), 'Saved 2 of 2 controllers whole.');
  assert.equal(backupSummary([whole], strings.fr), '1 contrôleur sur 1 sauvegardé en entier.');
  assert.equal(backupSummary([whole, partial, none], strings.en),
    'Saved 1 of 3 controllers whole. Not whole: Corvalite-Hall (presets.json: not found); ' +
    'Cuisine (cfg.json: no answer, presets.json: no answer).');
  assert.equal(backupSummary([partial, none, whole, whole], strings.fr),
    '2 contrôleurs sur 4 sauvegardés en entier. Incomplets : Corvalite-Hall (presets.json : introuvable) ; ' +
    'Cuisine (cfg.json : pas de réponse, presets.json : pas de réponse).');
  assert.ok(manifestOf([none], strings.en).endsWith(',,,,,no answer,no answer\r\n'));
  // A reason the page does not know is shown as the tool gave it.
  const odd = { device: { name: 'X' }, files: { 'cfg.json': { reason: 'teapot' }, 'presets.json': bytes('{}') } };
  assert.equal(backupSummary([odd], strings.en), 'Saved 0 of 1 controller whole. Not whole: X (cfg.json: teapot).');
});
