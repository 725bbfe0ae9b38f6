# Sourced by the window benches: sets `dictionaries` to the 20 dictionaries they share — Debian's
# 10 dictd dictionaries (/usr/share/dictd), 2 StarDict (/usr/share/stardict/dic), the WordNet DSL
# (/usr/share/goldendict-wordnet) and copies of 7 dictd dictionaries under other names, made in
# the folder `copies` (which the caller sets and removes).
mkdir -p "$copies"
for name in wn gcide jargon devil freedict-eng-deu freedict-deu-eng freedict-eng-hin; do
  cp /usr/share/dictd/$name.index "$copies/copy-$name.index"
  cp /usr/share/dictd/$name.dict.dz "$copies/copy-$name.dict.dz"
done
dictionaries=(/usr/share/dictd/*.index /usr/share/stardict/dic/*.ifo /usr/share/goldendict-wordnet/*.dsl.dz "$copies"/*.index)
[[ ${#dictionaries[@]} == 20 ]] || { echo "expected 20 dictionaries, found ${#dictionaries[@]}" >&2; exit 1; }
