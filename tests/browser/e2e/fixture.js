// Small real Messages and Contacts stores in a fresh HOME, written with the
// sqlite3 command-line tool: only the tables and columns the app reads.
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

const quote = (value) => (value === null ? 'NULL' : typeof value === 'string' ? `'${value.replaceAll("'", "''")}'` : String(value));

function runSql(file, sql) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('sqlite3', ['-bail', file], { input: sql });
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

// handles: [id]; messages: [{handle (1-based), fromMe, date, text, chat}];
// chats: [{identifier, name, handles: [1-based]}].
export function writeMessagesStore(home, { handles = [], messages = [], chats = [], bulk = '' } = {}) {
  const sql = [
    'PRAGMA journal_mode=DELETE; BEGIN;',
    'CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT);',
    'CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, handle_id INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, date INTEGER);',
    'CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, chat_identifier TEXT, display_name TEXT, group_id TEXT);',
    'CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);',
    'CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER);',
  ];
  handles.forEach((id) => sql.push(`INSERT INTO handle (id) VALUES (${quote(id)});`));
  chats.forEach((chat, i) => {
    sql.push(`INSERT INTO chat (chat_identifier, display_name, group_id) VALUES (${quote(chat.identifier)}, ${quote(chat.name ?? null)}, ${quote(`group-${i + 1}`)});`);
    chat.handles.forEach((h) => sql.push(`INSERT INTO chat_handle_join VALUES (${i + 1}, ${h});`));
  });
  messages.forEach((m, i) => {
    sql.push(`INSERT INTO message (text, handle_id, is_from_me, date) VALUES (${quote(m.text ?? null)}, ${m.handle}, ${m.fromMe ? 1 : 0}, ${m.date});`);
    if (m.chat) sql.push(`INSERT INTO chat_message_join VALUES (${m.chat}, ${i + 1});`);
  });
  sql.push(bulk, 'COMMIT;');
  runSql(messagesDb(home), sql.join('\n'));
}

// cards: [{first, last, phones: [], emails: []}]
export function writeContactsStore(home, cards) {
  const sql = [
    'BEGIN;',
    'CREATE TABLE ZABCDRECORD (Z_PK INTEGER PRIMARY KEY, ZFIRSTNAME VARCHAR, ZLASTNAME VARCHAR);',
    'CREATE TABLE ZABCDPHONENUMBER (Z_PK INTEGER PRIMARY KEY, ZOWNER INTEGER, ZFULLNUMBER VARCHAR);',
    'CREATE TABLE ZABCDEMAILADDRESS (Z_PK INTEGER PRIMARY KEY, ZOWNER INTEGER, ZADDRESS VARCHAR);',
  ];
  cards.forEach((card, i) => {
    sql.push(`INSERT INTO ZABCDRECORD VALUES (${i + 1}, ${quote(card.first ?? null)}, ${quote(card.last ?? null)});`);
    (card.phones ?? []).forEach((p) => sql.push(`INSERT INTO ZABCDPHONENUMBER (ZOWNER, ZFULLNUMBER) VALUES (${i + 1}, ${quote(p)});`));
    (card.emails ?? []).forEach((e) => sql.push(`INSERT INTO ZABCDEMAILADDRESS (ZOWNER, ZADDRESS) VALUES (${i + 1}, ${quote(e)});`));
  });
  sql.push('COMMIT;');
  runSql(contactsDb(home), sql.join('\n'));
}
