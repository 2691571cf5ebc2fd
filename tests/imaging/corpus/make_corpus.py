#!/usr/bin/python3
"""Cuts the reading corpus out of rendered pages and their truth.

usage: make_corpus.py FIXTURES_DIR RENDERED_DIR [--only NAME,...]

FIXTURES_DIR holds public/ and docs/ (screenshot, text-free twin and truth JSON per page and
scale); RENDERED_DIR holds the label pages and this folder's pages/ as the fixture maker renders
them (RENDERED_DIR/SET/NAME@Sx.png, .clean.png, .json). Writes NAME@Sx[-PIECE].png and .tsv
beside this script. Needs python3-numpy and python3-pil.
"""

import argparse
import json
import os
import sys
import unicodedata

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))

# (set, page, scale, pieces): a piece is (name, (x0, y0, x1, y1) in CSS pixels), or None for the
# whole page trimmed to its text. A piece's edges move outwards until no line is cut.
WHOLE = [None]
# The textures take most of the bytes: only the text over them and a rim around it.
TEXTURE_PIECES = [('marble', (30, 50, 540, 245)), ('bokeh', (585, 370, 995, 465)), ('chip', (30, 565, 240, 612)),
                  ('credit', (590, 595, 740, 622))]
SOURCES = [
    ('public', 'article_two_col_fr', 1, WHOLE),
    ('public', 'article_two_col_fr', 2, [('title', (60, 80, 1040, 290)), ('columns', (60, 305, 1220, 590))]),
    ('public', 'buttons_gradient_de', 1, WHOLE),
    ('public', 'buttons_gradient_de', 2, [('banner', (50, 30, 680, 190)), ('cards', (60, 195, 965, 505))]),
    ('public', 'dark_context_menu_es', 1, WHOLE),
    ('public', 'dark_context_menu_es', 2, WHOLE),
    ('public', 'preferences_en', 1, WHOLE),
    ('public', 'preferences_en', 2, WHOLE),
    ('public', 'store_ja', 1, WHOLE),
    ('public', 'store_ja', 2, WHOLE),
    ('public', 'texture_caption_it', 1, TEXTURE_PIECES),
    ('public', 'texture_caption_it', 2, TEXTURE_PIECES),
    ('docs', 'handbook_en', 1, WHOLE),
    ('docs', 'handbook_en', 2, [('contents', (250, 0, 900, 300))]),
    ('docs', 'handbook_fr', 1, WHOLE),
    ('docs', 'handbook_fr', 2, [('log', (250, 270, 1030, 405)), ('table', (250, 410, 1030, 800))]),
    ('docs', 'handbook_ja', 1, WHOLE),
    ('docs', 'handbook_ja', 2, [('top', (250, 0, 1030, 260))]),
    ('docs', 'history_de', 1, WHOLE),
    ('docs', 'history_de', 2, [('top', (75, 0, 1195, 260))]),
    ('docs', 'maintguide_es', 1, WHOLE),
    ('docs', 'maintguide_es', 2, [('lists', (75, 10, 1195, 325)), ('shell', (75, 365, 1195, 715))]),
    ('docs', 'maintguide_zh', 1, WHOLE),
    ('docs', 'maintguide_zh', 2, [('table', (75, 165, 640, 400)), ('mixed', (75, 400, 1200, 800))]),
]
LABELS = ['buttons_plates_fr', 'manual_ja', 'menu_over_content_en', 'photo_captions_de', 'settings_en', 'tabs_ja']
SOURCES += [('labels', name, scale, WHOLE) for name in LABELS for scale in (1, 2) if name != 'photo_captions_de']
SOURCES += [('labels', 'photo_captions_de', 1, WHOLE),
            ('labels', 'photo_captions_de', 2, [('title', (0, 0, 300, 70)), ('captions', (10, 230, 649, 459))])]
SOURCES += [('corpus', 'menu_bar_en', 1, WHOLE), ('corpus', 'manual_shell_en', 2, WHOLE),
            ('corpus', 'button_row_en', 1, WHOLE)]

# Tags the truth does not carry, by page and line text: what stands beside or around a line.
HAND_TAGS = {
    ('preferences_en', 'Correct spelling automatically'): ['check-box'],
    ('preferences_en', 'Use smart quotes and dashes'): ['check-box'],
    ('preferences_en', 'Capitalise the first word of sentences'): ['check-box'],
    ('settings_en', 'Play sound for notifications'): ['check-box'],
    ('settings_en', 'Show badge on the app icon'): ['check-box'],
    ('settings_en', 'Group notifications by app'): ['check-box'],
    ('settings_en', 'Repeat alerts'): ['check-box'],
}

TRIM_MARGIN = 16  # CSS pixels kept around a whole page's text: room for its plates and rims
PLATE_CONTRAST = 40  # summed RGB difference between a plate's fill and its rim or surroundings
PLATE_HEIGHT_SLACK = 2  # a tall button's padding above and below its text, in text heights
PLATE_SIDE_SLACK = 12  # a wide button's room beside its text, in text heights


def is_cjk(ch):
    o = ord(ch)
    return 0x3040 <= o <= 0x30FF or 0x3400 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0xFF00 <= o <= 0xFFEF


def is_mono(family):
    f = family.lower()
    return any(k in f for k in ('mono', 'courier', 'menlo', 'consol'))


def line_faces(truth):
    """For each line, the set of monospace flags of the runs its characters come from."""
    faces = [set() for _ in truth['lines']]
    for block in truth['blocks']:
        runs = [r for r in block['runs'] if r['chars'] > 0]
        texts = [''.join(truth['lines'][i]['text'].split()) for i in block['lines']]
        flags = []
        for r in runs:
            flags += [is_mono(r['family'])] * r['chars']
        if len(flags) != sum(len(t) for t in texts):  # runs that do not add up: the block as a whole
            for i in block['lines']:
                faces[i] = {is_mono(r['family']) for r in runs}
            continue
        at = 0
        for i, t in zip(block['lines'], texts):
            faces[i] = set(flags[at:at + len(t)])
            at += len(t)
    return faces


def distance_to_edge(clean, fill, x, y, dx, dy, limit):
    """Steps from (x, y) by (dx, dy) until the colour leaves `fill`; None past `limit` or the picture."""
    for step in range(1, limit + 1):
        px, py = x + dx * step, y + dy * step
        if not (0 <= px < clean.shape[1] and 0 <= py < clean.shape[0]):
            return None
        if np.abs(clean[py, px] - fill).sum() > PLATE_CONTRAST:
            return step
    return None


def on_plate(clean, line):
    """Whether a line sits on a small filled shape (a button, a chip, a field) that closes around it:
    an edge of the text-free picture close above and below, and within a button's width each side."""
    x, y, w, h = line['rect']
    fill = np.median(clean[y:y + h, x:x + w].reshape(-1, 3), axis=0)
    cx, cy = x + w // 2, y + h // 2
    up_down = int(h * PLATE_HEIGHT_SLACK) + 2
    sideways = int(h * PLATE_SIDE_SLACK) + 2
    return None not in (distance_to_edge(clean, fill, cx, y, 0, -1, up_down),
                        distance_to_edge(clean, fill, cx, y + h - 1, 0, 1, up_down),
                        distance_to_edge(clean, fill, x, cy, -1, 0, sideways),
                        distance_to_edge(clean, fill, x + w - 1, cy, 1, 0, sideways))


def luminance(rgb):
    return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]


def tags_of(truth, clean, i, faces, page):
    line = truth['lines'][i]
    block = truth['blocks'][line['block']]
    tags = []
    if faces[i] == {True}:
        tags.append('fixed-pitch')
    elif faces[i] == {True, False}:
        tags.append('mixed-face')
    if any(is_cjk(c) for c in line['text']):
        tags.append('cjk')
    if block['role'] in ('td', 'th'):
        tags.append('table')
    elif block['bg_kind'] == 'flat' and on_plate(clean, line):  # a texture's grain reads as edges
        tags.append('plate')
    if block['bg_kind'] != 'flat':
        tags.append('varied-bg')
    if luminance(block['style']['fg']) > luminance(block['style']['bg']):
        tags.append('light-on-dark')
    if block['font_weight'] >= 600:
        tags.append('bold')
    if block['style']['font']['italic']:
        tags.append('italic')
    if block['font_size_css'] <= 11:
        tags.append('small')
    tags += HAND_TAGS.get((page, line['text']), [])
    return tags


def text_lines(truth):
    return [i for i, l in enumerate(truth['lines']) if l['text'].strip()]


def trimmed(truth):
    s = truth['scale']
    rects = [truth['lines'][i]['rect'] for i in text_lines(truth)]
    m = TRIM_MARGIN * s
    return (max(0, min(r[0] for r in rects) - m), max(0, min(r[1] for r in rects) - m),
            min(truth['width'], max(r[0] + r[2] for r in rects) + m),
            min(truth['height'], max(r[1] + r[3] for r in rects) + m))


def widen_to_whole_lines(box, truth):
    """Moves the box's edges outwards until no text line is cut by one."""
    x0, y0, x1, y1 = box
    changed = True
    while changed:
        changed = False
        for i in text_lines(truth):
            rx, ry, rw, rh = truth['lines'][i]['rect']
            inside = rx >= x0 and ry >= y0 and rx + rw <= x1 and ry + rh <= y1
            touches = rx < x1 and rx + rw > x0 and ry < y1 and ry + rh > y0
            if touches and not inside:
                x0, y0 = min(x0, rx - 2), min(y0, ry - 2)
                x1, y1 = max(x1, rx + rw + 2), max(y1, ry + rh + 2)
                changed = True
    return max(0, x0), max(0, y0), min(truth['width'], x1), min(truth['height'], y1)


def write_piece(name, picture, clean, truth, box, page):
    x0, y0, x1, y1 = box
    faces = line_faces(truth)
    rows = []
    for i in text_lines(truth):
        rx, ry, rw, rh = truth['lines'][i]['rect']
        if rx >= x0 and ry >= y0 and rx + rw <= x1 and ry + rh <= y1:
            text = unicodedata.normalize('NFC', ' '.join(truth['lines'][i]['text'].split()))
            tags = ','.join(tags_of(truth, clean, i, faces, page)) or '-'
            rows.append(f'{rx - x0}\t{ry - y0}\t{rw}\t{rh}\t{tags}\t{text}\n')
    Image.fromarray(picture[y0:y1, x0:x1]).save(os.path.join(HERE, name + '.png'), optimize=True)
    with open(os.path.join(HERE, name + '.tsv'), 'w', encoding='utf-8') as f:
        f.write('# x\ty\tw\th\ttags\ttext\n')
        f.writelines(rows)
    print(f'{name}: {x1 - x0}x{y1 - y0}, {len(rows)} lines')


def make(folder, page, scale, pieces):
    stem = os.path.join(folder, f'{page}@{scale}x')
    with open(stem + '.json', encoding='utf-8') as f:
        truth = json.load(f)
    picture = np.array(Image.open(stem + '.png').convert('RGB'))
    clean = np.array(Image.open(stem + '.clean.png').convert('RGB')).astype(np.int32)
    for piece in pieces:
        if piece is None:
            write_piece(f'{page}@{scale}x', picture, clean, truth, trimmed(truth), page)
        else:
            label, css = piece
            box = widen_to_whole_lines(tuple(v * scale for v in css), truth)
            write_piece(f'{page}@{scale}x-{label}', picture, clean, truth, box, page)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('fixtures')
    ap.add_argument('rendered')
    ap.add_argument('--only', default='')
    args = ap.parse_args()
    only = set(filter(None, args.only.split(',')))
    for source_set, page, scale, pieces in SOURCES:
        if only and page not in only:
            continue
        base = args.fixtures if source_set in ('public', 'docs') else args.rendered
        make(os.path.join(base, source_set), page, scale, pieces)


if __name__ == '__main__':
    sys.exit(main())
