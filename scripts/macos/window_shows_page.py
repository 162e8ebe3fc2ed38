#!/usr/bin/env python3
"""Tells a window that shows the page from a blank one, from a PNG picture
of it (the launch check's screenshot, or the end-to-end tests' own).

    window_shows_page.py PICTURE.png RRGGBB [RRGGBB...]

Exit 0 when, below the title bar, the page's background colour (the first)
covers a good part of the picture but not all of it, the rest holds enough
different colours to be text and controls, and each further colour (a
screen's card, say) covers at least 1% of it; exit 1 saying what was seen.
Standard library only: it runs on a bare Mac runner."""
import struct
import sys
import zlib


def read_png(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG file')
    pos, chunks, header = 8, [], None
    while pos < len(data):
        (length,) = struct.unpack('>I', data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            chunks.append(body)
        elif kind == b'IEND':
            break
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f'unsupported PNG (depth {depth}, colour type {colour}, interlace {interlace})')
    raw = zlib.decompress(b''.join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xff
            elif kind == 2:
                line[i] = (line[i] + up) & 0xff
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xff
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xff
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def verdict(path, background, *others):
    width, height, channels, rows = read_png(path)
    targets = [tuple(int(hex_colour[i:i + 2], 16) for i in (0, 2, 4)) for hex_colour in (background, *others)]
    # Below a title bar of up to a tenth of the picture; every second pixel.
    seen, near, colours = 0, [0] * len(targets), set()
    for row in rows[height // 10::2]:
        for x in range(0, width, 2):
            r, g, b = row[x * channels:x * channels + 3]
            seen += 1
            for i, target in enumerate(targets):
                if max(abs(r - target[0]), abs(g - target[1]), abs(b - target[2])) <= 12:
                    near[i] += 1
            colours.add((r >> 4, g >> 4, b >> 4))
    shares = [n / seen if seen else 0 for n in near]
    summary = f'{width}×{height}: {shares[0]:.0%} page background, {len(colours)} colours' + ''.join(
        f', {share:.1%} #{colour}' for colour, share in zip(others, shares[1:]))
    # The floor is low because the picture may be the whole screen, where the
    # window's card covers most of what little of the page shows around it.
    ok = 0.04 <= shares[0] <= 0.97 and len(colours) >= 12 and all(share >= 0.01 for share in shares[1:])
    return ok, summary


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    try:
        ok, summary = verdict(sys.argv[1], *sys.argv[2:])
    except (OSError, ValueError, zlib.error, struct.error, TypeError) as error:
        print(f'window check: cannot read {sys.argv[1]}: {error}', file=sys.stderr)
        return 1
    print(f'window check: {"shows the page" if ok else "BLANK or not the page"} ({summary})')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
