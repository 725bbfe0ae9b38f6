# Sourced by the window benches (app_start.sh, reader_window.sh): sets `dictionaries` to the 20
# dictionaries they share, chosen by name so that other dictionaries installed on the machine
# change nothing: 10 of Debian's dictd dictionaries (/usr/share/dictd), 2 StarDict
# (/usr/share/stardict/dic), the WordNet DSL (/usr/share/goldendict-wordnet) and copies of 7 dictd
# dictionaries under other names, made in the folder `copies` (which the caller sets and removes).
# Each comes with a package of scripts/install-deps.sh.
dictd_names=(wn gcide jargon devil foldoc vera elements freedict-eng-deu freedict-deu-eng freedict-eng-hin)
copied_names=(wn gcide jargon devil freedict-eng-deu freedict-deu-eng freedict-eng-hin)
dictionaries=()
for name in "${dictd_names[@]}"; do dictionaries+=("/usr/share/dictd/$name.index"); done
dictionaries+=(/usr/share/stardict/dic/XMLittre.ifo /usr/share/stardict/dic/czech-cizi.ifo
               /usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz)
for path in "${dictionaries[@]}"; do
  [[ -f "$path" ]] || { echo "missing $path: run scripts/install-deps.sh bench" >&2; exit 1; }
done
mkdir -p "$copies"
for name in "${copied_names[@]}"; do
  cp /usr/share/dictd/$name.index "$copies/copy-$name.index"
  cp /usr/share/dictd/$name.dict.dz "$copies/copy-$name.dict.dz"
  dictionaries+=("$copies/copy-$name.index")
done
# `dictionary_folder`: the 20 again as links with their companion files, for a program that is
# given folders and takes everything in them (GoldenDict).
dictionary_folder=$copies/all
mkdir -p "$dictionary_folder"
for path in "${dictionaries[@]}"; do
  stem=${path%.index}; stem=${stem%.ifo}; stem=${stem%.dsl.dz}
  for file in "$stem".* "$stem"_abrv.*; do
    if [[ -f "$file" ]]; then ln -sf "$file" "$dictionary_folder/"; fi
  done
done
