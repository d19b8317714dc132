# What the benchmark scripts share; sourced by them from the top of the tree.

# Fails unless every named tool is installed, saying which Debian packages
# give them.
bench_need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$(basename "$0") needs $tool (Debian: apt-get install cmake hyperfine ripgrep time)" >&2
      exit 1
    fi
  done
}

# Builds the named targets in Release in build-bench/.
bench_build() {
  echo "== Building $* (Release) in build-bench/"
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DNOMYX_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench --parallel 2 --target nomyx_gen_data "$@" >/dev/null
}

# The generated data set of $1 lines in bench/data/, made again only when the
# generator or the size changed. How the cached pages of the file lie in
# memory decides how many pieces a mapping of it takes, and so the time of
# every mapped scan: pages cached as they were written, or broken up since
# under memory pressure, map in far more pieces than pages read back in one
# sequential pass. So every run drops this file's cached pages (GNU dd) and
# reads them back in one pass first.
bench_data() {
  local lines=$1 data=bench/data stamp
  mkdir -p "$data"
  stamp="$lines $(cksum <bench/gen_data.cc)"
  if [ ! -f "$data/NOMYX.DAT" ] || [ "$(cat "$data/stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "== Generating $lines lines into $data/"
    build-bench/nomyx_gen_data "$data" "$lines"
    echo "$stamp" >"$data/stamp"
    sync "$data/NOMYX.DAT" 2>/dev/null || sync
  fi
  dd if="$data/NOMYX.DAT" iflag=nocache count=0 status=none 2>/dev/null || true
  cat "$data/NOMYX.DAT" >/dev/null
}

# Medians of a hyperfine CSV export ($1), in milliseconds, into the
# associative array median (declared by the caller), by command name.
bench_medians() {
  local name _mean _stddev med _rest
  while IFS=, read -r name _mean _stddev med _rest; do
    [ "$name" = command ] && continue
    median[$name]=$(awk -v s="$med" 'BEGIN { printf "%.1f", s * 1000 }')
  done <"$1"
}

# The ratio of two medians by command name.
ratio() { awk -v a="${median[$1]}" -v b="${median[$2]}" 'BEGIN { printf "%.2f", a / b }'; }

# Copies of the bundled 500-report dump ($1 copies) into $2, unless it is
# there already: in copy k the first 8 hex digits of every hash become k in
# hex, so that no report is a duplicate of another.
bench_copy_dump() {
  local copies=$1 out=$2
  [ -s "$out" ] && return
  echo "making $out ($copies copies of the sample dump)" >&2
  awk -v copies="$copies" '
    { lines[NR] = $0 }
    END {
      for (k = 0; k < copies; k++) {
        prefix = sprintf("%08x", k)
        for (i = 1; i <= NR; i++) {
          line = lines[i]
          out = ""
          while (match(line, /"(sha256|sha1|md5)": "[0-9a-f]+"/)) {
            start = RSTART + index(substr(line, RSTART, RLENGTH), ": \"") + 2
            out = out substr(line, 1, start - 1) prefix
            line = substr(line, start + 8)
          }
          print out line
        }
      }
    }' data/reports/avlabels-500.jsonl >"$out.tmp"
  mv "$out.tmp" "$out"
}
