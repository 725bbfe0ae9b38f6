# Sourced by the window benches that run GoldenDict (Debian's `goldendict`, a peer program):
# `goldendict_home HOME SEED FOLDER` makes HOME/.config/goldendict/config for the 20 dictionaries
# of twenty_dictionaries.sh, given as its `dictionary_folder` of links (FOLDER). GoldenDict's first
# start with no config (in the scratch folder SEED, once) writes its defaults; of those only the
# dictionary folders change (FOLDER alone, not recursed), with Wikipedia and web sites off, no
# tray, scan pop-up or update check, and no content from other sites. Its full-text index is off:
# GoldenDict builds it in the background, which for these 20 dictionaries took over 20 minutes on
# 8 cores and goes on at every start until done, so the program would never be at rest while
# measured. This favours GoldenDict (ours has its full-text indexes built and open).
# Needs bench/support/process_tree.sh (stop) sourced as well.
goldendict_home() {
  local home=$1 seed=$2 folder=$3 pid
  mkdir -p "$seed" "$home/.config/goldendict"
  if [[ ! -s $seed/.config/goldendict/config ]]; then
    HOME=$seed XDG_CONFIG_HOME=$seed/.config XDG_CACHE_HOME=$seed/.cache XDG_DATA_HOME=$seed/.local/share \
      goldendict >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 2400); do [[ -s $seed/.config/goldendict/config ]] && break; sleep 0.05; done
    sleep 0.5
    stop "$pid"
  fi
  python3 - "$seed/.config/goldendict/config" "$home/.config/goldendict/config" "$folder" <<'PY'
import sys, xml.etree.ElementTree as ET
src, dst, folder = sys.argv[1:]
tree = ET.parse(src)
root = tree.getroot()
paths = root.find('paths')
for p in list(paths): paths.remove(p)
e = ET.SubElement(paths, 'path', recursive='0'); e.text = folder
for tag in ('mediawikis', 'websites'):
    for e in root.iter(tag):
        for site in e: site.set('enabled', '0')
prefs = root.find('preferences')
for name, value in (('enableTrayIcon', '0'), ('startToTray', '0'), ('closeToTray', '0'), ('checkForNewReleases', '0'),
                    ('enableScanPopup', '0'), ('startWithScanPopupOn', '0'), ('disallowContentFromOtherSites', '1')):
    e = prefs.find(name) if prefs is not None else None
    if e is not None: e.text = value
fts = prefs.find('fullTextSearch') if prefs is not None else None
if fts is not None and fts.find('enabled') is not None: fts.find('enabled').text = '0'
tree.write(dst)
PY
}
