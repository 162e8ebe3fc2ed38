// Small real Messages and Contacts stores in a fresh HOME, written by
// chatbloomed-fixture, the support library's tool: only the tables and
// columns the app reads.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { buildDir } from './harness.js';

const APPLE_EPOCH = 978_307_200;

// Nanoseconds since 2001-01-01 UTC, as newer stores write them.
export function appleNanos(year, month, day, hour = 12, minute = 0) {
  return BigInt(Date.UTC(year, month - 1, day, hour, minute) / 1000 - APPLE_EPOCH) * 1_000_000_000n;
}

// Every folder made here lives under one per-run folder, removed at exit.
let scratch;
export function makeHome(prefix = 'home-') {
  if (!scratch) {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'chatbloomed-e2e-'));
    process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
  }
  return fs.mkdtempSync(path.join(scratch, prefix));
}

// Where the app looks for the stores in a home, as the store writers' tool
// says: the paths have one owner, in the app's sources.
const storePaths = (home) => JSON.parse(execFileSync(path.join(buildDir, 'chatbloomed-fixture'), ['paths', home]));
export const messagesDb = (home) => storePaths(home).messagesDb;
export const contactsDb = (home) => storePaths(home).contactsStore;

// Writes through the store writers' own tool; dates may be BigInt.
function runFixture(kind, home, layout) {
  const input = JSON.stringify(layout, (key, value) => (typeof value === 'bigint' ? value.toString() : value));
  execFileSync(path.join(buildDir, 'chatbloomed-fixture'), [kind, home], { input });
}

// handles: [id]; messages: [{handle (1-based), fromMe, date, text, chat}];
// chats: [{identifier, name, handles: [1-based]}]; bulk: SQL run after the rows.
export function writeMessagesStore(home, { handles = [], messages = [], chats = [], bulk = '' } = {}) {
  runFixture('messages', home, { handles, messages, chats, bulk });
}

// cards: [{first, last, phones: [], emails: []}]
export function writeContactsStore(home, cards) {
  runFixture('contacts', home, cards);
}
