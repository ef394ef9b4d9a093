#!/usr/bin/env bash
# Checks that every folder of src/ is one layer: a source may include (#include "folder/...")
# its own folder and the folders of lower layers only, never one of a higher layer nor another
# folder of its own layer; a library (src/FOLDER/CMakeLists.txt) may link the libraries of the
# same rule only; only shell/ links Qt Widgets or includes its headers. Every folder of src/
# must stand in the table. Each fault is printed as "file:line: what", and the check fails when
# there is any. A library's sources and links are given in its own folder's CMakeLists.txt only.
# Usage: scripts/check-layers.sh [SOURCE_ROOT]   (default: this checkout)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# The layers, lowest first: a folder may build on the folders of the lines above its own.
layers=(
  "base"
  "timecode prefs"
  "measurement"
  "display tagging provisioning engine"
  "report normalize"
  "batch"
  "cli"
  "shell"
)

declare -A rank=()
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do
    rank[$folder]=$i
  done
done

# Qt Widgets' headers, by their names: the classes a widget-free layer could reach for.
widgets="QAbstractButton|QAction|QApplication|QCheckBox|QComboBox|QDialog|QDialogButtonBox"
widgets+="|QFileDialog|QFrame|QGridLayout|QHBoxLayout|QLabel|QLayout|QLineEdit|QMainWindow"
widgets+="|QMenu|QMenuBar|QMessageBox|QPlainTextEdit|QProgressBar|QProgressDialog|QPushButton"
widgets+="|QScrollArea|QShortcut|QSpinBox|QSplitter|QStyle|QTabWidget|QTextBrowser|QTextEdit"
widgets+="|QToolTip|QVBoxLayout|QWidget"

faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

# Why `from` may not use `to`, or nothing when it may.
refusal() {
  local from=$1 to=$2
  if [[ $from == "$to" || -z ${rank[$to]+set} ]]; then
    return
  fi
  if ((rank[$to] > rank[$from])); then
    echo "$to is a higher layer than $from"
  elif ((rank[$to] == rank[$from])); then
    echo "$to is on the same layer as $from"
  fi
}

for dir in src/*/; do
  folder=$(basename "$dir")
  if [[ -z ${rank[$folder]+set} ]]; then
    fault "src/$folder/: the folder is in no layer of scripts/check-layers.sh"
  fi
done

# Includes: "src/a/b.cpp:12:#include "c/d.h"" for every quoted include with a folder.
while IFS=: read -r file line text; do
  from=${file#src/}
  from=${from%%/*}
  to=${text#*\"}
  to=${to%%/*}
  why=$(refusal "$from" "$to")
  if [[ -n $why ]]; then
    fault "$file:$line: includes \"${text#*\"}: $why"
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' src \
           --include='*.cpp' --include='*.h' || true)

# Libraries: which folder defines each quorla_ library, then what each one links.
declare -A home=()
while IFS=: read -r file _ text; do
  library=$(sed -E 's/.*add_library\(([A-Za-z0-9_]+).*/\1/' <<<"$text")
  home[$library]=$(cut -d/ -f2 <<<"$file")
done < <(grep -nE 'add_library\(quorla_' src/*/CMakeLists.txt || true)
while IFS=: read -r line _; do
  fault "src/CMakeLists.txt:$line: a library outside the layers' folders"
done < <(grep -nE '^[[:space:]]*add_library\(' src/CMakeLists.txt || true)

for file in src/*/CMakeLists.txt; do
  folder=$(cut -d/ -f2 <<<"$file")
  # One line a call: the command, its first line's number, then its words (the target first).
  while read -r command line target words; do
    if [[ -z ${home[$target]+set} ]]; then
      continue
    fi
    if [[ ${home[$target]} != "$folder" ]]; then
      fault "$file:$line: $command on $target, a library of ${home[$target]}/"
    fi
    [[ $command == target_link_libraries ]] || continue
    for library in $words; do
      if [[ -z ${home[$library]+set} ]]; then
        continue
      fi
      why=$(refusal "${home[$target]}" "${home[$library]}")
      if [[ -n $why ]]; then
        fault "$file:$line: $target links $library of ${home[$library]}/: $why"
      fi
    done
  done < <(awk '
    /^[[:space:]]*target_[a-z_]+\(/ {
      open = 1; start = NR; text = ""
      command = $0; sub(/^[[:space:]]*/, "", command); sub(/\(.*/, "", command)
    }
    open { text = text " " $0 }
    open && /\)/ {
      sub(/^[^(]*\(/, "", text); sub(/\).*/, "", text)
      print command, start, text; open = 0
    }' "$file")
done

# Widgets are the shell's alone: no other folder links Qt Widgets or includes its headers.
while IFS=: read -r file line _; do
  fault "$file:$line: links Qt Widgets, which only shell/ may"
done < <(grep -nE 'Qt5::Widgets|Qt::Widgets' src/*/CMakeLists.txt | grep -v '^src/shell/' || true)
while IFS=: read -r file line text; do
  header=${text#*<}
  fault "$file:$line: includes <$header, a Qt Widgets header, which only shell/ may"
done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<(QtWidgets(/[A-Za-z]+)?|$widgets)>" src \
           --include='*.cpp' --include='*.h' | grep -v '^src/shell/' || true)

if ((faults > 0)); then
  echo "layers: $faults fault(s)"
  exit 1
fi
echo "layers: every include and every link of src/ goes to its own folder or a lower layer"
