#!/usr/bin/env bash
# `dictprobe library index` over one dictionary, killed (SIGKILL) at random moments of each
# pass and run again: every resumed library must end with the rows of an uninterrupted build.
#
#   bash bench/index_kill_resume.sh [DICTIONARY] [KILLS-PER-PASS] [PARALLEL]
#
# Defaults: Debian's WordNet DSL (package goldendict-wordnet), 20 kills per pass, 3 at a time;
# PASSES="fulltext" (say) kills in those passes only (default "body fuzzy fulltext").
# Each trial adds the dictionary to a new library, starts `library index`, waits for the pass's
# file to appear, kills the process after a random delay within that pass's length in the
# uninterrupted run, then runs `library index` to its end and compares every row of the four
# index files (body, trigram, phonetic, full text: the full-text index as its documents and every
# term instance) with the uninterrupted build's. A kill that lands after the pass ended still
# counts as a trial; the summary says how many left the pass's file half built.
# Exit status 0 when every trial matched.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
dictionary="${1:-/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz}"
kills="${2:-20}"
parallel="${3:-3}"
dictprobe="${DICTPROBE:-$here/build/tools/dictprobe/dictprobe}"
[[ -f "$dictionary" ]] || { echo "no dictionary at $dictionary (install goldendict-wordnet)" >&2; exit 2; }
[[ -x "$dictprobe" ]] || { echo "no dictprobe at $dictprobe (build the dictprobe target)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A copy, so that a build of the tree meanwhile changes nothing under the trials.
cp "$dictprobe" "$work/dictprobe"
dictprobe="$work/dictprobe"

# The environment of a library in DATA-DIR (no spaces: mktemp's names), for env.
environment() { echo "HOME=$1/home XDG_DATA_HOME=$1/home/data XDG_CONFIG_HOME=$1/home/config XDG_CACHE_HOME=$1/home/cache"; }
probe() {  # probe DATA-DIR ARGS...
  local data="$1"
  shift
  # shellcheck disable=SC2046
  env $(environment "$data") "$dictprobe" library --data "$data" "$@"
}

# Every row of the index files under DATA-DIR, one digest line per file, with its build state.
dump() {
  python3 - "$1" <<'EOF'
import hashlib, pathlib, sqlite3, sys
queries = {
    "body.sqlite": ["SELECT rowid, folded, head, display, body, seal FROM entry ORDER BY rowid"],
    "fuzzy.sqlite": ["SELECT id, text, ngrams FROM headword ORDER BY id", "SELECT g, ids FROM trigram ORDER BY g",
                     "SELECT h, id FROM fold ORDER BY h, id", "SELECT g, first FROM trigram_part ORDER BY first, g"],
    "phonetic.sqlite": ["SELECT id, text FROM headword ORDER BY id", "SELECT c, ids FROM code ORDER BY c",
                        "SELECT c, first FROM code_part ORDER BY first, c"],
    "fulltext.sqlite": ["SELECT id, headword FROM doc ORDER BY id",
                        "SELECT term, doc, col, offset FROM temp.terms ORDER BY term, doc, offset"],
}
files = sorted(pathlib.Path(sys.argv[1]).glob("library/Index/*/*.sqlite"))
for name, sqls in queries.items():
    found = [f for f in files if f.name == name]
    if len(found) != 1:
        print(name, "missing")
        continue
    c = sqlite3.connect(f"file:{found[0]}?mode=ro", uri=True)
    if name == "fulltext.sqlite":
        c.execute("CREATE VIRTUAL TABLE temp.terms USING fts5vocab(main, article, instance)")
    digest, rows = hashlib.sha256(), 0
    for sql in sqls:
        for row in c.execute(sql):
            digest.update(repr(row).encode())
            rows += 1
    state = c.execute("SELECT value FROM meta WHERE key = 'build_state'").fetchone()
    print(name, rows, digest.hexdigest()[:16], state[0] if state else "none")
EOF
}

state_of() {  # state_of DATA-DIR FILE-NAME: its build_state, or nothing
  python3 - "$1" "$2" <<'EOF' 2>/dev/null || true
import pathlib, sqlite3, sys
for f in pathlib.Path(sys.argv[1]).glob("library/Index/*/" + sys.argv[2]):
    row = sqlite3.connect(f"file:{f}?mode=ro", uri=True).execute(
        "SELECT value FROM meta WHERE key = 'build_state'").fetchone()
    print(row[0] if row else "")
EOF
}

# The uninterrupted build, and when each pass's file appeared.
reference="$work/reference"
mkdir -p "$reference"
probe "$reference" add "$dictionary" >/dev/null
start=$(date +%s.%N)
# shellcheck disable=SC2046
env $(environment "$reference") "$dictprobe" library --data "$reference" index >/dev/null 2>&1 &
pid=$!
declare -A appeared
while kill -0 "$pid" 2>/dev/null; do
  for f in body fuzzy phonetic fulltext; do
    if [[ -z "${appeared[$f]:-}" ]] && compgen -G "$reference/library/Index/*/$f.sqlite" >/dev/null; then
      appeared[$f]=$(date +%s.%N)
    fi
  done
  sleep 0.02
done
wait "$pid"
finish=$(date +%s.%N)
expected="$(dump "$reference")"
echo "uninterrupted build: $(python3 -c "print(round($finish - $start, 1))") s"
echo "$expected"
if grep -qv " complete$" <<<"$expected"; then
  echo "the uninterrupted build is not complete" >&2
  exit 1
fi

# The passes, each from its file's appearance to the next pass's.
length() { python3 -c "print(max(0.05, $2 - $1))"; }
declare -A passLength
passLength[body]=$(length "${appeared[body]}" "${appeared[fuzzy]}")
passLength[fuzzy]=$(length "${appeared[fuzzy]}" "${appeared[fulltext]}")
passLength[fulltext]=$(length "${appeared[fulltext]}" "$finish")
echo "pass lengths: body ${passLength[body]} s, fuzzy ${passLength[fuzzy]} s, full text ${passLength[fulltext]} s"

trial() {  # trial PASS N: one kill and resume; prints one result line
  local pass="$1" n="$2" data="$work/$1-$2"
  mkdir -p "$data"
  probe "$data" add "$dictionary" >/dev/null
  # shellcheck disable=SC2046
  env $(environment "$data") "$dictprobe" library --data "$data" index >/dev/null 2>&1 &
  local pid=$!  # dictprobe's own: env execs it
  until compgen -G "$data/library/Index/*/$pass.sqlite" >/dev/null || ! kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
  sleep "$(python3 -c "import random; print(round(random.uniform(0, ${passLength[$pass]}), 3))")"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local left
  left="$(state_of "$data" "$pass.sqlite")"
  probe "$data" index >/dev/null 2>&1 || true
  local got
  got="$(dump "$data")"
  if [[ "$got" == "$expected" ]]; then
    echo "$pass $n left:${left:-none} same"
  else
    echo "$pass $n left:${left:-none} DIFFERENT"
    diff <(echo "$expected") <(echo "$got") | sed 's/^/    /'
  fi
  rm -rf "$data"
}
export -f trial probe environment dump state_of
export work dictionary dictprobe expected

passes="${PASSES:-body fuzzy fulltext}"
results="$work/results"
for pass in $passes; do
  for ((n = 1; n <= kills; n++)); do echo "$pass $n ${passLength[$pass]}"; done
done | xargs -P "$parallel" -L 1 bash -c 'declare -A passLength; passLength[$0]=$2; trial "$0" "$1"' | tee "$results"

echo "---"
for pass in $passes; do
  total=$(grep -c "^$pass " "$results" || true)
  same=$(grep -c "^$pass .* same$" "$results" || true)
  half=$(grep -c "^$pass .*left:building" "$results" || true)
  echo "$pass: $same of $total resumed to the uninterrupted rows ($half kills left its file half built)"
done
! grep -q DIFFERENT "$results"
