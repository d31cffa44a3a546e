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
# and on the boards of a level that moves only with its notice: a direction
# held (its template missing or a folder, its base without the JAM
# signature), a base locked through the night, a header cut short and the
# base's disk full (each notice fails and puts the level back), users online in USERON.BBS and a
# USERON.BBS cut short, deleted and guest records, numbers that are no
# numbers, a mistake before the LogFile line, a ReportOnly night, a usage
# error of two arguments and the usage asked for, a folder without
# VELOK.CTL, the single-user mode's failures, --check on a UTF-16 control
# file, unreachable Security steps, a Hidden name nobody holds and a
# misspelt keyword, a report named as the log, and velok --plan on a
# correct board, on a held direction, on a night held back by a mistake and
# beside a running night (where the programs know --plan);
# and compares what they leave behind: USERS.BBS, the JAM base, the report, the bulletin, the
# single-user output, the log, the console streams and the exit codes. Exits
# non-zero on any difference that the host does not account for. What wine
# cannot show is listed at the end as skipped, with its reason.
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
#     Windows, ".../USERS.BBS" on Linux), on the console and in the log, and
#     so does the USERON.BBS beside it;
#   - a --check hint that names a path to copy to prints it with the host's
#     separators ("to mail\DOWN.*" on Windows): in the text after a
#     Problem's or Warning's "line N: ", Windows' backslashes are slashes;
#   - the folders a missing VELOK.CTL was looked for in are each host's own
#     (compared as <here> and <program>, and each checked on its host);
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
# The small file systems of the full-disk boards, unmounted at the end in any case.
mounted=()
clean_up() {
  local m
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null; done
  [ "$keep" = 1 ] || rm -rf "$work"
}
trap clean_up EXIT
if [ "$keep" = 1 ]; then
  echo "wine smoke: boards kept in $work"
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

# hold_lock board file offset: a lock on one byte of the board's file, held
# by a process of this host until release_lock; wine's locks meet the host's.
hold_lock() {
  rm -f "$1.locked"
  python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1] + "/" + sys.argv[2], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, int(sys.argv[3]), 0)
open(sys.argv[1] + ".locked", "w").close()
time.sleep(600)' "$1" "$2" "$3" &
  lock_holder=$!
  while [ ! -e "$1.locked" ]; do
    kill -0 "$lock_holder" 2>/dev/null || die "could not hold a lock on $1/$2"
    sleep 0.05
  done
}
release_lock() { kill "$lock_holder" 2>/dev/null; wait "$lock_holder" 2>/dev/null; }
# hold_night_lock board: another night's lock on the board's USERS.BBS (the
# byte at 1 TiB that every night locks).
hold_night_lock() { hold_lock "$1" USERS.BBS $((1 << 40)); }
release_night_lock() { release_lock; }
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

# The security level of one record (0 is the first) of a user file.
security_of() { od -An -tu2 -j $(($2 * 1016 + 450)) -N2 "$1" | tr -d ' '; }
# set_record_bits file record offset mask: sets the mask's bits in one byte
# of a record (the record states of the board's own program).
set_record_bits() {
  python3 - "$@" <<'PY'
import sys
path, rec, off, mask = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(path, "r+b") as f:
    f.seek(rec * 1016 + off)
    b = f.read(1)[0] | mask
    f.seek(rec * 1016 + off)
    f.write(bytes([b]))
PY
}
# write_useron file NAME:NODE...: a USERON.BBS of one 214-byte record per
# entry (Name at 0 and Handle at 36, each a length byte and 35 characters;
# the node at 72); an empty NAME is a free node.
write_useron() {
  python3 - "$@" <<'PY'
import sys
out = bytearray()
for entry in sys.argv[2:]:
    name, node = entry.rsplit(":", 1)
    r = bytearray(214)
    n = name.encode()
    r[0] = len(n)
    r[1:1 + len(n)] = n
    r[36] = len(n)
    r[37:37 + len(n)] = n
    r[72] = int(node)
    out += r
open(sys.argv[1], "wb").write(bytes(out))
PY
}
# replace_text FROM TO: each FROM in standard input, taken as it is, becomes TO.
replace_text() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do printf '%s\n' "${line//"$1"/$2}"; done
}

# fill_mail board: the board's mail/ on a file system of one page, which the
# base's .jhr fills: every append to the base fails for want of space.
fill_mail() {
  cp -R "$1/mail" "$1.mail"
  mount -t tmpfs -o size=4k tmpfs "$1/mail" 2>/dev/null || { rm -rf "$1.mail"; return 1; }
  mounted+=("$1/mail")
  cp "$1.mail"/* "$1/mail/" && rm -rf "$1.mail"
}
# unfill_mail board: the base's files as the night left them, back on the
# board's own disk.
unfill_mail() {
  local m kept=()
  cp -R "$1/mail" "$1.mail"
  umount "$1/mail" || die "could not unmount $1/mail"
  for m in "${mounted[@]}"; do [ "$m" = "$1/mail" ] || kept+=("$m"); done
  mounted=("${kept[@]}")
  rm -f "$1/mail"/*
  cp "$1.mail"/* "$1/mail/" && rm -rf "$1.mail"
}
full_disk=1

failures=0
fail() { echo "wine smoke: DIFFERENT: $*"; failures=$((failures + 1)); }
# What wine cannot show is named at the end with its reason.
skipped=()
skip() { skipped+=("$*"); }

# Text normalisation of one side before comparing; $1 is the side.
normalise_console() {  # side file
  if [ "$1" = windows ]; then
    sed -e 's/\r$//' -e ':hint' -e 's#^\(  [A-Z][a-z]*: .*, line [0-9]*: [^\\]*\)\\#\1/#' -e 't hint' "$2"
  else
    cat "$2"
  fi | normalise_common
}
normalise_common() {
  sed -e 's#\\USERS\.BBS#/USERS.BBS#g' -e 's#\\USERON\.BBS#/USERON.BBS#g' \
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

# expect_rc prog board name code: the run ended with that exit code.
expect_rc() {
  [ "$(cat "$2.$3.rc")" = "$4" ] || fail "$1: $3 in ${2##*/} ended with $(cat "$2.$3.rc"), not $4"
}
# expect_line prog file text: the file holds a line with that text.
expect_line() {
  grep -qF -- "$3" "$2" || fail "$1: no line '$3' in ${2##*/}"
}
# expect_level prog board record level: the record's security level.
expect_level() {
  [ "$(security_of "$2/USERS.BBS" "$3")" = "$4" ] ||
    fail "$1: record $3 in ${2##*/} has level $(security_of "$2/USERS.BBS" "$3"), not $4"
}

# The folders the control file was looked for in, as each host names them:
# the current folder and the program's folder become <here> and <program>.
normalise_folders() {  # side run-board file
  local here program
  if [ "$1" = linux ]; then
    here=$(cd "$2" && pwd -P)
    program=$(cd "$linux_dir" && pwd -P)
    normalise_console linux "$3" | replace_text "$here" '<here>' | replace_text "$program/" '<program>/' |
      replace_text "$program" '<program>'
  else
    here=$(winepath -w "$(cd "$2" && pwd -P)" 2>/dev/null)
    program=$(winepath -w "$(cd "$windows_dir" && pwd -P)" 2>/dev/null)
    normalise_console windows "$3" | replace_text "$here" '<here>' | replace_text "$program\\" '<program>/' |
      replace_text "$program" '<program>'
  fi
}

# The cases of the live-board and sysop's-messages behaviour, each compared
# across hosts and checked on the Windows side for what it must show.
compare_live_board_cases() {  # prog lin-prefix win-prefix
  local prog=$1 lin=$2 win=$3 name
  for name in heldup nosig tpldir shortjhr badnum early reportonly logname; do
    compare_run "$lin-$name" "$win-$name" $name
    compare_boards "$lin-$name" "$win-$name"
  done
  for name in heldupcheck:heldup nosigcheck:nosig badnumcheck:badnum usage2:usage help:usage singlepast:singles \
              singlenotpl:singles utf16check:utf16 stepscheck:steps heldbackcheck:heldback; do
    compare_run "$lin-${name#*:}" "$win-${name#*:}" "${name%:*}"
  done
  compare_boards "$lin-singles" "$win-singles"
  compare_boards "$lin-utf16" "$win-utf16"
  compare_boards "$lin-steps" "$win-steps"

  # Held directions.
  expect_rc $prog "$lin-heldup" heldup 1
  expect_rc $prog "$lin-heldup" heldupcheck 1
  expect_line $prog "$win-heldup.heldup.err" " ! No raise notice can be posted ("
  expect_line $prog "$win-heldup.heldup.out" "    User : Ann Lee                             left for the next night."
  expect_line $prog "$win-heldup.heldupcheck.out" "left for the next night"
  expect_level $prog "$win-heldup" 1 20
  expect_level $prog "$win-heldup" 3 30
  expect_level $prog "$win-heldup" 2 10
  expect_rc $prog "$lin-nosig" nosig 1
  expect_rc $prog "$lin-nosig" nosigcheck 1
  expect_line $prog "$win-nosig.nosig.err" " ! No lowering notice can be posted ("
  expect_line $prog "$win-nosig.nosig.out" "    User : Dave Lin                            left for the next night."
  expect_level $prog "$win-nosig" 2 40
  expect_level $prog "$win-nosig" 4 20
  expect_level $prog "$win-nosig" 1 40
  expect_rc $prog "$lin-tpldir" tpldir 1
  expect_line $prog "$win-tpldir.tpldir.out" "    User : Carol Wu                            left for the next night."
  expect_level $prog "$win-tpldir" 3 30
  # Notices that fail mid-walk on a header cut short put the levels back.
  expect_rc $prog "$lin-shortjhr" shortjhr 1
  [ "$(grep -c "ERROR! Bad JAM header 'mail/NOTICE.jhr'" "$win-shortjhr.shortjhr.out")" = 4 ] ||
    fail "$prog: the Windows night did not fail each of its 4 notices on the header cut short"
  cmp -s "$board_dir/USERS.BBS" "$win-shortjhr/USERS.BBS" || fail "$prog: the Windows night kept a level whose notice failed on its header"
  if [ "$full_disk" = 1 ]; then
    compare_run "$lin-fulldisk" "$win-fulldisk" fulldisk
    compare_boards "$lin-fulldisk" "$win-fulldisk"
    expect_rc $prog "$lin-fulldisk" fulldisk 1
    [ "$(grep -c "ERROR! Can't write 'mail/NOTICE.jdt'" "$win-fulldisk.fulldisk.out")" = 4 ] ||
      fail "$prog: the Windows night did not fail each of its 4 notices on the full disk"
    cmp -s "$board_dir/USERS.BBS" "$win-fulldisk/USERS.BBS" || fail "$prog: the Windows night kept a level whose notice found the disk full"
    for f in NOTICE.jhr NOTICE.jdt NOTICE.jdx; do
      cmp -s "$board_dir/mail/$f" "$win-fulldisk/mail/$f" || fail "$prog: the Windows night on the full disk changed mail/$f"
    done
  fi

  if [ "$have_python" = 1 ]; then
    # A notice that fails mid-walk puts the level back.
    compare_run "$lin-jamlock" "$win-jamlock" jamlockcheck
    compare_run "$lin-jamlock" "$win-jamlock" jamlock
    compare_boards "$lin-jamlock" "$win-jamlock"
    expect_rc $prog "$lin-jamlock" jamlock 1
    expect_rc $prog "$lin-jamlock" jamlockcheck 0
    expect_line $prog "$win-jamlock.jamlockcheck.out" "Warning: JAM base mail/NOTICE is locked by another program at this moment"
    [ "$(grep -c "Lock failed" "$win-jamlock.jamlock.out")" = 4 ] ||
      fail "$prog: the Windows night on the locked base did not fail each of its 4 notices on the lock"
    [ "$(grep -c "left for the next night" "$win-jamlock.jamlock.out")" = 4 ] ||
      fail "$prog: the Windows night on the locked base did not leave its 4 users for the next night"
    cmp -s "$board_dir/USERS.BBS" "$win-jamlock/USERS.BBS" || fail "$prog: the Windows night kept a level whose notice failed"
    # Users online.
    compare_run "$lin-useron" "$win-useron" useroncheck
    for name in useron useront states; do
      compare_run "$lin-$name" "$win-$name" $name
      compare_boards "$lin-$name" "$win-$name"
    done
    expect_line $prog "$win-useron.useron.out" "    User : Ann Lee                             online (node 2), left for the next night."
    expect_line $prog "$win-useron.useron.out" "    User : Bob Chen                            online (node 6), left for the next night."
    ! grep -q "Eve Huang" "$win-useron.useron.out" || fail "$prog: the Windows night named Eve Huang, who moves nowhere"
    expect_level $prog "$win-useron" 1 20
    expect_level $prog "$win-useron" 2 40
    expect_level $prog "$win-useron" 3 60
    expect_line $prog "$win-useron.useroncheck.out" "node 2"
    expect_line $prog "$win-useront.useront.err" "cannot be read: users online are not known."
    cmp -s "$win/USERS.BBS" "$win-useront/USERS.BBS" || fail "$prog: the Windows night beside a cut USERON.BBS wrote other levels"
    # Deleted and guest records.
    expect_level $prog "$win-states" 1 20
    expect_level $prog "$win-states" 4 20
    expect_level $prog "$win-states" 2 10
    ! grep -q "Ann Lee" "$win-states/TOPCALL.BBS" || fail "$prog: the Windows bulletin ranks the deleted Ann Lee"
    ! grep -q "Ann Lee\|Dave Lin" "$win-states.states.out" || fail "$prog: the Windows night moved a deleted or guest record"
  else
    skip "the locked base, the users online and the record states (they need python3 to write their fixtures)"
  fi

  # Bad numbers in the control file.
  expect_rc $prog "$lin-badnum" badnum 1
  expect_rc $prog "$lin-badnum" badnumcheck 1
  expect_line $prog "$win-badnum.badnum.err" " ! Security definition error at line "
  expect_line $prog "$win-badnum.badnum.err" " ! Definition error at line "
  cmp -s "$board_dir/USERS.BBS" "$win-badnum/USERS.BBS" || fail "$prog: the Windows night with bad numbers wrote a level"
  # A mistake read before the log opened, in the log.
  expect_rc $prog "$lin-early" early 1
  expect_line $prog "$win-early/VELOK.LOG" " ! Unknown control file token (MinSecurty) at line 1."
  cmp -s "$board_dir/USERS.BBS" "$win-early/USERS.BBS" || fail "$prog: the Windows night with a mistake wrote a level"
  # A trial night.
  expect_rc $prog "$lin-reportonly" reportonly 0
  expect_line $prog "$win-reportonly.reportonly.out" " ! ReportOnly: this night writes no level and posts no notice."
  cmp -s "$board_dir/USERS.BBS" "$win-reportonly/USERS.BBS" || fail "$prog: the Windows ReportOnly night wrote a level"
  # Two arguments.
  expect_rc $prog "$lin-usage" usage2 2
  expect_line $prog "$win-usage.usage2.err" "2 arguments: VELOK takes none (a night), one option, or three (RECORD OUTPUT ANSI)."
  expect_rc $prog "$lin-usage" help 0
  diff -r -x run "$board_dir" "$win-usage" >/dev/null || fail "$prog: a Windows usage error changed the board"
  # The control file found nowhere: the same lines once each host's folders
  # are named alike, and each host's own line as it must read.
  if [ "$noctl" = 1 ]; then
    compare_run_folders "$prog" "$lin-noctl" "$win-noctl" noctl
    expect_rc $prog "$lin-noctl" noctl 1
    compare_boards "$lin-noctl" "$win-noctl"
  fi
  # The single-user mode's failures.
  expect_rc $prog "$lin-singles" singlepast 1
  expect_rc $prog "$lin-singles" singlenotpl 1
  # --check's warnings.
  expect_line $prog "$win-utf16.utf16check.out" "saved as UTF-16; save it as plain text"
  expect_line $prog "$win-steps.stepscheck.out" "Security 60 50"
  expect_line $prog "$win-steps.stepscheck.out" "Nobody Here"
  expect_line $prog "$win-heldback.heldbackcheck.out" "did you mean MinSecurity?"
  # The report over the log by name.
  expect_rc $prog "$lin-logname" logname 1
  expect_line $prog "$win-logname.logname.err" "ListFile velok.log would overwrite the log VELOK.LOG."
  [ "$(head -c 19 "$win-logname/VELOK.LOG")" = "$(printf ' an earlier night\r\n')" ] ||
    fail "$prog: the Windows night lost the log's earlier night to a report named as the log"
  # velok --plan.
  if [ "$plan" = 1 ]; then
    for name in plan planheld; do
      compare_run "$lin-$name" "$win-$name" $name
      compare_boards "$lin-$name" "$win-$name"
      cmp -s "$lin-$name.before" <(snapshot "$lin-$name") || fail "$prog: the Linux --plan changed its board"
      cmp -s "$win-$name.before" <(snapshot "$win-$name") || fail "$prog: the Windows --plan changed its board"
    done
    expect_rc $prog "$lin-plan" plan 0
    expect_rc $prog "$lin-planheld" planheld 1
    [ "$(tail -n 1 "$win-plan.plan.out" | tr -d '\r')" = " Plan: 2 raised, 2 lowered, 0 left for the next night; nothing was written." ] ||
      fail "$prog: the Windows plan of the sample board ended otherwise: $(tail -n 1 "$win-plan.plan.out")"
    [ "$(tail -n 1 "$win-planheld.planheld.out" | tr -d '\r')" = " Plan: 0 raised, 2 lowered, 2 left for the next night; nothing was written." ] ||
      fail "$prog: the Windows plan with the raises held ended otherwise: $(tail -n 1 "$win-planheld.planheld.out")"
    expect_line $prog "$win-planheld.planheld.err" " ! No raise notice can be posted ("
  fi
}

# compare_run_folders prog lin-board win-board name: compare_run with the
# folders of each host named alike.
compare_run_folders() {
  local prog=$1 lin=$2 win=$3 name=$4 stream
  cmp -s "$lin.$name.rc" "$win.$name.rc" ||
    fail "$name exit code: linux $(cat "$lin.$name.rc"), windows $(cat "$win.$name.rc")"
  for stream in out err; do
    cmp -s <(normalise_folders linux "$lin" "$lin.$name.$stream") \
           <(normalise_folders windows "$win" "$win.$name.$stream") || {
      fail "$name standard $stream"
      diff <(normalise_folders linux "$lin" "$lin.$name.$stream" | cat -A) \
           <(normalise_folders windows "$win" "$win.$name.$stream" | cat -A) | head -20
    }
  done
  expect_line $prog "$win.$name.err" "No VELOK.CTL in the current folder ($(winepath -w "$(cd "$win" && pwd -P)" 2>/dev/null)) nor beside the program ($(winepath -w "$(cd "$windows_dir" && pwd -P)" 2>/dev/null))."
  expect_line $prog "$lin.$name.err" "No VELOK.CTL in the current folder ($(cd "$lin" && pwd -P)) nor beside the program ($(cd "$linux_dir" && pwd -P))."
}

# Every file of a board with its size and modification time.
snapshot() { (cd "$1" && find . -printf '%p %s %T@\n' | sort); }

# velok --plan is run where the programs know it (their usage names it).
plan=1
if ! "$linux_dir/velok" --help 2>/dev/null | grep -q -- '--plan'; then
  plan=0
  skip "velok --plan (the programs in $linux_dir do not know it yet)"
fi

# A folder without VELOK.CTL finds none only where the programs have none
# beside them.
noctl=1
if [ -e "$linux_dir/VELOK.CTL" ] || [ -e "$windows_dir/VELOK.CTL" ]; then
  noctl=0
  skip "a folder without VELOK.CTL (the programs have one beside them in $linux_dir or $windows_dir)"
elif ! command -v winepath >/dev/null 2>&1; then
  noctl=0
  skip "a folder without VELOK.CTL (no winepath to name the folders as Windows does)"
fi

for prog in velok velok16; do
  for host in linux windows; do
    board=$work/$prog-$host
    new_board "$board"
    run_host $host $prog "$board" full
    run_host $host $prog "$board" single 1 ANN.TXT 0
    # The setup check on an untouched board: it finds nothing and changes nothing.
    new_board "$board-check"
    run_host $host $prog "$board-check" check --check
    # What a night would do, shown and not done, on a board whose night a
    # misspelt keyword holds back.
    if [ "$plan" = 1 ]; then
      new_board "$board-planmistake"
      printf 'MinSecurty 10\r\n' >>"$board-planmistake/VELOK.CTL"
      run_host $host $prog "$board-planmistake" planmistake --plan
    fi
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
      [ "$plan" = 1 ] && run_host $host $prog "$board-running" runplan --plan
      release_night_lock
    fi
    # A level moves only with its notice. The raise template missing holds
    # every raise, a lowering base without the JAM signature every lowering:
    # their users are left for the next night and the night ends with 1;
    # --check names each beforehand.
    new_board "$board-heldup"
    rm -f "$board-heldup/templates/UP.TPL"
    run_host $host $prog "$board-heldup" heldupcheck --check
    run_host $host $prog "$board-heldup" heldup
    new_board "$board-nosig"
    head -c 1024 /dev/zero >"$board-nosig/mail/DOWN.jhr"
    : >"$board-nosig/mail/DOWN.jdt"
    : >"$board-nosig/mail/DOWN.jdx"
    sed -i 's#^DownSecurityJAM mail/NOTICE#DownSecurityJAM mail/DOWN#' "$board-nosig/VELOK.CTL"
    run_host $host $prog "$board-nosig" nosigcheck --check
    run_host $host $prog "$board-nosig" nosig
    # The raise template a folder: held as well.
    new_board "$board-tpldir"
    rm -f "$board-tpldir/templates/UP.TPL"
    mkdir "$board-tpldir/templates/UP.TPL"
    run_host $host $prog "$board-tpldir" tpldir
    # A .jhr that has the signature but is cut short: each notice fails on
    # its header mid-walk and puts the old level back.
    new_board "$board-shortjhr"
    printf 'JAM\0' >"$board-shortjhr/mail/NOTICE.jhr"
    run_host $host $prog "$board-shortjhr" shortjhr
    # The base's disk full: each notice fails on its text mid-walk, the
    # base is left as it was and the old level put back.
    if [ "$full_disk" = 1 ]; then
      new_board "$board-fulldisk"
      if fill_mail "$board-fulldisk"; then
        run_host $host $prog "$board-fulldisk" fulldisk
        unfill_mail "$board-fulldisk"
      else
        full_disk=0
        skip "a full disk mid-walk (no small tmpfs can be mounted here: it needs root and mount rights)"
      fi
    fi
    if [ "$have_python" = 1 ]; then
      # The base's .jhr locked by a process of this host through the night:
      # --check names the locked base; each notice fails after its tries and
      # puts the old level back, so the user file ends as it was.
      new_board "$board-jamlock"
      hold_lock "$board-jamlock" mail/NOTICE.jhr 0
      run_host $host $prog "$board-jamlock" jamlockcheck --check
      run_host $host $prog "$board-jamlock" jamlock
      release_lock
      # Users online: Ann Lee on node 2 (left for the next night), a free
      # node, Eve Huang (online, not moved: no line), a name no record
      # holds, Bob Chen twice (the first entry's node counts); and a
      # USERON.BBS cut short, which is named and the night goes on.
      new_board "$board-useron"
      write_useron "$board-useron/USERON.BBS" "Ann Lee:2" ":3" "Eve Huang:4" "Zed Gone:5" "Bob Chen:6" "Bob Chen:7"
      run_host $host $prog "$board-useron" useroncheck --check
      run_host $host $prog "$board-useron" useron
      new_board "$board-useront"
      write_useron "$board-useront/USERON.BBS" "Ann Lee:2" ":3"
      truncate -s 400 "$board-useront/USERON.BBS"
      run_host $host $prog "$board-useront" useront
      # The board's own record states: Ann Lee deleted (Attribute bit 0),
      # Dave Lin a guest (Attribute2 bit 6); neither is moved, and Ann Lee
      # stands in no ranking.
      new_board "$board-states"
      set_record_bits "$board-states/USERS.BBS" 1 434 1
      set_record_bits "$board-states/USERS.BBS" 4 435 64
      cp "$board-states/USERS.BBS" "$board-states.before"
      run_host $host $prog "$board-states" states
    fi
    # Numbers that are no numbers: definition errors, the night held back.
    new_board "$board-badnum"
    sed -i 's/^MinSecurity 10/MinSecurity ten/; s/^Security 40 250/Security 40 1O/' "$board-badnum/VELOK.CTL"
    run_host $host $prog "$board-badnum" badnumcheck --check
    run_host $host $prog "$board-badnum" badnum
    # A misspelt keyword before the LogFile line still reaches the log.
    new_board "$board-early"
    { printf 'MinSecurty 10\r\n'; cat "$board_dir/VELOK.CTL"; } >"$board-early/VELOK.CTL"
    run_host $host $prog "$board-early" early
    # A trial night says so.
    new_board "$board-reportonly"
    printf 'ReportOnly Yes\r\n' >>"$board-reportonly/VELOK.CTL"
    run_host $host $prog "$board-reportonly" reportonly
    # Two arguments: a usage error that counts them, nothing read; and the
    # usage asked for.
    run_host $host $prog "$board-usage" usage2 1 ANN.TXT
    run_host $host $prog "$board-usage" help --help
    # Started in an empty folder: both folders looked in are named.
    if [ "$noctl" = 1 ]; then
      mkdir -p "$board-noctl"
      run_host $host $prog "$board-noctl" noctl
    fi
    # The single-user mode's failures end with 1: a record past the end,
    # the template not set.
    new_board "$board-singles"
    run_host $host $prog "$board-singles" singlepast 6 PAST.TXT 0
    sed -i 's/^ReportFile /; &/' "$board-singles/VELOK.CTL"
    run_host $host $prog "$board-singles" singlenotpl 1 NOTPL.TXT 0
    # --check's warnings: a control file saved as UTF-16, a Security step no
    # score reaches, a Hidden name no record holds, a misspelt keyword.
    new_board "$board-utf16"
    { printf '\377\376'; iconv -f LATIN1 -t UTF-16LE "$board_dir/VELOK.CTL"; } >"$board-utf16/VELOK.CTL"
    run_host $host $prog "$board-utf16" utf16check --check
    new_board "$board-steps"
    sed -i 's/^Security 60 500/Security 60 50/' "$board-steps/VELOK.CTL"
    printf 'Hidden "Nobody Here"\r\n' >>"$board-steps/VELOK.CTL"
    run_host $host $prog "$board-steps" stepscheck --check
    run_host $host $prog "$board-heldback" heldbackcheck --check
    # The report named as the log in another letter case: refused, the log
    # keeping its earlier night.
    new_board "$board-logname"
    printf ' an earlier night\r\n' >"$board-logname/VELOK.LOG"
    printf 'ListFile velok.log\r\n' >>"$board-logname/VELOK.CTL"
    run_host $host $prog "$board-logname" logname
    # velok --plan: a correct board and a held direction give the same
    # lines on both hosts, and neither board changes by a byte or a time.
    if [ "$plan" = 1 ]; then
      new_board "$board-plan"
      snapshot "$board-plan" >"$board-plan.before"
      run_host $host $prog "$board-plan" plan --plan
      new_board "$board-planheld"
      rm -f "$board-planheld/templates/UP.TPL"
      snapshot "$board-planheld" >"$board-planheld.before"
      run_host $host $prog "$board-planheld" planheld --plan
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
  if [ "$plan" = 1 ]; then
    compare_run "$lin-planmistake" "$win-planmistake" planmistake
    compare_boards "$lin-planmistake" "$win-planmistake"
    [ "$(cat "$lin-planmistake.planmistake.rc")" = 1 ] ||
      fail "$prog: the held-back plan ended with $(cat "$lin-planmistake.planmistake.rc")"
    for host in linux windows; do
      cmp -s "$board_dir/USERS.BBS" "$work/$prog-$host-planmistake/USERS.BBS" ||
        fail "$prog: the $host held-back plan wrote a level"
      [ ! -e "$work/$prog-$host-planmistake/VELOK.LOG" ] || fail "$prog: the $host held-back plan made the log"
    done
  fi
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
    if [ "$plan" = 1 ]; then
      compare_run "$lin-running" "$win-running" runplan
      [ "$(cat "$lin-running.runplan.rc")" = 1 ] ||
        fail "$prog: the Linux plan beside a running night ended with $(cat "$lin-running.runplan.rc")"
    fi
    compare_boards "$lin-running" "$win-running"
  fi
  compare_live_board_cases "$prog" "$work/$prog-linux" "$work/$prog-windows"
done

skip "a root run on a board another user owns, and --check naming the owner of a file it cannot write (owners are POSIX: Windows has no such check, and wine gives every file the one user)"
skip "a night stopped by SIGINT, SIGTERM or SIGHUP (wine gives no way to send Ctrl-C, Ctrl-Break or a console close to a program run without a console)"
skip "SIGPIPE on the console or on a FIFO log (POSIX signals and FIFOs: Windows has neither)"
skip "a user file on a file system that refuses locks (ENOLCK is injected with strace into the Linux program's fcntl; under wine the lock is taken by wineserver, out of the program's reach)"
skip "an injected EIO or an open-file limit mid-walk (strace's fault injection and RLIMIT_NOFILE reach the Linux program only); the notice that fails mid-walk is shown here by the locked base, the header cut short and the full disk"
skip "append-only and immutable outputs (Linux file attributes)"
for reason in "${skipped[@]}"; do echo "wine smoke: skipped: $reason"; done

if [ "$failures" -ne 0 ]; then
  echo "wine smoke: FAILED ($failures differences)"
  exit 1
fi
if [ "$use_faketime" = 1 ]; then
  echo "wine smoke: OK (same clock on both hosts; compared exactly but for the console's CR LF, the user file's separator and the abort line's build stamp)"
else
  echo "wine smoke: OK (dates, times, the JAM date written and the MSGID masked)"
fi
