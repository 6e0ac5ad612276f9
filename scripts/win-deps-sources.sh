# Sourced by scripts/build-windows.sh (and its test): picks and fetches the Debian source
# package of each Windows library.
#
# The archive lists versions whose files it no longer serves: a security upload is listed
# for a while before (or after) its files are on the mirror. So a version is taken only
# when its files can be fetched: the newest listed version is probed with a download of
# its .dsc alone, then fetched whole; when either fails, the next older version is tried.
# A version that is already built (its stamp) is taken without asking the network when
# nothing newer can be fetched.
#
# apt-get and apt-cache are called through $APT_GET and $APT_CACHE, so the test can stand
# in for the archive.

APT_GET=${APT_GET:-apt-get}
APT_CACHE=${APT_CACHE:-apt-cache}

# The versions of source package $1 the lists know of, newest first.
listed_versions() {
  "$APT_CACHE" showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -uVr
}

# Packages whose Windows build takes nothing from Debian's own part (debian.tar.*: its
# packaging and patches), so that their upstream tarball alone will do when an archive
# serves it but not the Debian part.
UPSTREAM_ENOUGH=" qrencode "

# upstream_tree PACKAGE DIR: after a failed `apt-get source` in DIR, unpacks the upstream
# tarball it did fetch, when PACKAGE is one of those and the tarball's SHA-256 is the one
# the .dsc (signed into the archive's lists) names.
upstream_tree() {
  case "$UPSTREAM_ENOUGH" in *" $1 "*) ;; *) return 1 ;; esac
  local dsc orig want
  dsc=$(find "$2" -maxdepth 1 -name '*.dsc' | head -1)
  orig=$(find "$2" -maxdepth 1 -name '*.orig.tar.*' | head -1)
  [ -n "$dsc" ] && [ -n "$orig" ] || return 1
  want=$(awk -v name="$(basename "$orig")" '/^Checksums-Sha256:/ {f = 1; next}
    /^[^ ]/ {f = 0} f && $3 == name {print $1}' "$dsc")
  [ -n "$want" ] && [ "$(sha256sum <"$orig" | cut -d' ' -f1)" = "$want" ] || return 1
  (cd "$2" && tar xf "$(basename "$orig")") || return 1
  rm -f "$orig"
}

# fetch_source PACKAGE DEST BUILT_VERSION
# Downloads and unpacks the newest fetchable version of PACKAGE into DEST/PACKAGE-VERSION/
# (DEST/PACKAGE-VERSION/src is the unpacked tree) unless that version is BUILT_VERSION,
# which needs no download. Prints the version taken on standard output and, when it is
# not the newest, why, on standard error. Fails, naming the versions tried and what each
# answered, when none can be had.
fetch_source() {
  local p=$1 dest=$2 built=$3 v tried=() why first=
  joined() { local IFS=';'; echo "${tried[*]}" | sed 's/;/; /g'; }
  local versions
  versions=$(listed_versions "$p")
  if [ -z "$versions" ]; then
    echo "build-windows: no Debian source package $p in the source lists" >&2
    return 1
  fi
  for v in $versions; do
    [ -n "$first" ] || first=$v
    if [ "$v" = "$built" ]; then
      [ "$v" = "$first" ] || echo "build-windows: $p: taking $v, built already ($(joined))" >&2
      echo "$v"
      return 0
    fi
    local dir=$dest/$p-$v
    # Fetched whole by an earlier run that was cut short.
    if [ -f "$dir/fetched" ] && [ -d "$dir/src" ]; then
      echo "$v"
      return 0
    fi
    rm -rf "$dir" && mkdir -p "$dir"
    # The cheap probe: the .dsc alone.
    if ! (cd "$dir" && "$APT_GET" source --dsc-only -qq --only-source "$p=$v") >"$dir/fetch.log" 2>&1; then
      why=$(grep -m1 -oE '[0-9]{3} +[A-Z][A-Za-z ]*[A-Za-z]' "$dir/fetch.log" || true)
      tried+=("$v: ${why:-the .dsc could not be fetched}")
      rm -rf "$dir"
      continue
    fi
    rm -f "$dir"/*.dsc
    mkdir -p "$dir/unpack"
    if ! (cd "$dir/unpack" && "$APT_GET" source -qq --only-source "$p=$v") >>"$dir/fetch.log" 2>&1; then
      why=$(grep -m1 -oE '[0-9]{3} +[A-Z][A-Za-z ]*[A-Za-z]' "$dir/fetch.log" || true)
      if upstream_tree "$p" "$dir/unpack"; then
        echo "build-windows: $p: $v's Debian part cannot be fetched (${why:-failed}); building its upstream tarball, checked against the .dsc" >&2
      else
        tried+=("$v: ${why:-its files could not be fetched or unpacked}")
        rm -rf "$dir"
        continue
      fi
    fi
    local tree
    tree=$(find "$dir/unpack" -mindepth 1 -maxdepth 1 -type d | head -1)
    if [ -z "$tree" ]; then
      tried+=("$v: nothing was unpacked")
      rm -rf "$dir"
      continue
    fi
    mv "$tree" "$dir/src" && rm -rf "$dir/unpack"
    touch "$dir/fetched"
    [ "$v" = "$first" ] || echo "build-windows: $p: taking $v, not the newest ($(joined))" >&2
    echo "$v"
    return 0
  done
  echo "build-windows: no version of $p can be fetched; tried $(joined)" >&2
  return 1
}
