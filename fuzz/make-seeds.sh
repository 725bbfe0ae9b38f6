#!/usr/bin/env bash
# Builds the seed corpus of every fuzz target into fuzz/corpus/<target>/: the test suites' own
# writers (through fuzz_seed_maker: Apple, Babylon, LSD, MDict, Sdict, Slob, ZIM, blob, and the
# amplification regressions of ZIM and Slob), real tools (dictzip, zip, gzip, xz, zstd, tabfile)
# and small excerpts of Debian data (goldendict-wordnet, wordnet-base). Seeds stay a few KB each.
# Regression inputs already under fuzz/corpus/<target>/regressions/ are kept; the ones this
# script makes are rewritten.
# Usage: fuzz/make-seeds.sh [BUILD_FOLDER]   (default: build; configured with tests)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
corpus=$root/fuzz/corpus
split=$'\n#--tarnwick-fuzz-split--#\n'   # fuzz::kSplit

[[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 4 --target fuzz_seed_maker >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seeds made by the test suites' writers.
"$build/fuzz/fuzz_seed_maker" "$work/made"
# The Apple target's Info.plist is fixed in fuzz/targets/apple_info_plist.h; it must be the writer's.
if ! grep -qF "$(sed -n 5p "$work/made/apple/Info.plist.fixed")" fuzz/targets/apple_info_plist.h; then
  echo "warning: the Apple writer's Info.plist changed; update fuzz/targets/apple_info_plist.h" >&2
fi
rm "$work/made/apple/Info.plist.fixed"
for dir in "$work"/made/*/; do
  target=$(basename "$dir")
  mkdir -p "$corpus/$target"
  cp -r "$dir". "$corpus/$target/"
done

seed() {  # seed TARGET NAME < bytes
  mkdir -p "$corpus/$1"
  cat > "$corpus/$1/$2"
}
joined() {  # joined FILE... : the files joined by the split marker
  local first=1
  for f in "$@"; do
    [[ $first == 1 ]] || printf '%s' "$split"
    first=0
    cat "$f"
  done
}

# A small dictionary text shared by several formats.
cat > "$work/words.tab" <<'TAB'
house	a building for living in
Haus	<b>das</b> Haus
café	a small restaurant
hello world	a greeting &amp; more
дом	house (Russian)
TAB

# DSL: the committed fixtures and the head of Debian's WordNet DSL (UTF-16LE, cut at a line).
mkdir -p "$corpus/dsl"
cp tests/data/dsl/*.dsl "$corpus/dsl/"
if [[ -f /usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz ]]; then
  { zcat /usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz 2>/dev/null || true; } | head -c 3000 | seed dsl wordnet-head.dsl
fi
# DSL markup: card bodies (lines after the headword) of the sample, and hostile markup.
grep -v '^#' tests/data/dsl/sample.dsl | seed dsl_markup sample-cards.txt
printf '\t[m1][b]bold [i]both[/b] italic[/i][/m]\n\t[m2][trn]<<link>> [s]pic.png[/s] [c red]red[/c][/trn]\n\t[ex][lang id=1033]x[/lang][/ex] \\[escaped\\] {{comment}}\n' | seed dsl_markup tags.txt
printf '\t[m1][[[[[[[b][b][b][/i][/i]]]]] <<<<>>>> [c][/c] x\xcc\x81\xe2\x80\x8d[p]abbr[/p]\n' | seed dsl_markup nested.txt

# XDXF and WordNet XML: the committed fixtures.
mkdir -p "$corpus/xdxf" "$corpus/wordnet_xml"
cp tests/data/xdxf/*.xdxf "$corpus/xdxf/"
cp tests/data/wordnet/*.xml "$corpus/wordnet_xml/"
cat <<'XML' | seed wordnet_xml lexicon.xml
<?xml version="1.0"?>
<LexicalResource><Lexicon id="t" label="Test" version="2024" language="en">
<LexicalEntry id="e"><Lemma writtenForm="dog" partOfSpeech="n"/><Form writtenForm="dogs"/><Sense id="s" synset="t-1"/></LexicalEntry>
<LexicalEntry id="f"><Lemma writtenForm="hound" partOfSpeech="n"/><Sense id="s2" synset="t-1"/></LexicalEntry>
<Synset id="t-1" partOfSpeech="n"><Definition>a canid</Definition><Example>the dog barked</Example><SynsetRelation relType="hypernym" target="t-1"/></Synset>
</Lexicon></LexicalResource>
XML

# WordNet Turtle.
cat <<'TTL' | seed wordnet_turtle sample.ttl
@prefix wn: <https://globalwordnet.github.io/schemas/wn#> .
wnid:c1 a ontolex:LexicalConcept ;
    wn:definition [
        wn:partOfSpeech wn:noun ;
        rdf:value "a canid"@en
    ] ;
    wn:example [
        rdf:value "the dog barked"@en
    ] .
wnid:s1 a ontolex:LexicalSense ;
    ontolex:isLexicalizedSenseOf wnid:c1 .
wnid:e1 a ontolex:LexicalEntry ;
    ontolex:sense wnid:s1 ;
    wn:partOfSpeech wn:noun ;
    ontolex:canonicalForm wnid:f1 .
wnid:f1
  ontolex:writtenRep "dog"@en .
TTL

# WordNet archives: the classic database files (one synset per part of speech) and the JSON export.
mkdir -p "$work/wn-db" "$work/wn-json"
for pair in noun:n verb:v adj:a adv:r; do
  suffix=${pair%:*} pos=${pair#*:}
  printf '  1 header line\n00000001 00 %s 01 w 0 000 | a gloss\n' "$pos" > "$work/wn-db/data.$suffix"
  printf '  1 header line\nw %s 1 0 1 0 00000001\n' "$pos" > "$work/wn-db/index.$suffix"
done
printf 'ws w\n' > "$work/wn-db/noun.exc"
(cd "$work/wn-db" && zip -q -X "$work/db.zip" ./*)
printf '{"1-n": {"definition": ["a canid"], "example": ["the dog barked"]}}' > "$work/wn-json/noun.animal.json"
printf '{"dog": {"n": {"sense": [{"synset": "1-n"}]}}}' > "$work/wn-json/entries-d.json"
(cd "$work/wn-json" && zip -q -X "$work/json.zip" ./*)
seed wordnet_zip database.zip < "$work/db.zip"
seed wordnet_zip json.zip < "$work/json.zip"

# StarDict: tabfile (stardict-tools) over the word list; .ifo, .idx and .dict joined.
tabfile=/usr/lib/stardict-tools/tabfile
if [[ -x $tabfile ]]; then
  (cd "$work" && "$tabfile" words.tab >/dev/null 2>&1)
  if [[ -f $work/words.dict.dz ]]; then gzip -dc "$work/words.dict.dz" > "$work/words.dict"; fi
  joined "$work/words.ifo" "$work/words.idx" "$work/words.dict" | seed stardict tabfile
fi
printf 'StarDict'"'"'s dict ifo file\nversion=3.0.0\nwordcount=2\nidxfilesize=%d\nbookname=Typed\nsametypesequence=mh\n' 24 > "$work/typed.ifo"
printf 'a\0\0\0\0\0\0\0\0\x0c' > "$work/typed.idx"; printf 'b\0\0\0\0\x0c\0\0\0\x08' >> "$work/typed.idx"
printf '/ha/\0<b>a</b>\0' > "$work/typed.dict"
joined "$work/typed.ifo" "$work/typed.idx" "$work/typed.dict" | seed stardict sametypesequence

# dictd: an index (headword, base-64 offset, base-64 length) over a plain data file.
python3 - "$work" <<'PY'
import sys, base64
work = sys.argv[1]
b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
def num(n):
    s = ""
    while True:
        s = b64[n % 64] + s
        n //= 64
        if n == 0: return s
data, index = b"", []
for word, text in [("00-database-short", "Sample"), ("house", "house\n   a building; see {home}\n"),
                   ("caf\u00e9", "caf\u00e9\n   \\ka'fe\\ a small restaurant\n"), ("hello world", "hello world\n   a greeting\n")]:
    body = text.encode()
    index.append(f"{word}\t{num(len(data))}\t{num(len(body))}\n")
    data += body
open(f"{work}/sample.index", "w").write("".join(sorted(index)))
open(f"{work}/sample.dict", "wb").write(data)
PY
joined "$work/sample.index" "$work/sample.dict" | seed dictd plain

# TEI (FreeDict style).
cat <<'TEI' | seed tei sample.tei
<?xml version="1.0"?>
<TEI><teiHeader><fileDesc><titleStmt><title>Tiny Dictionary</title></titleStmt></fileDesc></teiHeader>
<text><body>
<entry><form><orth>Haus</orth><pron>haʊs</pron></form><gramGrp><pos>n</pos><gen>neut</gen></gramGrp>
<sense><cit type="trans"><quote>house</quote></cit><note>building</note></sense></entry>
<entry><form><orth>Café</orth></form><sense><def>a small restaurant</def><xr><ref target="#Haus">Haus</ref></xr></sense></entry>
</body></text></TEI>
TEI

# Codecs.
gzip -9nc "$work/words.tab" | seed gzip words.gz
python3 -c 'import sys,zlib; d=open(sys.argv[1],"rb").read(); sys.stdout.buffer.write(zlib.compress(d))' "$work/words.tab" | seed gzip words.zlib
python3 -c 'import sys,zlib; c=zlib.compressobj(9,zlib.DEFLATED,-15); d=open(sys.argv[1],"rb").read(); sys.stdout.buffer.write(c.compress(d)+c.flush())' "$work/words.tab" | seed gzip words.deflate
cp "$work/words.tab" "$work/dz.txt" && dictzip "$work/dz.txt" && seed dictzip words.dz < "$work/dz.txt.dz"
python3 -c 'import sys; sys.stdout.write("".join(f"line {i} of a text long enough for two chunks\n" for i in range(1800)))' > "$work/long.txt"
cp "$work/long.txt" "$work/long-dz.txt" && dictzip "$work/long-dz.txt" && seed dictzip long.dz < "$work/long-dz.txt.dz"
(cd "$work" && cp words.tab a.txt && printf 'stored member' > b.txt && zip -q -X z.zip a.txt && zip -q -X -0 z.zip b.txt)
seed zip members.zip < "$work/z.zip"
xz -9c "$work/words.tab" | seed xz words.xz
xz --format=lzma -c "$work/words.tab" | seed xz words.lzma
python3 -c 'import sys,lzma; d=open(sys.argv[1],"rb").read(); sys.stdout.buffer.write(lzma.compress(d, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "preset": 6}]))' "$work/words.tab" | seed lzma2 words.lzma2
zstd -q -19 -c "$work/words.tab" | seed zstd words.zst
zstd -q --no-check -c "$work/long.txt" | seed zstd long.zst

# HTML.
printf '<p>word &amp; <b>more</b></p>&nbsp;&lt;tag&gt; &#39;q&#39; &unknown; <a href="bword://x">x</a>\n' | seed html_text entities.html
printf '<div class="entry"><span>a</span>\t\n <script>var s = "<b>";</script><style>b{}</style> end <unclosed' | seed html_text tags.html

# Pango markup (StarDict "g" fields): XMLittre's layout, and hostile markup.
printf '<i><small>(m\xc3\xaa-zon) s. f.</small></i>\n\n<b>1\xc2\xb0</b> B\xc3\xa2timent. \n<span foreground="#0000CD">Mais chercher</span>, <span foreground="#B22222">CORN.</span>, <span foreground="#556B2F">Cid, III, 1</span>.\n<big>A</big> &lt;&amp;&gt;\n' | seed pango_markup xmlittre.txt
printf '<span foreground="red;background:url(http://x)" weight="bold" size="x-large" underline="error">a</span><script>alert(1)</script><img src=x onerror=y><b><i>x</b>y</i></b> &#x3c; &#0; &nbsp; <span color="Dark Slate Gray' | seed pango_markup hostile.txt

find "$corpus" -type f | wc -l | xargs echo "seed files:"
du -sh "$corpus"
