#!/usr/bin/env bash
# Checks the packages that the package presets made:
#   cmake --workflow --preset package-linux     (the .deb and the .tar.gz)
#   cmake --workflow --preset package-windows   (the .zip)
# Each package must hold the programs, the manual, the documentation and the
# example board (the Linux packages also its scheduling examples, which must
# be the ones of examples/); the .zip has no top folder, and every text file
# in it has CR LF line ends; the .deb must pass lintian without an error (where lintian is
# installed); the programs of the .deb and of the .tar.gz, unpacked, must run
# the example board that they carry; the programs of the .zip, unpacked and run
# under wine on the board the zip carries, must leave the same files and print
# the same lines as the .tar.gz's programs on that board (tools/wine_smoke.sh;
# skipped where wine is not installed). The zip's Windows material (its guide
# README-Windows.txt and its manual pages) names nothing of Linux (the words of
# cmake/host_words.txt: no /usr/, crontab, systemd or iconv), and every
# C:\velok\ path it names, every link of its pages and of its README.md,
# resolves inside the zip.
#
# Usage: tools/check_packages.sh [PACKAGE_DIR]   (default: build/packages)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
packages=$(cd "${1:-$root/build/packages}" && pwd)
# The version the build names the programs and packages by (CMakeLists.txt).
version=$(sed -n 's/^set(VELOK_VERSION \([^)]*\))$/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "check_packages: no set(VELOK_VERSION ...) in $root/CMakeLists.txt"; exit 1; }

failures=0
fail() { echo "check_packages: FAILED: $*"; failures=$((failures + 1)); }
ok() { echo "check_packages: ok: $*"; }
# verdict NAME DESCRIPTION RESULT: a check's outcome (RESULT 0 passes).
verdict() {
  if [ "$3" = 0 ]; then ok "$2"; else fail "$2"; fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/velok-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT

# expect_files LISTING PREFIX FILE...: each FILE (under PREFIX) is in LISTING.
expect_files() {
  local listing=$1 prefix=$2 file missing=0
  shift 2
  for file in "$@"; do
    if ! grep -qxF "$prefix$file" "$listing"; then
      fail "$(basename "$listing" .list): no $prefix$file"
      missing=1
    fi
  done
  return $missing
}

example_files=(
  VELOK.CTL USERS.BBS
  templates/README templates/UP.TPL templates/DOWN.TPL templates/USER.TPL
  templates/USER.ANS templates/TOPCALL.TPL
  mail/NOTICE.jhr mail/NOTICE.jdt mail/NOTICE.jdx mail/NOTICE.jlr
)

schedule_files=(velok.service velok.timer velok.cron velok.logrotate)

# same_schedule DIR LABEL: the scheduling examples in DIR are examples/'s.
same_schedule() {
  local file r=0
  for file in "${schedule_files[@]}"; do
    cmp -s "$1/$file" "$root/examples/$file" || r=1
  done
  verdict schedule "$2: the scheduling examples are examples/'s" $r
}

snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 cksum); }

# run_board BIN_DIR LABEL: the programs in BIN_DIR run on a copy of the
# example board in EXAMPLES (set by the caller).
run_board() {
  local bin=$1 label=$2 board out rc r
  local clock=(env)
  if command -v faketime >/dev/null 2>&1; then
    clock=(env TZ=UTC faketime --exclude-monotonic -f '2026-12-22 12:00:00')
  fi

  # The options, each in an empty folder: nothing may appear there.
  for prog in velok velok16; do
    local id="VELOK $version"
    [ "$prog" = velok16 ] && id="VELOK/16 $version"
    local pad
    pad=$(printf '%*s' $((${#id} + 2)) '')
    local empty=$work/$label-$prog-empty
    mkdir -p "$empty"
    rc=0
    out=$(cd "$empty" && "$bin/$prog" --version 2>&1 </dev/null) || rc=$?
    r=0
    { [ "$rc" = 0 ] && [ "$out" = "$id, Velokeeper"$'\n'"${pad}Copyright (C) The Velokeeper authors" ] &&
      [ -z "$(ls -A "$empty")" ]; } || r=1
    verdict version "$label: $prog --version prints the banner" $r

    rc=0
    out=$(cd "$empty" && "$bin/$prog" --help 2>&1 </dev/null) || rc=$?
    r=0
    { [ "$rc" = 0 ] && [ "${out%%$'\n'*}" = "$id, Velokeeper" ] && [[ $out == *"man velok"* ]] &&
      [ -z "$(ls -A "$empty")" ]; } || r=1
    verdict help "$label: $prog --help prints the banner and the usage" $r
  done

  board=$work/$label-board
  cp -R "$EXAMPLES/." "$board"
  local before
  before=$(snapshot "$board")
  rc=0
  (cd "$board" && "${clock[@]}" "$bin/velok" --check >"$work/$label-check.out" 2>&1 </dev/null) || rc=$?
  r=0
  { [ "$rc" = 0 ] && [ "$(snapshot "$board")" = "$before" ]; } || r=1
  verdict check "$label: velok --check passes on the example board and changes nothing" $r
  rm -rf "$board"
  cp -R "$EXAMPLES/." "$board"

  rc=0
  (cd "$board" && "${clock[@]}" "$bin/velok" >"$work/$label-night.out" 2>&1 </dev/null) || rc=$?
  if [ "$rc" = 0 ] && grep -q "downto" "$board/VELOK.LOG" && grep -q "Post Message in 'mail/NOTICE'" "$board/VELOK.LOG" &&
     [ -s "$board/mail/NOTICE.jdx" ] && [ -s "$board/VELOK.LST" ] && [ -s "$board/TOPCALL.BBS" ]; then
    ok "$label: the night on the example board (exit 0, levels lowered, notices posted, report and bulletin)"
  else
    fail "$label: the night on the example board (exit $rc):"
    cat "$work/$label-night.out"
  fi
  if [ "${clock[1]}" = TZ=UTC ]; then
    r=0
    grep -q "upto" "$board/VELOK.LOG" || r=1
    verdict raise "$label: the night on the example board raises a user" $r
  fi

  rc=0
  (cd "$board" && "$bin/velok" 1 ANN.TXT 0 >"$work/$label-single.out" 2>&1 </dev/null) || rc=$?
  if [ "$rc" = 0 ] && grep -q "^User     : Ann Lee" "$board/ANN.TXT"; then
    ok "$label: the single-user mode on the example board"
  else
    fail "$label: the single-user mode on the example board (exit $rc):"
    cat "$work/$label-single.out"
  fi
}

# --- the .deb ---------------------------------------------------------------
deb=$packages/velok_${version}-1_amd64.deb
if [ ! -f "$deb" ]; then
  fail "no $deb (cmake --workflow --preset package-linux)"
else
  dpkg-deb -c "$deb" | awk '{print $6}' >"$work/deb.list"
  doc=./usr/share/doc/velok/
  expect_files "$work/deb.list" ./usr/ bin/velok bin/velok16 \
      share/man/man1/velok.1.gz share/man/man1/velok16.1.gz share/man/man5/velok.ctl.5.gz &&
    expect_files "$work/deb.list" "$doc" README.md copyright changelog.gz changelog.Debian.gz &&
    expect_files "$work/deb.list" "${doc}examples/" "${example_files[@]}" &&
    expect_files "$work/deb.list" "${doc}examples/schedule/" "${schedule_files[@]}" &&
    ok "deb: the files are there"
  depends=$(dpkg-deb -f "$deb" Depends)
  case $depends in
    *libc6*) ok "deb: Depends: $depends" ;;
    *) fail "deb: Depends without libc6: '$depends'" ;;
  esac
  for field in Section Maintainer Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "deb: no $field"
  done
  if command -v lintian >/dev/null 2>&1; then
    lintian "$deb" 2>/dev/null >"$work/lintian.out" || true
    if grep -q "^E:" "$work/lintian.out"; then
      fail "deb: lintian errors:"
      grep "^E:" "$work/lintian.out"
    else
      ok "deb: lintian finds no error"
      grep "^W:" "$work/lintian.out" | sed 's/^/    /' || true
    fi
  else
    echo "check_packages: lintian is not installed: the .deb is not linted"
  fi
  dpkg-deb -x "$deb" "$work/deb"
  same_schedule "$work/deb/usr/share/doc/velok/examples/schedule" deb
  EXAMPLES=$work/deb/usr/share/doc/velok/examples run_board "$work/deb/usr/bin" deb
fi

# --- the .tar.gz --------------------------------------------------------------
tgz=$(ls "$packages"/velok-"$version"-linux-*.tar.gz 2>/dev/null | head -1 || true)
if [ -z "$tgz" ]; then
  fail "no velok-$version-linux-*.tar.gz in $packages (cmake --workflow --preset package-linux)"
else
  tar tzf "$tgz" >"$work/tgz.list"
  top=$(basename "$tgz" .tar.gz)/
  expect_files "$work/tgz.list" "$top" bin/velok bin/velok16 \
      share/man/man1/velok.1 share/man/man1/velok16.1 share/man/man5/velok.ctl.5 &&
    expect_files "$work/tgz.list" "${top}share/doc/velok/" README.md LICENSE CHANGELOG.md &&
    expect_files "$work/tgz.list" "${top}share/doc/velok/examples/" "${example_files[@]}" &&
    expect_files "$work/tgz.list" "${top}share/doc/velok/examples/schedule/" "${schedule_files[@]}" &&
    ok "tar.gz: the files are there"
  mkdir -p "$work/tgz"
  tar xzf "$tgz" -C "$work/tgz"
  same_schedule "$work/tgz/$top/share/doc/velok/examples/schedule" tar.gz
  EXAMPLES=$work/tgz/$top/share/doc/velok/examples run_board "$work/tgz/$top/bin" tar.gz
fi

# --- the .zip -----------------------------------------------------------------
zip=$packages/velok-$version-win64.zip
if [ ! -f "$zip" ]; then
  fail "no $zip (cmake --workflow --preset package-windows)"
else
  (cd "$work" && cmake -E tar tf "$zip") >"$work/zip.list"
  # No top folder: unpacked into C:\velok, the program is C:\velok\velok.exe,
  # as the README says.
  manual=$(grep -c "^manual/velok\(\.ctl\.5\|\.1\)\.\(html\|txt\)$" "$work/zip.list" || true)
  [ "$manual" = 2 ] || fail "zip: the manual is not there (${manual} of 2 pages)"
  expect_files "$work/zip.list" "" velok.exe velok16.exe README.md README-Windows.txt LICENSE.txt CHANGELOG.md &&
    expect_files "$work/zip.list" "sample/" "${example_files[@]}" && [ "$manual" = 2 ] &&
    ok "zip: the files are there, without a top folder"
  mkdir -p "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$zip")

  # Every text file has CR LF line ends: each line ends in CR LF, and there
  # is no CR LF-less last line.
  r=0
  while IFS= read -r name; do
    case $name in
      */ | *.exe | sample/USERS.BBS | sample/mail/*) continue ;;
    esac
    f=$work/zip/$name
    lines=$(tr -cd '\n' <"$f" | wc -c)
    crlf=$(grep -c $'\r$' "$f" || true)
    if [ "$lines" != "$crlf" ] || [ -n "$(tail -c 1 "$f" | tr -d '\n')" ]; then
      fail "zip: $name does not have CR LF line ends ($crlf of $lines lines)"
      r=1
    fi
  done <"$work/zip.list"
  verdict crlf "zip: every text file has CR LF line ends" $r

  # The Windows material as text: the guide as it is, the pages without their
  # HTML tags.
  windows_material=()
  for name in README-Windows.txt $(grep '^manual/.' "$work/zip.list" || true); do
    [ -f "$work/zip/$name" ] || continue
    mkdir -p "$(dirname "$work/text/$name")"
    case $name in
      *.html) sed -e 's/<[^>]*>//g' -e 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&#x27;/'"'"'/g; s/&amp;/\&/g' \
                "$work/zip/$name" >"$work/text/$name" ;;
      *) cp "$work/zip/$name" "$work/text/$name" ;;
    esac
    windows_material+=("$name")
  done
  r=0
  sed -n 's/^linux: //p' "$root/cmake/host_words.txt" >"$work/linux-words"
  for name in "${windows_material[@]}"; do
    if grep -n -F -f "$work/linux-words" "$work/text/$name" >"$work/words.out"; then
      fail "zip: $name names Linux material (cmake/host_words.txt):"
      sed 's/^/    /' "$work/words.out"
      r=1
    fi
    if ! grep -q -F 'C:\velok\' "$work/text/$name"; then
      fail "zip: $name names no C:\velok\ path"
      r=1
    fi
  done
  verdict windows "zip: its guide and manual pages are written for Windows (C:\ paths, nothing of Linux)" $r

  # zip_has PATH: PATH (a file or a folder of the zip, '/' separated, * a
  # wildcard within a name) is in the zip, names compared ignoring case as
  # Windows compares them.
  zip_has() {
    local re
    re=$(printf '%s' "$1" | sed -e 's/[][\.^$+?(){}|]/\\&/g' -e 's/\*/[^\/]*/g')
    grep -qiE "^$re(/.*)?$" "$work/zip.list"
  }
  r=0
  for name in "${windows_material[@]}"; do
    while IFS= read -r path; do
      rel=$(printf '%s' "$path" | sed -e 's/^C:\\velok\\//' -e 's/[.\\]*$//' -e 's/\\/\//g')
      [ -n "$rel" ] || continue
      if ! zip_has "$rel"; then
        fail "zip: $name names $path, which the zip does not hold"
        r=1
      fi
    done < <(grep -o 'C:\\velok\\[A-Za-z0-9_.*\\-]*' "$work/text/$name" | sort -u)
  done
  # The links of the pages (href) and of README.md (Markdown): an anchor of
  # the same file, or a file of the zip.
  for name in $(grep '^manual/.*\.html$' "$work/zip.list" || true) README.md; do
    f=$work/zip/$name
    case $name in
      *.html) grep -o 'href="[^"]*"' "$f" | sed 's/^href="//; s/"$//' ;;
      *) grep -o '](\([^)]*\))' "$f" | sed 's/^](//; s/)$//' ;;
    esac | sort -u >"$work/links"
    while IFS= read -r link; do
      case $link in
        http://* | https://* | mailto:*) fail "zip: $name links outside the zip: $link"; r=1 ;;
        '#'*)
          anchor=${link#\#}
          case $name in
            *.html) grep -qF "id=\"$anchor\"" "$f" ;;
            # GitHub's anchor of a heading: lower case, blanks as '-', other
            # punctuation dropped.
            *) tr -d '\r' <"$f" | sed -n 's/^#\{1,6\} //p' | tr 'A-Z' 'a-z' |
                 sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g' | grep -qxF "$anchor" ;;
          esac || { fail "zip: $name links to $link, which it does not hold"; r=1; }
          ;;
        *)
          target=$(dirname "$name")/${link%%#*}
          target=${target#./}
          zip_has "$target" || { fail "zip: $name links to $link, which the zip does not hold"; r=1; }
          ;;
      esac
    done <"$work/links"
  done
  verdict links "zip: every C:\velok\ path and link of its documents resolves inside the zip" $r

  if [ -n "$tgz" ]; then
    # The same board as the tar.gz's, but for the line ends of its text files.
    r=0
    (cd "$work/tgz/$(basename "$tgz" .tar.gz)/share/doc/velok/examples" && find . -type f ! -path './schedule/*' | sort) >"$work/tgz-board.list"
    (cd "$work/zip/sample" && find . -type f | sort) >"$work/zip-board.list"
    if ! cmp -s "$work/tgz-board.list" "$work/zip-board.list"; then
      fail "zip: the sample board's files are not the tar.gz's examples:"
      diff "$work/tgz-board.list" "$work/zip-board.list"
      r=1
    else
      while IFS= read -r name; do
        if ! cmp -s <(tr -d '\r' <"$work/zip/sample/$name") \
                    <(tr -d '\r' <"$work/tgz/$(basename "$tgz" .tar.gz)/share/doc/velok/examples/$name"); then
          fail "zip: sample/$name differs from the tar.gz's examples"
          r=1
        fi
      done <"$work/zip-board.list"
    fi
    verdict board "zip: the sample board is the one of the tar.gz" $r
    if command -v wine >/dev/null 2>&1; then
      rc=0
      out=$(cd "$work" && WINEDEBUG=-all wine "$work/zip/velok.exe" --help 2>&1 </dev/null) || rc=$?
      r=0
      { [ "$rc" = 0 ] && [[ $out == *'manual\velok.1.html'* ]] && [[ $out == *'manual\velok.ctl.5.html'* ]]; } || r=1
      verdict help "zip: velok.exe --help names the manual the zip holds" $r
      rc=0
      "$here/wine_smoke.sh" -l "$work/tgz/$(basename "$tgz" .tar.gz)/bin" -w "$work/zip" \
        -s "$work/zip/sample" >"$work/wine.out" 2>&1 || rc=$?
      case $rc in
        0) ok "zip: under wine, its programs on its sample board leave the same files as the Linux ones" ;;
        77) echo "check_packages: wine cannot run on this machine: the .zip's programs are not run"
            cat "$work/wine.out" ;;
        *) fail "zip: under wine, its programs differ from the Linux ones on the sample board:"
           cat "$work/wine.out" ;;
      esac
    else
      echo "check_packages: wine is not installed: the .zip's programs are not run"
    fi
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "check_packages: $failures check(s) FAILED"
  exit 1
fi
echo "check_packages: all packages are complete"
