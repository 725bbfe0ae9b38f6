#!/usr/bin/env python3
"""Writes one decompression bomb of each kind the readers inflate into DIR, each a few megabytes
on disk, and prints "kind<TAB>file to open<TAB>the bomb itself" for each. Used by bench/bomb_start.sh --probe.

Usage: make_bombs.py DIR [MIB]   (MIB: the inflated size of the text bombs, default 1000)
       make_bombs.py --split DIR PACK   (a pack of files that only together pass the library's
                                         memory budget, written to DIR/PACK; the files printed)

  PACK: dsl80 (80 .dsl.dz of 46 KB, each 15 MiB of one word's cards), dsl80-long (the same with
  cards ten times as long, under the bound on cards per compressed byte), idx20 (20 StarDict
  .idx.gz of 1.2 million 13-byte entries), wordnet17 (a WordNet zip of 17 members of 15 MiB),
  mdict-keys (a 31 KB MDict of 1,572,864 keys), mixed41 (41 of those files), honest-idx500k (an
  honest StarDict of 500,000 entries in a .idx.gz, which must load)

  dictd-padded-data   gen.dict.dz: one gzip member of MIB MiB of zeros padded with 17 MiB of
                      noise, its index addressing the padding's end
  dictd-gzip-index    gen.index in gzip: 2 × MIB MiB of zeros plus 8 MiB of noise
  stardict-idx-gz     gen.idx.gz: MIB MiB of one word's entries (offsets counting up)
  dsl-gzip-cards      cards.dsl.dz, plain gzip: MIB MiB of one word's cards
  dsl-dictzip-cards   dz.dsl.dz, dictzip (needs the dictzip tool): the same cards
  dsl-gzip-zeros      zeros.dsl.dz, plain gzip: MIB MiB of zeros
  mdict-keys          keys.mdx: key blocks of MIB MiB of 10-byte keys
  wordnet-json-zip    wordnet.zip: one entries member of MIB / 4 MiB of one lemma's senses
  stardict-dict-dz    sdz/gen.dict.dz: one gzip member of MIB MiB of zeros, its entry at the end
  xdxf-gzip           bomb.xdxf.dz: MIB MiB of one word's articles in gzip
  tei-gzip            bomb.tei, in gzip: MIB MiB of one word's entries
  bgl-entries         bomb.bgl: a block stream of MIB MiB of one word's 60,000-byte articles
  slob-bin            bomb.slob: one ref whose zlib bin holds one item of MIB MiB of zeros
  sdict-title         bomb.dct (zlib): a title record of min(MIB, 256) MiB of zeros
  mdict-records       records.mdx: one key, one record block of MIB MiB of zeros
  apple-sections      Bomb.dictionary: zlib Body.data sections of MIB MiB of one word's entries,
                      no keyword index (the entries are scanned at opening)

Beside the bombs, the honest texts a bomb's bound must let through (no bomb, written only when
named in KIND,…): template-heavy dictionaries of MIB MiB of text, each article one sense block of
markup repeated 20 times (the largest honest ratios seen: repeated markup, 140–180× in gzip):

  honest-dictd-gzip   honest/gen.index, gen.dict.dz as one plain gzip member of HTML articles
  honest-dictd-dictzip  honest-dz/gen.index, gen.dict.dz in dictzip (needs the dictzip tool)
  honest-dsl-gzip     honest.dsl.dz, plain gzip of DSL cards
  honest-dsl-dictzip  honest-dz.dsl.dz, dictzip of the same cards (needs the dictzip tool)
  honest-xdxf-gzip    honest.xdxf.dz, plain gzip of XDXF articles
  honest-bgl          honest.bgl: a block stream of HTML entries

make_bombs.py --ratios [MIB]   (MIB default 40) prints the ratio (text / compressed bytes) of the
honest texts and of the bombs (zeros, one repeated entry) in each container the readers bound:
one gzip member, dictzip, a BGL block stream, and the zlib units of Sdict (an article), MDict (a
record block of 64 KiB) and Apple (a Body.data section of 64 KiB). Writes nothing but dictzip's
scratch files in a temporary folder.

make_bombs.py --lookup DIR [KIND,…] writes instead the words without end a look-up meets:
  dsl-one-word        one_word.dsl: 1,290,000 cards of the headword "bomb" (plain, 53 MB), one of
                      "other"
  stardict-one-word   one/one.ifo: a plain .idx of 1,290,000 entries of "bomb", one of "other"
  dsl-large-card      large_card.dsl: the headword "large" with one card of 6 MiB
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

MIB = 1 << 20
B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def b64(n):
    digits = ""
    while True:
        digits = B64[n % 64] + digits
        n //= 64
        if n == 0:
            return digits


def gzip_stream(path, pieces, level=9):
    """One gzip member of the byte strings `pieces` yields, at `path`."""
    with open(path, "wb") as out:
        z = zlib.compressobj(level, zlib.DEFLATED, 31)
        for piece in pieces:
            out.write(z.compress(piece))
        out.write(z.flush())


def repeated(unit, total):
    block = unit * max(1, MIB // len(unit))
    left = total
    while left > 0:
        piece = block[: min(left, len(block))]
        left -= len(piece)
        yield piece


def noise(path, count):
    rng = random.Random(78)
    with open(path, "ab") as out:
        left = count
        while left > 0:
            n = min(left, MIB)
            out.write(rng.randbytes(n))
            left -= n


def dictd_padded_data(d, mib):
    gzip_stream(f"{d}/gen.dict.dz", repeated(b"\0", mib * MIB))
    if mib > 16:  # a small one (to register) is whole
        noise(f"{d}/gen.dict.dz", 17 * MIB)
    end = mib * MIB
    with open(f"{d}/gen.index", "w") as f:
        f.write(f"gen\t{b64(end - 16)}\t{b64(16)}\n")
    return f"{d}/gen.index", f"{d}/gen.dict.dz"


def dictd_gzip_index(d, mib):
    os.makedirs(f"{d}/ix", exist_ok=True)
    with open(f"{d}/ix/gen.dict", "w") as f:
        f.write("gen\n  a definition\n")
    if mib > 16:
        gzip_stream(f"{d}/ix/gen.index", repeated(b"\0", 2 * mib * MIB))
        noise(f"{d}/ix/gen.index", 8 * MIB)
    else:  # a small one (to register) is a whole index
        gzip_stream(f"{d}/ix/gen.index", [b"gen\tA\tU\n"])
    return f"{d}/ix/gen.index", f"{d}/ix/gen.index"


def stardict_idx_gz(d, mib):
    os.makedirs(f"{d}/sd", exist_ok=True)
    with open(f"{d}/sd/gen.dict", "w") as f:
        f.write("a definition")

    # Each entry points at one of four bytes of the data: about two bits of news per 13-byte
    # entry, so the index compresses about as well as the largest text a bound lets through.
    kinds = [b"bomb\0" + struct.pack(">II", i, 1) for i in range(4)]
    rng = random.Random(78)
    pool = b"".join(kinds[x & 3] for x in rng.randbytes(MIB // 13 * 4))

    def entries():
        total = 0
        while total < mib * MIB:
            total += len(pool)
            yield pool

    gzip_stream(f"{d}/sd/gen.idx.gz", entries(), 6)
    with open(f"{d}/sd/gen.ifo", "w") as f:
        f.write("StarDict's dict ifo file\nversion=2.4.2\nwordcount=1\n"
                f"idxfilesize={mib * MIB}\nbookname=Bomb\nsametypesequence=m\n")
    return f"{d}/sd/gen.ifo", f"{d}/sd/gen.idx.gz"


CARDS_HEAD = b'#NAME\t"Bomb"\n#INDEX_LANGUAGE\t"English"\n#CONTENTS_LANGUAGE\t"English"\n\n'
CARD = b"bomb\n\t[trn]a card of the word bomb[/trn]\n\n"


def cards(mib):
    yield CARDS_HEAD
    yield from repeated(CARD, mib * MIB)


def dsl_gzip_cards(d, mib):
    gzip_stream(f"{d}/cards.dsl.dz", cards(mib))
    return f"{d}/cards.dsl.dz", f"{d}/cards.dsl.dz"


def dictzip_file(path, pieces):
    """PATH.dz: the byte strings `pieces` yields, packed by the dictzip tool (None without it)."""
    if shutil.which("dictzip") is None:
        return None
    with open(path, "wb") as f:
        for piece in pieces:
            f.write(piece)
    subprocess.run(["dictzip", "-f", path], check=True)
    return f"{path}.dz"


def dsl_dictzip_cards(d, mib):
    packed = dictzip_file(f"{d}/dz.dsl", cards(mib))
    return packed and (packed, packed)


def dsl_gzip_zeros(d, mib):
    gzip_stream(f"{d}/zeros.dsl.dz", repeated(b"\0", mib * MIB))
    return f"{d}/zeros.dsl.dz", f"{d}/zeros.dsl.dz"


def mdict_keys(d, mib):
    """Header, key blocks of 10-byte keys (an 8-byte offset, a one-letter word, its NUL), one
    record block; laid out as tests/formats/mdict/mdict_writer.h writes them."""
    def be(n, w):
        return n.to_bytes(w, "big")

    def envelope(plain):
        return struct.pack("<I", 2) + be(zlib.adler32(plain), 4) + zlib.compress(plain, 6)

    xml = ('<Dictionary GeneratedByEngineVersion="2.0" RequiredEngineVersion="2.0" Encrypted="0" '
           'Encoding="UTF-8" Format="Html" KeyCaseSensitive="No" StripKey="Yes" Title="Bomb" '
           'Description="bomb"/>\r\n')
    text = xml.encode("utf-16-le") + b"\0\0"
    out = bytearray(be(len(text), 4) + text + struct.pack("<I", zlib.adler32(text)))
    key = be(0, 8) + b"b\0"  # 10 bytes: the offset, a one-letter word, its NUL
    per_block = (8 * MIB) // len(key)
    blocks = []
    info = bytearray()
    total = mib * MIB // len(key)
    plain = key * per_block
    stored = envelope(plain)
    written = 0
    while written < total:
        n = min(per_block, total - written)
        block = stored if n == per_block else envelope(key * n)
        blocks.append(block)
        info += be(n, 8) + be(1, 2) + b"b\0" + be(1, 2) + b"b\0" + be(len(block), 8) + be(n * len(key), 8)
        written += n
    stored_info = envelope(bytes(info))
    numbers = be(len(blocks), 8) + be(total, 8) + be(len(info), 8) + be(len(stored_info), 8) + \
        be(sum(len(b) for b in blocks), 8)
    out += numbers + be(zlib.adler32(numbers), 4) + stored_info
    for b in blocks:
        out += b
    record = b"<p>x</p>\0"
    stored_record = envelope(record)
    out += be(1, 8) + be(total, 8) + be(16, 8) + be(len(stored_record), 8)
    out += be(len(stored_record), 8) + be(len(record), 8) + stored_record
    with open(f"{d}/keys.mdx", "wb") as f:
        f.write(out)
    return f"{d}/keys.mdx", f"{d}/keys.mdx"


def wordnet_json_zip(d, mib):
    size = mib * MIB // 4
    head = b'{"bomb": {"n": {"sense": [{"synset": "1-n"}'
    unit = b', {"synset": "1-n"}'
    with zipfile.ZipFile(f"{d}/wordnet.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("noun.a.json", '{"1-n": {"definition": ["x"]}}')
        # Written whole (a member written as a stream carries a data descriptor).
        text = head + unit * (size // len(unit)) + b"]}}}"
        z.writestr("entries-a.json", text)
    return f"{d}/wordnet.zip", f"{d}/wordnet.zip"


def stardict_dict_dz(d, mib):
    """A StarDict whose .dict.dz is one gzip member of MIB MiB of zeros, its one entry at the end."""
    os.makedirs(f"{d}/sdz", exist_ok=True)
    gzip_stream(f"{d}/sdz/gen.dict.dz", repeated(b"\0", mib * MIB))
    idx = b"bomb\0" + struct.pack(">II", mib * MIB - 16, 16)
    with open(f"{d}/sdz/gen.idx", "wb") as f:
        f.write(idx)
    with open(f"{d}/sdz/gen.ifo", "w") as f:
        f.write("StarDict's dict ifo file\nversion=2.4.2\nwordcount=1\n"
                f"idxfilesize={len(idx)}\nbookname=Bomb\nsametypesequence=m\n")
    return f"{d}/sdz/gen.ifo", f"{d}/sdz/gen.dict.dz"


def gzip_document(path, head, unit, tail, mib):
    """One gzip member: HEAD, MIB MiB of UNIT repeated, TAIL."""
    def text():
        yield head
        yield from repeated(unit, mib * MIB)
        yield tail
    gzip_stream(path, text())
    return path, path


def xdxf_gzip(d, mib):
    head = (b'<?xml version="1.0" encoding="UTF-8"?>\n<xdxf lang_from="ENG" lang_to="ENG" format="visual">\n'
            b"<full_name>Bomb</full_name>\n<description>bomb</description>\n")
    card = b"<ar><k>bomb</k>a card of the word bomb</ar>\n"
    return gzip_document(f"{d}/bomb.xdxf.dz", head, card, b"</xdxf>\n", mib)


def tei_gzip(d, mib):
    head = (b'<?xml version="1.0" encoding="UTF-8"?>\n<TEI xmlns="http://www.tei-c.org/ns/1.0"><teiHeader>'
            b"<fileDesc><titleStmt><title>Bomb</title></titleStmt></fileDesc></teiHeader><text><body>\n")
    entry = b"<entry><form><orth>bomb</orth></form><sense><def>a card</def></sense></entry>\n"
    return gzip_document(f"{d}/bomb.tei", head, entry, b"</body></text></TEI>\n", mib)


def bgl_entries(d, mib):
    """A Babylon file whose block stream is MIB MiB of one word's entries (60,000-byte articles)."""
    article = b"a" * 60000
    payload = bytes([4]) + b"bomb" + struct.pack(">H", len(article)) + article
    block = bytes([0x11]) + struct.pack(">H", len(payload)) + payload  # type 1, 2 length bytes
    with open(f"{d}/bomb.bgl", "wb") as out:
        out.write(bytes([0x12, 0x34, 0x00, 0x01, 0x00, 0x06]))
    with open(f"{d}/bomb.bgl.member", "wb"):
        pass
    gzip_stream(f"{d}/bomb.bgl.member", repeated(block, mib * MIB // len(block) * len(block)))
    with open(f"{d}/bomb.bgl", "ab") as out, open(f"{d}/bomb.bgl.member", "rb") as member:
        shutil.copyfileobj(member, out)
    os.remove(f"{d}/bomb.bgl.member")
    return f"{d}/bomb.bgl", f"{d}/bomb.bgl"


def slob_bin(d, mib):
    """A Slob of one ref whose zlib bin holds one item of MIB MiB of zeros."""
    def tiny(b):
        return bytes([len(b)]) + b

    def text(b):
        return struct.pack(">H", len(b)) + b
    item_len = mib * MIB
    z = zlib.compressobj(9)
    block = [z.compress(struct.pack(">II", 0, item_len))]
    for piece in repeated(b"\0", item_len):
        block.append(z.compress(piece))
    block.append(z.flush())
    block = b"".join(block)
    bin_bytes = struct.pack(">I", 1) + bytes([0]) + struct.pack(">I", len(block)) + block
    ref = text(b"bomb") + struct.pack(">IH", 0, 0) + tiny(b"")
    head = (b"!-1SLOB\x1f" + bytes(16) + tiny(b"utf-8") + tiny(b"zlib") + bytes([1]) + tiny(b"label") +
            tiny(b"Bomb") + bytes([1]) + text(b"text/html; charset=utf-8") + struct.pack(">I", 1))
    refs = struct.pack(">I", 1) + struct.pack(">Q", 0) + ref
    fixed = len(head) + 8 + 8
    store_offset = fixed + len(refs)
    store = struct.pack(">I", 1) + struct.pack(">Q", 0) + bin_bytes
    size = store_offset + len(store)
    with open(f"{d}/bomb.slob", "wb") as f:
        f.write(head + struct.pack(">QQ", store_offset, size) + refs + store)
    return f"{d}/bomb.slob", f"{d}/bomb.slob"


def sdict_title(d, mib):
    """An Sdict (zlib) whose title record inflates to MIB MiB of zeros (at most 256 MiB are read)."""
    z = zlib.compressobj(9)
    title = b"".join([z.compress(p) for p in repeated(b"\0", min(mib, 256) * MIB)] + [z.flush()])
    article = zlib.compress(b"a definition of bomb")
    header_size = 43
    title_at = header_size
    index_at = title_at + 4 + len(title)
    word = b"bomb"
    index = struct.pack("<HHI", 8 + len(word), 0, 0) + word
    articles_at = index_at + len(index)
    header = (b"sdct" + b"eng" + b"eng" + bytes([1]) + struct.pack("<I", 1) + struct.pack("<I", 0) +
              struct.pack("<IIIIII", title_at, 0, 0, 0, index_at, articles_at))
    assert len(header) == header_size
    with open(f"{d}/bomb.dct", "wb") as f:
        f.write(header + struct.pack("<I", len(title)) + title + index + struct.pack("<I", len(article)) + article)
    return f"{d}/bomb.dct", f"{d}/bomb.dct"


def mdict_records(d, mib):
    """An MDict file of one key whose one record block declares and inflates to MIB MiB of zeros."""
    def be(n, w):
        return n.to_bytes(w, "big")

    def envelope(plain_pieces):
        z = zlib.compressobj(6)
        adler = 1
        out = []
        for piece in plain_pieces:
            adler = zlib.adler32(piece, adler)
            out.append(z.compress(piece))
        out.append(z.flush())
        return struct.pack("<I", 2) + be(adler, 4) + b"".join(out)

    xml = ('<Dictionary GeneratedByEngineVersion="2.0" RequiredEngineVersion="2.0" Encrypted="0" '
           'Encoding="UTF-8" Format="Html" KeyCaseSensitive="No" StripKey="Yes" Title="Bomb" '
           'Description="bomb"/>\r\n')
    text = xml.encode("utf-16-le") + b"\0\0"
    out = bytearray(be(len(text), 4) + text + struct.pack("<I", zlib.adler32(text)))
    key = be(0, 8) + b"bomb\0"
    block = envelope([key])
    info = be(1, 8) + be(4, 2) + b"bomb\0" + be(4, 2) + b"bomb\0" + be(len(block), 8) + be(len(key), 8)
    stored_info = envelope([info])
    numbers = be(1, 8) + be(1, 8) + be(len(info), 8) + be(len(stored_info), 8) + be(len(block), 8)
    out += numbers + be(zlib.adler32(numbers), 4) + stored_info + block
    record_size = mib * MIB
    stored_record = envelope(repeated(b"\0", record_size))
    out += be(1, 8) + be(1, 8) + be(16, 8) + be(len(stored_record), 8)
    out += be(len(stored_record), 8) + be(record_size, 8) + stored_record
    with open(f"{d}/records.mdx", "wb") as f:
        f.write(out)
    return f"{d}/records.mdx", f"{d}/records.mdx"


def apple_sections(d, mib):
    """An Apple bundle without a keyword index whose zlib Body.data sections hold MIB MiB of one
    word's entries (at most 250 MiB a section)."""
    folder = f"{d}/Bomb.dictionary/Contents"
    os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/Info.plist", "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                "<key>CFBundleName</key><string>Bomb</string><key>IDXDictionaryIndexes</key><array><dict>"
                "<key>IDXIndexName</key><string>DCSBodyDataIndex</string>"
                "<key>HeapDataCompressionType</key><integer>1</integer></dict></array></dict></plist>\n")
    entry = b'<d:entry d:title="bomb">a card of the word bomb</d:entry>'
    sections = []
    left = mib * MIB
    while left > 0:
        size = min(left, 250 * MIB)
        left -= size
        z = zlib.compressobj(9)
        stream = b"".join([z.compress(p) for p in repeated(entry, size // len(entry) * len(entry))] + [z.flush()])
        stored = struct.pack("<I", size) + stream
        sections.append(struct.pack("<II", len(stored) + 4, len(stored)) + stored)
    content = b"".join(sections)
    header = bytearray(64)
    header += struct.pack("<III", 32 + len(content), 0, 0xFFFFFFFF)
    header += bytes(64 + 32 - len(header))
    with open(f"{folder}/Body.data", "wb") as f:
        f.write(bytes(header) + content)
    return f"{d}/Bomb.dictionary", f"{folder}/Body.data"


# The honest template-heavy texts: WORDS articles, each a headword and one sense block of markup
# repeated 20 times (the same block: a template filled with the word).
HONEST_REPEATS = 20
HONEST_SENSES = {
    "html": ('<div class="sense"><span class="num">1.</span> <span class="pos">noun</span> <span class="def">a '
             'meaning of <b>{w}</b> as the template writes it for every word</span> <span class="ex">an example: '
             'the {w} is here</span></div>\n'),
    "dsl": ("\t[m1][b]1.[/b] [p]n[/p] [trn]a meaning of [b]{w}[/b] as the template writes it for every word[/trn][/m]\n"
            "\t[m2][ex][lang id=1033]an example: the {w} is here[/lang][/ex][/m]\n"),
    "xdxf": ("<def><gr>noun</gr> <dtrn>a meaning of <b>{w}</b> as the template writes it for every word</dtrn> "
             "<ex><ex_orig>an example: the {w} is here</ex_orig></ex></def>\n"),
}


def honest_word(i):
    return f"w{i:06d}"


def honest_body(markup, i):
    return HONEST_SENSES[markup].format(w=honest_word(i)) * HONEST_REPEATS


def honest_count(markup, mib):
    """How many articles make about MIB MiB of text."""
    return max(1, mib * MIB // (len(honest_body(markup, 0)) + 16))


def honest_articles(markup, mib):
    """(headword, article bytes) of about MIB MiB of text."""
    for i in range(honest_count(markup, mib)):
        yield honest_word(i), honest_body(markup, i).encode()


def honest_dictd(d, mib, dz):
    folder = f"{d}/honest-dz" if dz else f"{d}/honest"
    os.makedirs(folder, exist_ok=True)
    lines = []

    def bodies():
        at = 0
        for word, body in honest_articles("html", mib):
            lines.append(f"{word}\t{b64(at)}\t{b64(len(body))}\n")
            at += len(body)
            yield body

    if dz:
        if dictzip_file(f"{folder}/gen.dict", bodies()) is None:
            return None
    else:
        gzip_stream(f"{folder}/gen.dict.dz", bodies())
    with open(f"{folder}/gen.index", "w") as f:
        f.write("".join(lines))
    return f"{folder}/gen.index", f"{folder}/gen.dict.dz"


def honest_dsl_text(mib):
    yield b'#NAME\t"Honest"\n#INDEX_LANGUAGE\t"English"\n#CONTENTS_LANGUAGE\t"English"\n\n'
    for word, body in honest_articles("dsl", mib):
        yield word.encode() + b"\n" + body + b"\n"


def honest_dsl(d, mib, dz):
    if not dz:
        gzip_stream(f"{d}/honest.dsl.dz", honest_dsl_text(mib))
        return f"{d}/honest.dsl.dz", f"{d}/honest.dsl.dz"
    packed = dictzip_file(f"{d}/honest-dz.dsl", honest_dsl_text(mib))
    return packed and (packed, packed)


def honest_xdxf_text(mib):
    yield (b'<?xml version="1.0" encoding="UTF-8"?>\n<xdxf lang_from="ENG" lang_to="ENG" format="logical">\n'
           b"<full_name>Honest</full_name>\n<description>template-heavy</description>\n<lexicon>\n")
    for word, body in honest_articles("xdxf", mib):
        yield b"<ar><k>" + word.encode() + b"</k>" + body + b"</ar>\n"
    yield b"</lexicon>\n</xdxf>\n"


def honest_xdxf(d, mib):
    gzip_stream(f"{d}/honest.xdxf.dz", honest_xdxf_text(mib))
    return f"{d}/honest.xdxf.dz", f"{d}/honest.xdxf.dz"


def bgl_block(word, body):
    payload = bytes([len(word)]) + word + struct.pack(">H", len(body)) + body
    return bytes([0x11]) + struct.pack(">H", len(payload)) + payload  # a short entry, 2 length bytes


def honest_bgl_stream(mib):
    for word, body in honest_articles("html", mib):
        yield bgl_block(word.encode(), body)


def honest_bgl(d, mib):
    gzip_stream(f"{d}/honest.bgl.member", honest_bgl_stream(mib))
    with open(f"{d}/honest.bgl", "wb") as out, open(f"{d}/honest.bgl.member", "rb") as member:
        out.write(bytes([0x12, 0x34, 0x00, 0x01, 0x00, 0x06]))
        shutil.copyfileobj(member, out)
    os.remove(f"{d}/honest.bgl.member")
    return f"{d}/honest.bgl", f"{d}/honest.bgl"


def zlib_size(pieces, wbits=15, level=9):
    z = zlib.compressobj(level, zlib.DEFLATED, wbits)
    return sum(len(z.compress(p)) for p in pieces) + len(z.flush())


def dictzip_size(pieces, folder):
    packed = dictzip_file(f"{folder}/t", pieces)
    size = os.path.getsize(packed)
    os.remove(packed)
    return size


def units(pieces, size):
    """The bytes of `pieces` cut into units of `size` (the last one shorter)."""
    unit = bytearray()
    for p in pieces:
        unit += p
        while len(unit) >= size:
            yield bytes(unit[:size])
            del unit[:size]
    if unit:
        yield bytes(unit)


def print_ratios(mib):
    """The ratio of each honest text and each bomb in each container, as the readers bound them:
    the whole text over the whole file, and for the zlib units the largest ratio of one unit."""
    def texts():
        html = lambda: (body for _, body in honest_articles("html", mib))
        card = CARD
        entry = b"<ar><k>bomb</k>a card of the word bomb</ar>\n"
        return [
            ("honest HTML articles", html),
            ("honest DSL cards", lambda: honest_dsl_text(mib)),
            ("honest XDXF articles", lambda: honest_xdxf_text(mib)),
            ("honest BGL entries", lambda: honest_bgl_stream(mib)),
            ("bomb: zeros", lambda: repeated(b"\0", mib * MIB)),
            ("bomb: one DSL card", lambda: repeated(card, mib * MIB)),
            ("bomb: one XDXF article", lambda: repeated(entry, mib * MIB)),
            ("bomb: one BGL entry", lambda: repeated(bgl_block(b"bomb", b"a" * 60000), mib * MIB)),
        ]

    def ratio(text, stored):
        return f"{text / stored:7.1f}x"

    print(f"{'text (' + str(mib) + ' MiB)':26} {'gzip -9':>22} {'dictzip':>9} {'sdict art.':>11} {'64 KiB unit':>12}")
    with tempfile.TemporaryDirectory() as folder:
        for name, make in texts():
            total = sum(len(p) for p in make())
            gz = ratio(total, zlib_size(make(), 31))
            if name.startswith("bomb"):
                gz += f" ({total / zlib_size(make(), 31, 1):.0f}x at -1)"
            dz = ratio(total, dictzip_size(make(), folder)) if shutil.which("dictzip") else "     -"
            article = "      -"
            if name.startswith("honest HTML"):
                body = honest_body("html", 0).encode()
                article = ratio(len(body), zlib_size([body]))
            best = max(len(u) / zlib_size([u]) for u in units(make(), 65536))
            print(f"{name:26} {gz:>22} {dz:>9} {article:>11} {best:11.1f}x", flush=True)


KINDS = [
    ("dictd-padded-data", dictd_padded_data),
    ("dictd-gzip-index", dictd_gzip_index),
    ("stardict-idx-gz", stardict_idx_gz),
    ("dsl-gzip-cards", dsl_gzip_cards),
    ("dsl-dictzip-cards", dsl_dictzip_cards),
    ("dsl-gzip-zeros", dsl_gzip_zeros),
    ("mdict-keys", mdict_keys),
    ("wordnet-json-zip", wordnet_json_zip),
    ("stardict-dict-dz", stardict_dict_dz),
    ("xdxf-gzip", xdxf_gzip),
    ("tei-gzip", tei_gzip),
    ("bgl-entries", bgl_entries),
    ("slob-bin", slob_bin),
    ("sdict-title", sdict_title),
    ("mdict-records", mdict_records),
    ("apple-sections", apple_sections),
]

# Written only when named.
HONEST_KINDS = [
    ("honest-dictd-gzip", lambda d, mib: honest_dictd(d, mib, False)),
    ("honest-dictd-dictzip", lambda d, mib: honest_dictd(d, mib, True)),
    ("honest-dsl-gzip", lambda d, mib: honest_dsl(d, mib, False)),
    ("honest-dsl-dictzip", lambda d, mib: honest_dsl(d, mib, True)),
    ("honest-xdxf-gzip", honest_xdxf),
    ("honest-bgl", honest_bgl),
]


# Words without end, for the look-up path (bench/word_without_end.sh): plain files of honest
# size, each one headword with very many entries or one very large card.
ONE_WORD_CARDS = 1_290_000


def dsl_one_word(d, count=ONE_WORD_CARDS):
    """one_word.dsl: plain UTF-8, `count` cards of the headword "bomb", then one of "other"."""
    with open(f"{d}/one_word.dsl", "wb") as f:
        f.write(CARDS_HEAD)
        for piece in repeated(CARD, count * len(CARD)):
            f.write(piece)
        f.write(b"other\n\tthe one card of another word\n")
    return f"{d}/one_word.dsl", f"{d}/one_word.dsl"


def stardict_one_word(d, count=ONE_WORD_CARDS):
    """one/one.ifo: a plain .idx of `count` entries of the headword "bomb", each its own article,
    then one of "other"."""
    os.makedirs(f"{d}/one", exist_ok=True)
    article = b"a definition of the word bomb"
    with open(f"{d}/one/one.dict", "wb") as f:
        for piece in repeated(article, count * len(article)):
            f.write(piece)
    with open(f"{d}/one/one.idx", "wb") as f:
        for start in range(0, count, 65536):
            f.write(b"".join(b"bomb\0" + struct.pack(">II", i * len(article), len(article))
                             for i in range(start, min(count, start + 65536))))
        f.write(b"other\0" + struct.pack(">II", 0, len(article)))
    with open(f"{d}/one/one.ifo", "w") as f:
        f.write(f"StarDict's dict ifo file\nversion=2.4.2\nwordcount={count + 1}\n"
                f"idxfilesize={count * 13 + 14}\nbookname=One word\nsametypesequence=m\n")
    return f"{d}/one/one.ifo", f"{d}/one/one.idx"


def dsl_large_card(d, mib=6):
    """large_card.dsl: the headword "large" with one card of `mib` MiB of marked-up lines, and
    the headword "small" with a card of one line."""
    line = b"\t[m1][trn]a line of the very large card of the word [b]large[/b][/trn][/m]\n"
    with open(f"{d}/large_card.dsl", "wb") as f:
        f.write(b'#NAME\t"Large card"\n#INDEX_LANGUAGE\t"English"\n#CONTENTS_LANGUAGE\t"English"\n\n')
        f.write(b"large\n")
        f.write(line * (mib * MIB // len(line)))
        f.write(b"\nsmall\n\ta small card\n")
    return f"{d}/large_card.dsl", f"{d}/large_card.dsl"


LOOKUP_KINDS = [
    ("dsl-one-word", dsl_one_word),
    ("stardict-one-word", stardict_one_word),
    ("dsl-large-card", dsl_large_card),
]


# Split bombs: many files, each within what one file may inflate, that together would keep
# gigabytes (make_bombs.py --split DIR PACK). Each pack is written to DIR/PACK; the files to
# register are printed one a line.

def split_dsl(d, count=80, card=CARD):
    """COUNT .dsl.dz files, each 15 MiB of one word's cards (46 KB each with the short card)."""
    os.makedirs(d, exist_ok=True)
    files = []
    for i in range(count):
        path = f"{d}/cards{i:03}.dsl.dz"
        gzip_stream(path, [CARDS_HEAD.replace(b'"Bomb"', f'"Bomb {i}"'.encode())] + list(repeated(card, 15 * MIB)))
        files.append(path)
    return files


# A card ten times as long: fewer cards than any bound on what 46 KB can give, so only the
# library's budget stops the pack.
LONG_CARD = b"bomb\n\t[trn]" + b"a long card of the word bomb " * 14 + b"[/trn]\n\n"


def split_dsl_long(d, count=80):
    return split_dsl(d, count, LONG_CARD)


def split_idx_gz(d, count=20):
    """COUNT StarDict dictionaries whose .idx.gz is 15 MiB (1.2 million 13-byte entries)."""
    files = []
    for i in range(count):
        sub = f"{d}/{i:02}"
        os.makedirs(sub, exist_ok=True)
        made = stardict_idx_gz(sub, 15)
        files.append(made[0])
    return files


def split_wordnet(d, members=17):
    """One WordNet JSON zip of MEMBERS entries members, each 15 MiB of one lemma's senses."""
    os.makedirs(d, exist_ok=True)
    unit = b', {"synset": "1-n"}'
    with zipfile.ZipFile(f"{d}/wordnet.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("noun.a.json", '{"1-n": {"definition": ["x"]}}')
        for m in range(members):
            head = b'{"bomb%d": {"n": {"sense": [{"synset": "1-n"}' % m
            z.writestr(f"entries-{chr(97 + m)}.json", head + unit * (15 * MIB // len(unit)) + b"]}}}")
    return [f"{d}/wordnet.zip"]


def split_mdict(d):
    """The 31 KB MDict of 1,572,864 one-letter keys."""
    os.makedirs(d, exist_ok=True)
    return [mdict_keys(d, 15)[0]]


def split_mixed(d):
    """41 files: 20 short-card DSL, 10 long-card DSL, 8 .idx.gz, 2 MDict, the WordNet zip."""
    files = split_dsl(f"{d}/dsl", 20) + split_dsl_long(f"{d}/long", 10) + split_idx_gz(f"{d}/idx", 8)
    for i in range(2):
        files += split_mdict(f"{d}/mdx{i}")
    return files + split_wordnet(f"{d}/wn")


def honest_idx_gz(d, entries=500_000):
    """An honest StarDict of ENTRIES distinct words (a .idx.gz, a plain .dict of short articles)."""
    os.makedirs(d, exist_ok=True)
    rng = random.Random(500)
    letters = "abcdefghijklmnopqrstuvwxyz"
    words = set()
    while len(words) < entries:
        words.add("".join(rng.choice(letters) for _ in range(rng.randint(4, 14))))
    idx = bytearray()
    offset = 0
    with open(f"{d}/honest.dict", "wb") as data:
        for word in sorted(words):
            article = f"{word}: the meaning of {word}, see also {rng.choice(letters)}.".encode()
            data.write(article)
            idx += word.encode() + b"\0" + struct.pack(">II", offset, len(article))
            offset += len(article)
    gzip_stream(f"{d}/honest.idx.gz", [bytes(idx)])
    with open(f"{d}/honest.ifo", "w") as f:
        f.write("StarDict's dict ifo file\nversion=2.4.2\n"
                f"wordcount={entries}\nidxfilesize={len(idx)}\nbookname=Honest\nsametypesequence=m\n")
    return [f"{d}/honest.ifo"]


SPLIT_PACKS = {
    "dsl80": split_dsl,
    "dsl80-long": split_dsl_long,
    "idx20": split_idx_gz,
    "wordnet17": split_wordnet,
    "mdict-keys": split_mdict,
    "mixed41": split_mixed,
    "honest-idx500k": honest_idx_gz,
}


def main():
    if sys.argv[1] == "--ratios":
        print_ratios(int(sys.argv[2]) if len(sys.argv) > 2 else 40)
        return
    if sys.argv[1] == "--lookup":  # make_bombs.py --lookup DIR [KIND,…]
        d = sys.argv[2]
        only = sys.argv[3].split(",") if len(sys.argv) > 3 else None
        os.makedirs(d, exist_ok=True)
        for name, make in LOOKUP_KINDS:
            if not only or name in only:
                made = make(d)
                print(f"{name}\t{made[0]}\t{made[1]}", flush=True)
        return
    if sys.argv[1] == "--split":
        for path in SPLIT_PACKS[sys.argv[3]](f"{sys.argv[2]}/{sys.argv[3]}"):
            print(path, flush=True)
        return
    d = sys.argv[1]
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    only = sys.argv[3].split(",") if len(sys.argv) > 3 else None
    os.makedirs(d, exist_ok=True)
    for name, make in KINDS + HONEST_KINDS:
        if (only and name not in only) or (not only and name.startswith("honest-")):
            continue
        made = make(d, mib)
        if made:
            print(f"{name}\t{made[0]}\t{made[1]}", flush=True)


if __name__ == "__main__":
    main()
