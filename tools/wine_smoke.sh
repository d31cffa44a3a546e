#!/usr/bin/env bash
# Runs the Linux programs and the cross-built Windows programs (under wine) on
# copies of the sample board (a night and the single-user mode; a board
# without its user file; --check on an untouched board; a usage error, a night
# held back by a misspelt keyword, a report refused as the control file and
# --check on that board, a log refused as the user file, a report refused as
# the log by a hard link, a night whose raise
# notices have no base, and a control file saved with a byte-order mark and
# CR-only line ends; on Windows only, a night whose base another program
# holds open without sharing it when the night reaches its first notice)
# and compares what they leave behind: USERS.BBS, the JAM base, the report, the bulletin, the
# single-user output, the log, the console streams and the exit codes. Exits
# non-zero on any difference that the host does not account for.
#
# Usage: tools/wine_smoke.sh [-l LINUX_BUILD_DIR] [-w WINDOWS_BUILD_DIR] [-s BOARD_DIR] [-k]
#   -l DIR  take velok and velok16 from DIR (default: build the release preset)
#   -w DIR  take velok.exe and velok16.exe from DIR (default: build the windows preset)
#   -s DIR  run on copies of the board in DIR (default: sample/); tools/check_packages.sh
#           gives the unpacked programs and the board the zip carries
#   -k      keep the boards and print where they are
#
# What the hosts may differ in, and nothing else:
#   - the Windows console writes each LF as CR LF: one CR before each LF of
#     the Windows console output is dropped before comparing;
#   - the user file path ends in the host separator ("...\USERS.BBS" on
#     Windows, ".../USERS.BBS" on Linux), on the console and in the log;
#   - the abort line carries the build date and time of each build;
#   - the usage's last sentence points at the manual of each host.
# Both runs see the same frozen clock (faketime, TZ=UTC). Where faketime does
# not reach into wine (or VELOK_SMOKE_NO_FAKETIME=1), the date and time texts,
# the JAM date written, the MSGID and its CRC are masked instead; that masking
# needs python3.
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
linux_dir=
windows_dir=
board_dir=$root/sample
keep=0
while getopts "l:w:s:k" opt; do
  case $opt in
    l) linux_dir=$OPTARG ;;
    w) windows_dir=$OPTARG ;;
    s) board_dir=$OPTARG ;;
    k) keep=1 ;;
    *) echo "usage: $0 [-l LINUX_BUILD_DIR] [-w WINDOWS_BUILD_DIR] [-s BOARD_DIR] [-k]" >&2; exit 2 ;;
  esac
done

die() { echo "wine smoke: $*" >&2; exit 2; }
# Exit code 77: wine itself cannot run on this machine, nothing was compared.
cannot_run() { echo "wine smoke: $*" >&2; exit 77; }

command -v wine >/dev/null 2>&1 || cannot_run "wine is not installed"
export WINEDEBUG=-all
export TZ=UTC
export LC_ALL=C

build_quietly() {  # preset
  (cd "$root" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" >/dev/null) ||
    die "the $1 build failed (run: cmake --preset $1 && cmake --build --preset $1)"
}
if [ -z "$linux_dir" ]; then build_quietly release; linux_dir=$root/build/release; fi
if [ -z "$windows_dir" ]; then build_quietly windows; windows_dir=$root/build/windows; fi
linux_dir=$(cd "$linux_dir" && pwd) || die "no directory $linux_dir"
windows_dir=$(cd "$windows_dir" && pwd) || die "no directory $windows_dir"
board_dir=$(cd "$board_dir" && pwd) || die "no directory $board_dir"
[ -f "$board_dir/VELOK.CTL" ] || die "no $board_dir/VELOK.CTL"
for p in velok velok16; do
  [ -x "$linux_dir/$p" ] || die "no $linux_dir/$p"
  [ -f "$windows_dir/$p.exe" ] || die "no $windows_dir/$p.exe"
done

# A first wine run sets up its prefix, which takes a while: do it quietly.
# Then a wine server is started outside faketime and kept for a while after
# its last client, so that no run of ours starts one (or updates the prefix)
# under the frozen clock, nor gets wine's own messages on its streams.
prefix=${WINEPREFIX:-$HOME/.wine}
if [ ! -f "$prefix/system.reg" ]; then
  echo "wine smoke: setting up the wine prefix $prefix (once)..."
fi
wineserver -p30 >/dev/null 2>&1
wineboot >/dev/null 2>&1 || cannot_run "wineboot failed: wine cannot start here"

work=$(mktemp -d "${TMPDIR:-/tmp}/velok-wine-smoke-XXXXXX")
if [ "$keep" = 1 ]; then
  echo "wine smoke: boards kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

clock='2026-12-22 10:00:00'
use_faketime=1
if [ "${VELOK_SMOKE_NO_FAKETIME:-0}" = 1 ] || ! command -v faketime >/dev/null 2>&1; then
  use_faketime=0
fi

# run_host linux|windows program board case args...: one run, its console
# streams and exit code kept beside the board.
run_host() {
  local host=$1 prog=$2 board=$3 name=$4
  shift 4
  local cmd
  if [ "$host" = linux ]; then cmd=("$linux_dir/$prog"); else cmd=(wine "$windows_dir/$prog.exe"); fi
  if [ "$use_faketime" = 1 ]; then cmd=(env DONT_FAKE_MONOTONIC=1 faketime -f "$clock" "${cmd[@]}"); fi
  (cd "$board" && "${cmd[@]}" "$@" </dev/null >"$board.$name.out" 2>"$board.$name.err"
   echo $? >"$board.$name.rc")
}

# hold_night_lock board: another night's lock on the board's USERS.BBS (the
# byte at 1 TiB that every night locks), held by a process of this host until
# release_night_lock; wine's locks meet the host's.
hold_night_lock() {
  rm -f "$1.locked"
  python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1] + "/USERS.BBS", os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1 << 40, 0)
open(sys.argv[1] + ".locked", "w").close()
time.sleep(600)' "$1" &
  lock_holder=$!
  while [ ! -e "$1.locked" ]; do
    kill -0 "$lock_holder" 2>/dev/null || die "could not hold the night's lock on $1/USERS.BBS"
    sleep 0.05
  done
}
release_night_lock() { kill "$lock_holder" 2>/dev/null; wait "$lock_holder" 2>/dev/null; }
have_python=1
command -v python3 >/dev/null 2>&1 || have_python=0

# A Windows program that holds a file open without sharing it (a sharing
# violation for every other open meanwhile), built with the cross compiler.
holder=
if command -v x86_64-w64-mingw32-gcc >/dev/null 2>&1; then
  holder=$work/wine_hold_unshared.exe
  x86_64-w64-mingw32-gcc -O2 -o "$holder" "$here/wine_hold_unshared.c" || die "the sharing holder did not build"
else
  echo "wine smoke: no x86_64-w64-mingw32-gcc, the base held open without sharing is not tried"
fi

new_board() {  # dir
  mkdir -p "$1"
  cp -R "$board_dir/." "$1/"
  rm -f "$1/run"
}

failures=0
fail() { echo "wine smoke: DIFFERENT: $*"; failures=$((failures + 1)); }

# Text normalisation of one side before comparing; $1 is the side.
normalise_console() {  # side file
  if [ "$1" = windows ]; then
    sed 's/\r$//' "$2"
  else
    cat "$2"
  fi | normalise_common
}
normalise_common() {
  sed -e 's#\\USERS\.BBS#/USERS.BBS#g' \
      -e 's#^\(Abort: [^(]*([0-9-]*)\) [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]\{4\} [0-9:]\{8\}#\1 BUILD-STAMP#' |
    mask_dates
}
mask_dates() {
  if [ "$use_faketime" = 1 ]; then
    cat
  else
    sed -e 's/[A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]\{8\} [0-9]\{4\}/<log date>/g' \
        -e 's/[A-Z][a-z][a-z] [ 0-9][0-9] [0-9]\{4\}/<date>/g' \
        -e 's/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/<time>/g'
  fi
}

# The .jhr with the clock's bytes blanked: DateWritten, MsgIdCrc and the MSGID
# subfield of every message header after the 1024-byte fixed header.
mask_jhr() {  # file
  python3 - "$1" <<'EOF'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
at = 1024
while at + 76 <= len(b) and b[at:at + 4] == b"JAM\0":
    sub_len = int.from_bytes(b[at + 8:at + 12], "little")
    b[at + 16:at + 20] = b"\0" * 4   # MsgIdCrc
    b[at + 36:at + 40] = b"\0" * 4   # DateWritten
    s, end = at + 76, at + 76 + sub_len
    while s + 8 <= end:
        sid = int.from_bytes(b[s:s + 2], "little")
        n = int.from_bytes(b[s + 4:s + 8], "little")
        if sid == 4:                  # MSGID: address and serial
            b[s + 8:s + 8 + n] = b"#" * n
        s += 8 + n
    at = end
sys.stdout.buffer.write(bytes(b))
EOF
}

# The usage ends by pointing at the host's own manual.
drop_manual_pointer() { sed '/^More in the manual: /,$d'; }

compare_file() {  # relative-path lin-board win-board
  local rel=$1 lin=$2/$1 win=$3/$1
  if [ ! -f "$win" ]; then fail "$rel missing on Windows"; return; fi
  case $rel in
    *.jhr)
      if [ "$use_faketime" = 1 ]; then
        cmp -s "$lin" "$win" || fail "$rel"
      else
        cmp -s <(mask_jhr "$lin") <(mask_jhr "$win") || fail "$rel (clock bytes masked)"
      fi ;;
    *.jdt | *.jdx | USERS.BBS)
      cmp -s "$lin" "$win" || fail "$rel" ;;
    *)
      cmp -s <(normalise_common <"$lin") <(normalise_common <"$win") || {
        fail "$rel"
        diff <(normalise_common <"$lin" | cat -A) <(normalise_common <"$win" | cat -A) | head -20
      } ;;
  esac
}

compare_run() {  # lin-board win-board name
  local lin=$1 win=$2 name=$3 stream
  cmp -s "$lin.$name.rc" "$win.$name.rc" ||
    fail "$name exit code: linux $(cat "$lin.$name.rc"), windows $(cat "$win.$name.rc")"
  for stream in out err; do
    cmp -s <(normalise_console linux "$lin.$name.$stream" | drop_manual_pointer) \
           <(normalise_console windows "$win.$name.$stream" | drop_manual_pointer) || {
      fail "$name standard $stream"
      diff <(normalise_console linux "$lin.$name.$stream" | cat -A) \
           <(normalise_console windows "$win.$name.$stream" | cat -A) | head -20
    }
  done
}

compare_boards() {  # lin-board win-board
  local lin=$1 win=$2 rel
  (cd "$lin" && find . -type f | sort) >"$lin.files"
  (cd "$win" && find . -type f | sort) >"$win.files"
  cmp -s "$lin.files" "$win.files" || { fail "the boards hold different files"; diff "$lin.files" "$win.files"; }
  while read -r rel; do compare_file "${rel#./}" "$lin" "$win"; done <"$lin.files"
}

for prog in velok velok16; do
  for host in linux windows; do
    board=$work/$prog-$host
    new_board "$board"
    run_host $host $prog "$board" full
    run_host $host $prog "$board" single 1 ANN.TXT 0
    # The setup check on an untouched board: it finds nothing and changes nothing.
    new_board "$board-check"
    run_host $host $prog "$board-check" check --check
    # A board without its user file: the main-sequence error and the abort.
    new_board "$board-nousers"
    rm -f "$board-nousers/USERS.BBS"
    run_host $host $prog "$board-nousers" nousers
    # The sysop's slips: a mistyped option (a usage error, nothing read), a
    # misspelt keyword (the night held back), a report named as the control
    # file in another letter case (refused, the control file kept).
    new_board "$board-usage"
    run_host $host $prog "$board-usage" usage --chek
    new_board "$board-heldback"
    printf 'MinSecurty 10\r\n' >>"$board-heldback/VELOK.CTL"
    run_host $host $prog "$board-heldback" heldback
    new_board "$board-guard"
    printf 'ListFile velok.ctl\r\n' >>"$board-guard/VELOK.CTL"
    cp "$board-guard/VELOK.CTL" "$board-guard.ctl"
    run_host $host $prog "$board-guard" guard
    run_host $host $prog "$board-guard" guardcheck --check
    # A log named as the user file in another letter case: refused and cut
    # back, the night goes on without it.
    new_board "$board-logguard"
    printf 'LogFile users.bbs\r\n' >>"$board-logguard/VELOK.CTL"
    run_host $host $prog "$board-logguard" logguard
    # The report over the log by a hard link, which no name shows: refused
    # as its open failure on the open file's identity, the log keeping its
    # earlier night.
    new_board "$board-overlog"
    printf ' an earlier night\r\n' >"$board-overlog/VELOK.LOG"
    ln "$board-overlog/VELOK.LOG" "$board-overlog/HARD.LST"
    printf 'ListFile HARD.LST\r\n' >>"$board-overlog/VELOK.CTL"
    run_host $host $prog "$board-overlog" overlog
    # The report, the bulletin and the single-user output on the host's null
    # device (/dev/null, NUL): outputs may be devices, which take no cut.
    new_board "$board-nulldev"
    if [ "$host" = linux ]; then nulldev=/dev/null; else nulldev=NUL; fi
    sed -i "s#^ListFile .*#ListFile $nulldev\r#; s#TOPCALL\.BBS#$nulldev#" "$board-nulldev/VELOK.CTL"
    run_host $host $prog "$board-nulldev" nulldev
    run_host $host $prog "$board-nulldev" nullsingle 1 "$nulldev" 0
    # No base for the raise notices: each fails, and the night ends with 1.
    new_board "$board-nobase"
    sed -i 's/^UpSecurityJAM /; &/' "$board-nobase/VELOK.CTL"
    run_host $host $prog "$board-nobase" nobase
    # The control file as an editor may save it: a byte-order mark, CR-only
    # line ends. The night reads it as the plain one.
    new_board "$board-crbom"
    { printf '\357\273\277'; tr -d '\r' <"$board_dir/VELOK.CTL" | tr '\n' '\r'; } >"$board-crbom/VELOK.CTL"
    run_host $host $prog "$board-crbom" crbom
    # A night started while another runs on the same user file ends at once,
    # and --check names the running night.
    if [ "$have_python" = 1 ]; then
      new_board "$board-running"
      hold_night_lock "$board-running"
      run_host $host $prog "$board-running" running
      run_host $host $prog "$board-running" runcheck --check
      release_night_lock
    fi
    # The plain night the Windows night with a base held open without
    # sharing (below) is compared with.
    if [ "$host" = linux ] && [ -n "$holder" ]; then
      new_board "$board-unshared"
      run_host linux $prog "$board-unshared" full
    fi
  done
  lin=$work/$prog-linux
  win=$work/$prog-windows
  # The base's .jhr held open without sharing by another program from before
  # the night until 300 ms after its first user: the open is tried again
  # within the lock's second, and the night ends as the plain one.
  if [ -n "$holder" ]; then
    new_board "$win-unshared"
    (cd "$win-unshared" && wine "$holder" 'mail\NOTICE.jhr' VELOK.LOG 300 >"$win-unshared.held" 2>&1) &
    holding=$!
    for _ in $(seq 200); do grep -q held "$win-unshared.held" 2>/dev/null && break; sleep 0.05; done
    grep -q held "$win-unshared.held" || die "the sharing holder did not hold mail/NOTICE.jhr: $(cat "$win-unshared.held")"
    run_host windows $prog "$win-unshared" full
    wait "$holding"
    compare_run "$lin-unshared" "$win-unshared" full
    compare_boards "$lin-unshared" "$win-unshared"
  fi
  if [ "$use_faketime" = 1 ] && ! cmp -s <(head -1 "$lin/VELOK.LOG") <(head -1 "$win/VELOK.LOG"); then
    die "faketime does not reach the wine run; retry with VELOK_SMOKE_NO_FAKETIME=1"
  fi
  [ "$(cat "$lin.full.rc")" = 0 ] || fail "$prog: the Linux full run ended with $(cat "$lin.full.rc")"
  compare_run "$lin" "$win" full
  compare_run "$lin" "$win" single
  compare_run "$lin-check" "$win-check" check
  [ "$(cat "$lin-check.check.rc")" = 0 ] || fail "$prog: the Linux check ended with $(cat "$lin-check.check.rc")"
  diff -r -x run "$board_dir" "$lin-check" >/dev/null || fail "$prog: the Linux check changed the board"
  compare_run "$lin-nousers" "$win-nousers" nousers
  compare_boards "$lin" "$win"
  compare_boards "$lin-nousers" "$win-nousers"
  compare_boards "$lin-check" "$win-check"
  for name in usage heldback guard logguard overlog nobase crbom; do
    compare_run "$lin-$name" "$win-$name" $name
    compare_boards "$lin-$name" "$win-$name"
  done
  compare_run "$lin-guard" "$win-guard" guardcheck
  [ "$(cat "$lin-guard.guardcheck.rc")" = 1 ] || fail "$prog: the Linux check of the refused report ended with $(cat "$lin-guard.guardcheck.rc")"
  grep -q "would overwrite the control file" "$win-guard.guardcheck.out" || fail "$prog: the Windows check did not name the refused report"
  cmp -s "$lin/USERS.BBS" "$win-logguard/USERS.BBS" || fail "$prog: the refused log changed the user file"
  [ "$(cat "$lin-overlog.overlog.rc")" = 1 ] || fail "$prog: the Linux night with the report over the log ended with $(cat "$lin-overlog.overlog.rc")"
  grep -q "^ListFile HARD.LST would overwrite the log VELOK.LOG" "$win-overlog.overlog.err" || fail "$prog: the Windows night did not refuse the report over the log"
  [ "$(head -c 19 "$win-overlog/VELOK.LOG")" = "$(printf ' an earlier night\r\n')" ] || fail "$prog: the Windows night lost the log's earlier night"
  for name in nulldev nullsingle; do
    [ "$(cat "$lin-nulldev.$name.rc")" = 0 ] || fail "$prog: the Linux $name run on /dev/null ended with $(cat "$lin-nulldev.$name.rc")"
    [ "$(cat "$win-nulldev.$name.rc")" = 0 ] || fail "$prog: the Windows $name run on NUL ended with $(cat "$win-nulldev.$name.rc"): $(cat "$win-nulldev.$name.err") $(tail -n 3 "$win-nulldev.$name.out")"
  done
  cmp -s "$lin-nulldev/USERS.BBS" "$win-nulldev/USERS.BBS" || fail "$prog: the nights on the null device wrote other levels"
  [ "$(cat "$lin-nobase.nobase.rc")" = 1 ] || fail "$prog: the Linux night without a raise base ended with $(cat "$lin-nobase.nobase.rc")"
  cmp -s "$win/USERS.BBS" "$win-crbom/USERS.BBS" || fail "$prog: the Windows night read the BOM, CR-only control file otherwise"
  [ "$(cat "$lin-usage.usage.rc")" = 2 ] || fail "$prog: the Linux usage error ended with $(cat "$lin-usage.usage.rc")"
  diff -r -x run "$board_dir" "$lin-usage" >/dev/null || fail "$prog: the usage error changed the board"
  [ "$(cat "$lin-heldback.heldback.rc")" = 1 ] || fail "$prog: the held-back night ended with $(cat "$lin-heldback.heldback.rc")"
  cmp -s "$board_dir/USERS.BBS" "$win-heldback/USERS.BBS" || fail "$prog: the held-back night wrote a level"
  cmp -s "$win-guard.ctl" "$win-guard/VELOK.CTL" || fail "$prog: the report overwrote the control file"
  if [ "$have_python" = 1 ]; then
    [ "$(cat "$lin-running.running.rc")" = 1 ] || fail "$prog: the Linux night beside a running one ended with $(cat "$lin-running.running.rc")"
    grep -q "another night is running" "$win-running.runcheck.out" || fail "$prog: the Windows check did not name the running night"
    compare_run "$lin-running" "$win-running" running
    compare_run "$lin-running" "$win-running" runcheck
    compare_boards "$lin-running" "$win-running"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "wine smoke: FAILED ($failures differences)"
  exit 1
fi
if [ "$use_faketime" = 1 ]; then
  echo "wine smoke: OK (same clock on both hosts; compared exactly but for the console's CR LF, the user file's separator and the abort line's build stamp)"
else
  echo "wine smoke: OK (dates, times, the JAM date written and the MSGID masked)"
fi
