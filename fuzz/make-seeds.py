#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_jpeg (the odd JPEGs), fuzz_templatecheck, fuzz_run and
fuzz_photometa into fuzz/corpus/. The seeds are kept in the repository; this only says how they were made and
makes them again. Needs cjpeg (Debian's libjpeg-turbo-progs, which tools/install-deps.sh
--bench installs).

    fuzz/make-seeds.py
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, 'corpus')


def ppm(width, height, gray=False):
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b = (x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x ^ y) * 37 % 256)
            pixels += bytes([r]) if gray else bytes([r, g, b])
    return (b'P5' if gray else b'P6') + b'\n%d %d\n255\n' % (width, height) + bytes(pixels)


def cjpeg(width, height, *options, gray=False):
    with tempfile.NamedTemporaryFile(suffix='.pnm') as f:
        f.write(ppm(width, height, gray))
        f.flush()
        return subprocess.run(['cjpeg', *options, f.name], check=True, capture_output=True).stdout


def exif(orientation, big_endian=False):
    """An APP1 segment holding only the orientation tag."""
    e = '>' if big_endian else '<'
    tiff = (b'MM' if big_endian else b'II') + struct.pack(e + 'HI', 42, 8)
    tiff += struct.pack(e + 'H', 1) + struct.pack(e + 'HHIHH', 0x0112, 3, 1, orientation, 0)
    tiff += struct.pack(e + 'I', 0)
    body = b'Exif\x00\x00' + tiff
    return b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body


def with_segment(jpeg, segment):
    return jpeg[:2] + segment + jpeg[2:]


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def odd_jpegs():
    base = cjpeg(13, 9)
    jpegs = {
        'tiny-1x1': cjpeg(1, 1),
        'wide-61x3': cjpeg(61, 3),
        'tall-2x47': cjpeg(2, 47),
        'prog-17x11': cjpeg(17, 11, '-progressive'),
        'gray-prog': cjpeg(9, 14, '-progressive', gray=True),
        'arith': cjpeg(12, 12, '-arithmetic'),
        'restart': cjpeg(24, 16, '-restart', '1B'),
        'sample-411': cjpeg(20, 10, '-sample', '4x1,1x1,1x1'),
        'sample-12': cjpeg(10, 20, '-sample', '1x2,1x1,1x1'),
        'sample-111': cjpeg(10, 10, '-sample', '1x1,1x1,1x1'),
        'rgb-colorspace': cjpeg(8, 8, '-rgb'),
        'q1': cjpeg(16, 16, '-quality', '1'),
        'truncated-prog': cjpeg(30, 20, '-progressive')[:-60],
        'no-eoi': base[:-2],
        'two-sof': base[:2] + base[2:].replace(b'\xff\xc0', b'\xff\xc0\x00\x11\x08\x00\x09\x00\x0d\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xc0', 1),
    }
    for orientation in range(1, 9):
        jpegs['exif-%d' % orientation] = with_segment(base, exif(orientation))
    jpegs['exif-6-be'] = with_segment(base, exif(6, big_endian=True))
    jpegs['exif-9'] = with_segment(base, exif(9))
    jpegs['exif-cut'] = with_segment(base, exif(3)[:16])
    return jpegs


TEMPLATE_ALL_TAGS = (
    '<html><head><meta charset="utf-8"><title>~InsertCaption~ ~InsertThemeCaption~</title></head>\r\n'
    '<body><h1>~InsertCaption~</h1><h2>~InsertThemeCaption~ ~InsertPicCaption~</h2>\r\n'
    '<a href="~InsertBack~">назад</a> ~InsertBack0~ ~insertback1~\r\n'
    '~InsertTable~\r\n~InsertNavigator~ ~NavItem~ ~NavText~\r\n'
    '<p>~InsertInfo~ ~InfoItem~ / ~InfoCount~</p>\r\n'
    '<a href="x">~InsertPrior~</a> <A HREF="y">~InsertNext~</A>\r\n'
    '<a href="~InsertPathTheme~">~InsertListThemeCaption~</a>\r\n'
    '<img src="~fileLarge~"><a href="~fileSmall~"~Target~>~PicText~</a>\r\n'
    '</body></html>\r\n')

TEMPLATES = {
    'all-tags-utf8': b'\xef\xbb\xbf' + TEMPLATE_ALL_TAGS.encode('utf-8'),
    'all-tags-1251': TEMPLATE_ALL_TAGS.replace('<meta charset="utf-8">', '').encode('cp1251'),
    'misspelt': '~InsertTabel~ ~insertcaption~ ~Insert Table~ ~A~y~ ~~ ~Фото~ ~InsertBack7~\n'.encode('cp1251'),
    'unclosed': b'<a href="1">~InsertPrior~ <a href="2">~InsertNext~</a>\r<A \n<a ',
    'lone-cr': b'line\rline\r\n~x~\n\r~y~<a \r</a>',
    'meta-utf8': '<meta http-equiv="Content-Type" content="text/html; charset=utf-8">~InsertCaption~ ёжик 写真\n'.encode('utf-8'),
    'bad-utf8': b'\xef\xbb\xbf~Insert\xc3Table~ \xed\xa0\x80 \xf0\x9f\x98\x80~InsertNext~',
    'cyrillic-tags': '~ВставитьТаблицу~ ~InsertTable~ ~ИНСЕРТ~'.encode('cp1251'),
}


def kpg(themes, back=(), caption='Галерея', cell=None, encoding='cp1251'):
    lines = ['[Project]']
    if cell is not None:
        lines += ['meCell=' + cell, 'meCellPic=' + cell]
    lines += ['lvBackCount=%d' % len(back)]
    for i, (level, name) in enumerate(back):
        lines += ['lvBackFile%d=%s' % (i, name), 'lvBackLevel%d=%d' % (i, level)]
    lines += ['ProjectCaption=' + caption, 'ProjectPath=/elsewhere/gallery', 'HTMLProject=t.htm',
              'ThemeCount=%d' % len(themes)]
    for t, (path, resize, cols, target, pics) in enumerate(themes):
        lines += ['[Theme%d]' % t, 'ThemeCaption=Тема %d' % t, 'ThemePath=' + path, 'HTMLTheme=t.htm',
                  'HTMLPic=t.htm', 'PicResize=%d' % resize, 'ColsRows=%d' % cols, 'Target=%d' % target,
                  'PicCount=%d' % len(pics)]
        for p, (name, size, executed) in enumerate(pics):
            lines += ['[Theme%d_Pic%d]' % (t, p), 'PicCaption=Снимок "%d" <%d>' % (p, t), 'PicPath=/photos/' + name,
                      'PicResize=%d' % size, 'PicExecuted=%d' % executed]
    text = '\r\n'.join(lines) + '\r\n'
    return text.encode(encoding) if encoding == 'cp1251' else b'\xef\xbb\xbf' + text.encode('utf-8')


def run_seeds(jpegs):
    one = [('IMG_0001.jpg', 4, 0)]
    projects = {
        'one': kpg([('sea', 0, 0, 0, one)]),
        'two-themes': kpg([('sea', 0, 0, 1, [('a.jpg', 4, 0), ('b.JPG', 3, 0)]),
                           ('gory', 1, 2, 2, [('c.jpeg', 0, 0), ('d.jpg', 4, 1)])],
                          back=[(1, 'index.htm'), (2, '../up.htm')]),
        'same-name': kpg([('s', 0, 3, 0, [('x.jpg', 4, 0), ('x.jpg', 4, 0)])]),
        'odd-names': kpg([('фото 1', 0, 0, 0, [('снимок #1 ~InsertNext~.jpg', 4, 0), ("q'<>&%.jpg", 0, 0)])]),
        'nested-folder': kpg([('a/b', 0, 0, 0, [('p.jpg', 4, 0)]), ('a', 1, 1, 1, [('tn_p.jpg', 4, 0)])]),
        'climbing': kpg([('../out2', 0, 0, 0, one)]),
        'absolute': kpg([('/tmp/x', 0, 0, 0, one)]),
        'empty-folder': kpg([('', 0, 0, 0, one)]),
        'dot-folder': kpg([('.', 0, 0, 0, one), ('./sea/../sea', 0, 0, 0, [('b.jpg', 4, 0)])]),
        'marked': kpg([('sea', 0, 0, 0, [('m.jpg', 4, 1), ('n.jpg', 3, 1)])]),
        'no-ext': kpg([('sea', 0, 0, 0, [('picture', 4, 0), ('pic.png', 4, 0)])]),
        'cell': kpg([('sea', 0, 0, 0, one)], cell='<td>~fileSmall~|~fileLarge~|~Target~|~PicText~</td>'),
        'utf8-bom': kpg([('写真', 0, 0, 0, [('猫.jpg', 4, 0)])], encoding='utf-8'),
    }
    template = TEMPLATES['all-tags-1251']
    jpeg_names = sorted(jpegs)
    for i, (name, project) in enumerate(sorted(projects.items())):
        jpeg = jpegs[jpeg_names[i % len(jpeg_names)]]
        control = bytes([i % 4])
        write('run', name + '.bin', control + project + b'\x1e' + template + b'\x1e' + jpeg)
    # The same project over each kind of JPEG and each template.
    for name in ['prog-17x11', 'gray-prog', 'exif-6', 'exif-8', 'truncated-prog', 'arith', 'tiny-1x1']:
        write('run', 'jpeg-' + name + '.bin', b'\x01' + projects['one'] + b'\x1e' + template + b'\x1e' + jpegs[name])
    for name in ['all-tags-utf8', 'unclosed', 'meta-utf8']:
        write('run', 'template-' + name + '.bin', b'\x00' + projects['two-themes'] + b'\x1e' + TEMPLATES[name] + b'\x1e' + jpegs['exif-3'])
    with open(os.path.join(CORPUS, 'jpeg', 'cmyk.bin'), 'rb') as f:
        write('run', 'jpeg-cmyk.bin', b'\x00' + projects['one'] + b'\x1e' + template + b'\x1e' + f.read()[1:])


def tiff(ifd0, exif, big_endian=False):
    """A TIFF block: IFD0 with the (tag, type, bytes) entries of ifd0 and a pointer to an EXIF
    directory with those of exif; longer values after the directories."""
    e = '>' if big_endian else '<'
    n0 = len(ifd0) + (1 if exif else 0)
    exif_at = 8 + 2 + 12 * n0 + 4
    data_at = exif_at + (2 + 12 * len(exif) + 4 if exif else 0)
    data = bytearray()

    def directory(tags, pointer):
        d = struct.pack(e + 'H', len(tags) + (1 if pointer else 0))
        for tag, kind, value in tags:
            d += struct.pack(e + 'HHI', tag, kind, len(value))
            if len(value) <= 4:
                d += value.ljust(4, b'\0')
            else:
                d += struct.pack(e + 'I', data_at + len(data))
                data.extend(value + (b'\0' if len(value) % 2 else b''))
        if pointer:
            d += struct.pack(e + 'HHII', 0x8769, 4, 1, exif_at)
        return d + struct.pack(e + 'I', 0)

    head = (b'MM' if big_endian else b'II') + struct.pack(e + 'HI', 42, 8)
    dirs = directory(ifd0, bool(exif)) + (directory(exif, False) if exif else b'')
    return head + dirs + bytes(data)


def segment(marker, body):
    return b'\xff' + bytes([marker]) + struct.pack('>H', len(body) + 2) + body


def photometa_seeds():
    """Headers as cameras and photo programs write them, up to the start of scan."""
    text = 'Закат над Невой'
    xmp = ('<?xpacket begin="\ufeff"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
           'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '
           'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:description><rdf:Alt><rdf:li xml:lang="en">Sunset'
           '</rdf:li><rdf:li xml:lang="x-default">%s</rdf:li></rdf:Alt></dc:description><dc:title><rdf:Alt>'
           '<rdf:li xml:lang="x-default">Нева</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>'
           '</x:xmpmeta><?xpacket end="w"?>' % text).encode('utf-8')
    xmp_segment = segment(0xE1, b'http://ns.adobe.com/xap/1.0/\0' + xmp)

    def iim(record, dataset, data):
        return b'\x1c' + bytes([record, dataset]) + struct.pack('>H', len(data)) + data

    def photoshop(records):
        return segment(0xED, b'Photoshop 3.0\0' + b'8BIM\x04\x04\0\0' + struct.pack('>I', len(records))
                       + records + (b'\0' if len(records) % 2 else b''))

    iptc_utf8 = photoshop(iim(1, 90, b'\x1b%G') + iim(2, 120, text.encode('utf-8')))
    iptc_1251 = photoshop(iim(2, 0, b'\0\x04') + iim(2, 120, text.encode('cp1251')))
    comment_le = b'UNICODE\0' + text.encode('utf-16-le')
    exif_le = segment(0xE1, b'Exif\0\0' + tiff([(0x010E, 2, text.encode('utf-8') + b'\0')],
                                                [(0x9003, 2, b'2024:07:01 12:30:45\0'), (0x9291, 2, b'25\0'),
                                                 (0x9011, 2, b'+03:00\0'), (0x9286, 7, comment_le)]))
    exif_be = segment(0xE1, b'Exif\0\0' + tiff([(0x010E, 2, b'OLYMPUS DIGITAL CAMERA\0')],
                                                [(0x9286, 7, b'UNICODE\0' + text.encode('utf-16-be')),
                                                 (0x9003, 2, b'2023-01-02 03:04:05\0')], big_endian=True))
    exif_ascii = segment(0xE1, b'Exif\0\0' + tiff([], [(0x9286, 7, b'ASCII\0\0\0On the Neva  \0\0'),
                                                       (0x9003, 2, b'0000:00:00 00:00:00\0')]))
    exif_jis = segment(0xE1, b'Exif\0\0' + tiff([], [(0x9286, 7, b'JIS\0\0\0\0\0\x46\x7c\x4b\x5c')]))
    scan = b'\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00'
    heads = {
        'xmp': xmp_segment,
        'iptc-utf8': iptc_utf8,
        'iptc-1251': iptc_1251,
        'exif-le': exif_le,
        'exif-be': exif_be,
        'exif-ascii': exif_ascii,
        'exif-jis': exif_jis,
        'all': exif_le + xmp_segment + iptc_utf8,
        'cut-segment': exif_le + iptc_utf8[:40],
    }
    for i, (name, head) in enumerate(sorted(heads.items())):
        write('photometa', name + '.bin', bytes([(i * 2) % 256]) + b'\xff\xd8' + head + scan)
    sidecars = {
        'sidecar-utf8-bom': b'\xef\xbb\xbf' + ('  %s\r\nвечером\n\n' % text).encode('utf-8'),
        'sidecar-1251': text.encode('cp1251') + b'\r\n',
        'sidecar-utf16': b'\xff\xfe' + text.encode('utf-16-le'),
    }
    for name, data in sorted(sidecars.items()):
        write('photometa', name + '.bin', b'\x01' + data)


def main():
    photometa_seeds()
    jpegs = odd_jpegs()
    for i, (name, data) in enumerate(sorted(jpegs.items())):
        # The control byte picks the large copy's row and the thumbnail's row.
        write('jpeg', name + '.bin', bytes([(i * 17) % 256]) + data)
    for i, (name, text) in enumerate(sorted(TEMPLATES.items())):
        write('templatecheck', name + '.htm', bytes([(i * 37) % 256]) + text)
    run_seeds(jpegs)


if __name__ == '__main__':
    main()
