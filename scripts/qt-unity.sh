# Sourced by scripts/build-windows.sh (and its test): what Qt's unity build compiles alone,
# and the macros of the files that join a group, closed at their end.

# The Qt sources (relative to the source tree $1) that a unity build compiles alone: those
# whose macros could reach the next file (below), those that open a namespace at file
# level (other than the string and time literals) or include the Windows headers with
# their many macros; those with a file-local function, variable or global static whose
# name another file also uses (the next file would otherwise see it, and might call it in
# place of its own, or two files' would clash); and those a Windows header's macro breaks
# when it comes first (ERROR).
qt_unity_alone() {
  local files
  files=$(cd "$1" && find src \( -name '*.cpp' -o -name '*.cc' \) \
    \( -path 'src/3rdparty/harfbuzz-ng/*' -o -not -path 'src/3rdparty/*' \) | sort)
  (
    cd "$1"
    # shellcheck disable=SC2086
    grep -lP '^using\s+namespace\s+(?!(Qt::(Literals::)?StringLiterals|std::chrono_literals|Qt::Literals);)|#\s*include\s*[<"](QtCore/)?(qt_windows|windows|wingdi|winuser|objbase|shlobj|shellapi)\.h' $files || true
    local macros
    # shellcheck disable=SC2086
    macros=$(grep -lP '^\s*#\s*(define|undef)\b' $files || true)
    echo "$macros" | qt_unity_local_macros
    local statics
    statics=$(mktemp)
    # shellcheck disable=SC2086
    grep -oHP '^(?:static|static inline|inline static)\b[^;=(]*?\b\K\w+(?=\s*\()|^(?:static|const|constexpr)\b[^;=(]*?\b\K\w+(?=\s*[=[{;])|^Q_GLOBAL_STATIC(?:_WITH_ARGS)?\([^,]+,\s*\K\w+' $files >"$statics" || true
    # shellcheck disable=SC2086
    cut -d: -f2 "$statics" | sort -u | grep -owHF -f - $files | sort -u |
      awk -F: 'NR == FNR { files[$2] = files[$2] " " $1; next }
        { n = split(files[$2], f, " "); for (i = 1; i <= n; i++) if (f[i] != $1) print f[i] }' \
        "$statics" - || true
    rm -f "$statics"
    echo src/corelib/serialization/qxmlstreamgrammar.cpp
  ) | sort -u
}

# Reads Qt sources (paths relative to the current folder) that define or undefine macros,
# and prints those whose macros could change the files after them in a unity compile. The
# others get their macros undefined at their end, which changes nothing in the file itself:
# they are the files that no other file includes (a source included by another may leave
# its macros to it on purpose), whose every #define and #undef comes after their last
# #include (moc's output aside), that undefine only what they defined themselves, and whose
# macro names no header defines (Qt's own, its templates, the Windows and C++ headers), and
# none of which starts with Q or _ (the names Qt's generated headers and the system use).
qt_unity_local_macros() {
  python3 -c '
import glob, os, re, sys
directive = re.compile(rb"^[ \t]*#[ \t]*(define|undef)[ \t]+(\w+)", re.M)
include = re.compile(rb"^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"]", re.M)
moc = re.compile(rb"(^|/)(moc_[^/]*\.cpp|[^/]*\.moc)$")
headers, included = set(), set()
for top in [".", "/usr/share/mingw-w64/include", "/usr/x86_64-w64-mingw32/include",
            *glob.glob("/usr/lib/gcc/x86_64-w64-mingw32/*/include")]:
    for root, _, names in os.walk(top):
        for name in names:
            if name.endswith((".png", ".jpg", ".a", ".o")):
                continue
            with open(os.path.join(root, name), "rb") as f:
                text = f.read()
            included.update(os.path.basename(m.group(1)) for m in include.finditer(text))
            if not name.endswith((".cpp", ".cc", ".c", ".mm")):
                headers.update(m.group(2) for m in directive.finditer(text))
mark = b"\n/* The end of this file\x27s own macros, for the unity build. */\n"
for path in sys.stdin.read().split():
    with open(path, "rb") as f:
        text = f.read()
    # A tree taken up again comes back to its own text first.
    if mark in text:
        text = text[:text.index(mark)]
        with open(path, "wb") as f:
            f.write(text)
    if os.path.basename(path).encode() in included:
        print(path)
        continue
    found = list(directive.finditer(text))
    last = max((m.start() for m in include.finditer(text) if not moc.search(m.group(1))),
               default=-1)
    first = {}
    for m in found:
        first.setdefault(m.group(2), m.group(1))
    if (any(m.start() < last for m in found) or b"undef" in first.values()
            or any(n in headers or n[:1] in (b"Q", b"_") for n in first)):
        print(path)
        continue
    with open(path, "ab") as f:
        f.write(mark + b"".join(b"#undef " + n + b"\n" for n in sorted(first)))
'
}

# Qt's unity build settings, read at the end of its configuration: the files that compile
# alone (above), and no unity build for the bundled C libraries.
qt_unity_cmake() {
  local alone
  alone=$(qt_unity_alone "$1")
  {
    echo 'set(alone'
    echo "$alone" | sed "s|.*|  \"$1/&\"|"
    echo ')'
    cat <<'EOF'
function(unity_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    unity_targets("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
unity_targets("${CMAKE_CURRENT_SOURCE_DIR}" targets)
set_source_files_properties(${alone} TARGET_DIRECTORY ${targets}
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
foreach(t BundledZLIB BundledPcre2 BundledFreetype BundledLibpng)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
  endif()
endforeach()
EOF
  } >"$1/unity-alone.cmake"
  grep -q 'unity-alone.cmake' "$1/CMakeLists.txt" ||
    echo 'include("${CMAKE_CURRENT_SOURCE_DIR}/unity-alone.cmake")' >>"$1/CMakeLists.txt"
}
