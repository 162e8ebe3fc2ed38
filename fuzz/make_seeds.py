#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz corpora into fuzz/corpus/<target>/.

The corpora also hold inputs the fuzzers found themselves (merged with
-merge=1); this script only makes the starting points: page calls, texts,
and small store files, the latter as SQLite writes them so that the damaged
store paths start from a real file. Archived message bodies come from
chatbloomed-fixture, the store writers' own tool: build it first (it is in
build/ unless CHATBLOOMED_FIXTURE_TOOL names it). Run it from anywhere; it
overwrites only the files named seed-*.
"""
import json
import os
import random
import sqlite3
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE_TOOL = os.environ.get("CHATBLOOMED_FIXTURE_TOOL",
                              os.path.join(HERE, "..", "build", "chatbloomed-fixture"))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def typedstream(text):
    return subprocess.run([FIXTURE_TOOL, "typedstream", text], check=True, capture_output=True).stdout


def calls():
    def call(cmd, args=None):
        message = {"cmd": cmd}
        if args is not None:
            message["args"] = args
        return json.dumps(message, separators=(",", ":"))

    seeds = {
        "check": call("check_permissions"),
        "check-extra": call("check_permissions", {"year": 2025}),
        "analyze": call("analyze_messages", {"year": 2025}),
        "analyze-float": '{"cmd":"analyze_messages","args":{"year":2025.0}}',
        "analyze-exp": '{"cmd":"analyze_messages","args":{"year":2e3}}',
        "analyze-string": call("analyze_messages", {"year": "2025"}),
        "analyze-big": call("analyze_messages", {"year": 2147483648}),
        "analyze-min": call("analyze_messages", {"year": -2147483648}),
        "analyze-none": call("analyze_messages", {}),
        "analyze-no-args": call("analyze_messages"),
        "imessage": call("open_imessage", {"phoneOrEmail": "+15551234567"}),
        "imessage-empty": call("open_imessage", {"phoneOrEmail": ""}),
        "imessage-null": call("open_imessage", {"phoneOrEmail": None}),
        "imessage-nul": '{"cmd":"open_imessage","args":{"phoneOrEmail":"a\\u0000b"}}',
        "settings": call("open_system_settings"),
        "years": call("list_years"),
        "years-extra": call("list_years", {"year": 2025}),
        "plugin": call("plugin:shell|open", {"path": "/"}),
        "case": call("Check_Permissions"),
        "blank": call("check_permissions "),
        "args-array": '{"cmd":"analyze_messages","args":[2025]}',
        "not-json": "{\"cmd\":",
        "raw-check": "check_permissions\0{}",
        "raw-analyze": "analyze_messages\0{\"year\":1970}",
        "raw-years": "list_years\0[]",
        "raw-bytes-name": b"\xff\xfeanalyze\0{}",
    }
    for name, data in seeds.items():
        put("dispatcher", name, data)


def texts():
    seeds = {
        "words": "HELLO hello Hello hello-world the and you dont im",
        "edges": "Don't I'm café naïve R2D2 x2 snake_case ok😂 İstanbul ΣΑΣ",
        "emojis": "😂😂 😂 👍🏽 ❤️ 🇺🇸🇬🇧 1️⃣ 👨‍👩‍👧 ⭐ ⌚ ‼ 🀄",
        "invalid": b"ok \xc3\x28 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf \xe2\x82",
        "pieces": "first text".encode() + b"\xff" + "second 😂 text".encode() + b"\xff\xff",
        "body": typedstream("hey 😂 see you at the beach"),
        "body-long": typedstream("beach " * 30),
        "body-cut": typedstream("cut short")[:typedstream("cut short").index(b"cut short") + 3],
    }
    for name, data in seeds.items():
        put("text_tallies", name, data)


def store_file(build):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "store.db")
        db = sqlite3.connect(path)
        db.execute("PRAGMA page_size=512")
        build(db)
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()


def messages_file(db):
    db.executescript(
        "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL);"
        "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, handle_id INTEGER DEFAULT 0,"
        " is_from_me INTEGER DEFAULT 0, date INTEGER, attributedBody BLOB, associated_message_type INTEGER DEFAULT 0);"
        "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, chat_identifier TEXT, display_name TEXT,"
        " group_id TEXT);"
        "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);"
        "CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER);"
        "CREATE INDEX message_idx_date ON message(date);")
    db.execute("INSERT INTO handle (id) VALUES ('+15550100110'), ('sam@example.org')")
    db.execute("INSERT INTO chat (chat_identifier) VALUES ('chat7')")
    db.execute("INSERT INTO chat_handle_join VALUES (1, 1), (1, 2)")
    new_year = 757382400  # 2025-01-01 in seconds since 2001
    for i in range(12):
        date = (new_year + i * 86400 * 30) * 1000000000
        db.execute("INSERT INTO message (text, handle_id, is_from_me, date, attributedBody) VALUES (?, ?, ?, ?, ?)",
                   (None if i % 3 else "see you 😂", 1 + i % 2, i % 2, date, typedstream("body %d" % i)))
        db.execute("INSERT INTO chat_message_join VALUES (1, ?)", (i + 1,))


def contacts_file(db):
    db.executescript(
        "CREATE TABLE ZABCDRECORD (Z_PK INTEGER PRIMARY KEY, ZFIRSTNAME VARCHAR, ZLASTNAME VARCHAR);"
        "CREATE TABLE ZABCDPHONENUMBER (Z_PK INTEGER PRIMARY KEY, ZOWNER INTEGER, ZFULLNUMBER VARCHAR);"
        "CREATE TABLE ZABCDEMAILADDRESS (Z_PK INTEGER PRIMARY KEY, ZOWNER INTEGER, ZADDRESS VARCHAR);")
    db.execute("INSERT INTO ZABCDRECORD VALUES (1, 'Alex', 'Kim'), (2, '  ', NULL), (3, NULL, 'Lee')")
    db.execute("INSERT INTO ZABCDPHONENUMBER VALUES (1, 1, '+1 (555) 010-0110'), (2, 2, 'n/a'), (3, 3, 5550100)")
    db.execute("INSERT INTO ZABCDEMAILADDRESS VALUES (1, 3, 'Sam@Example.ORG')")


def described_stores():
    rng = random.Random(2025)
    for flags in (0x00, 0x0F, 0x8B, 0x36, 0x52, 0xE7):
        put("message_scan", "shape-%02x" % flags, bytes([flags]) + bytes(rng.randrange(256) for _ in range(600)))
    for flags in (0x00, 0x01, 0x02, 0x04, 0x08, 0x10):
        put("contacts", "shape-%02x" % flags, bytes([flags]) + bytes(rng.randrange(256) for _ in range(300)))
    put("message_scan", "file", store_file(messages_file))
    put("contacts", "file", store_file(contacts_file))


if __name__ == "__main__":
    calls()
    texts()
    described_stores()
