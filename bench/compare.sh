#!/usr/bin/env bash
# compare.sh: runs our bench programs and the Debian peers (python3-xlrd,
# python3-xlwt, LibreOffice headless) on the same workloads and prints, per
# job, the wall seconds and peak resident megabytes of each, and our ratio.
# Each job runs three times; the median time and its run's memory are shown.
#
#   bench/compare.sh [BUILD_DIR]        (default: build)
#
# Peers that are not installed are shown as "-".
set -uo pipefail
B=$(realpath "${1:-build}")
PY=/usr/bin/python3
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

have_py() { "$PY" -c "import $1" >/dev/null 2>&1; }

# "seconds megabytes" of the median of three runs of a command.
measure() {
  local runs=()
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$T/time" "$@" >/dev/null 2>&1 || { echo "- -"; return; }
    runs+=("$(cat "$T/time")")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p | awk '{printf "%.3f %.1f\n", $1, $2 / 1024}'
}

cat > "$T/xlwt_w1.py" <<'EOF'
import sys, xlwt
wb = xlwt.Workbook(); ws = wb.add_sheet("Sheet1")
for r in range(65536):
    row = ws.row(r)
    for c in range(16):
        row.set_cell_number(c, r * 16 + c + 0.5)
    if r % 1000 == 0: ws.flush_row_data()
wb.save(sys.argv[1])
EOF
cat > "$T/xlwt_w2.py" <<'EOF'
import sys, xlwt
wb = xlwt.Workbook(); ws = wb.add_sheet("Sheet1")
for r in range(65536):
    row = ws.row(r)
    for c in range(4):
        row.set_cell_text(c, "r%dc%d" % (r, c))
    if r % 1000 == 0: ws.flush_row_data()
wb.save(sys.argv[1])
EOF
# Values no RK record can hold: the writer needs a NUMBER record for each.
cat > "$T/xlwt_numbers.py" <<'EOF'
import sys, xlwt
wb = xlwt.Workbook(); ws = wb.add_sheet("Sheet1")
for r in range(65536):
    row = ws.row(r)
    for c in range(16):
        row.set_cell_number(c, r * 16 + c + 1.0 / 3)
    if r % 1000 == 0: ws.flush_row_data()
wb.save(sys.argv[1])
EOF
cat > "$T/xlrd_walk.py" <<'EOF'
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
n = 0
for s in b.sheets():
    for r in range(s.nrows):
        for v in s.row_values(r): n += 1
EOF

row() {  # job, ours "s mb", peer name, peer "s mb"
  local job=$1 ours=$2 peer=$3 theirs=$4
  local os om ps pm ratio
  read -r os om <<<"$ours"
  read -r ps pm <<<"$theirs"
  ratio=$(awk -v a="$os" -v b="$ps" 'BEGIN { if (a == "-" || b == "-" || a == 0) print "-"; else printf "%.1fx", b / a }')
  printf '%-34s %8s s %7s MB | %-22s %8s s %7s MB | %s\n' "$job" "$os" "$om" "$peer" "$ps" "$pm" "$ratio"
}

printf '%-34s %21s | %-22s %21s | %s\n' "job" "ours" "peer" "" "peer/ours"

# A peer-written file of 65536 x 16 NUMBER records.
NUMBERS="$T/numbers.xls"
if have_py xlwt; then "$PY" "$T/xlwt_numbers.py" "$NUMBERS"; fi

# ---- writing ----
ours=$(measure "$B/bench/write_bench" W1 "$T/ours_w1.xls")
peer="- -"; have_py xlwt && peer=$(measure "$PY" "$T/xlwt_w1.py" "$T/peer_w1.xls")
row "write W1 (1 M numbers)" "$ours" "xlwt" "$peer"
ours=$(measure "$B/bench/write_bench" W2 "$T/ours_w2.xls")
peer="- -"; have_py xlwt && peer=$(measure "$PY" "$T/xlwt_w2.py" "$T/peer_w2.xls")
row "write W2 (262144 texts)" "$ours" "xlwt" "$peer"

# ---- reading ----
if [ -f "$NUMBERS" ]; then
  ours=$(measure "$B/bench/read_bench" "$NUMBERS")
  peer="- -"; have_py xlrd && peer=$(measure "$PY" "$T/xlrd_walk.py" "$NUMBERS")
  row "open + walk NUMBER file ($(( $(stat -c %s "$NUMBERS") / 1048576 )) MB)" "$ours" "xlrd" "$peer"
  peer="- -"
  command -v soffice >/dev/null && peer=$(measure soffice --headless --convert-to csv --outdir "$T/lo" "$NUMBERS")
  row "  same file" "$ours" "LibreOffice to CSV" "$peer"
fi
ours=$(measure "$B/bench/read_bench" "$T/ours_w1.xls")
peer="- -"; have_py xlrd && peer=$(measure "$PY" "$T/xlrd_walk.py" "$T/ours_w1.xls")
row "open + walk our W1 (RK/MULRK)" "$ours" "xlrd" "$peer"

# ---- calculating ----
"$B/bench/calc_bench" | sed 's/^/calc_bench: /'
