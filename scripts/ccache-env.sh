# Sourced by the build scripts: sets LAUNCHER to the compiler cache's CMake arguments when ccache
# is present. The settings go into the launcher itself, so a later `ninja -C build` keeps them:
# paths below the tree are hashed relative to it and the build folder is left out of the hash,
# so other clones, work trees and build folders share hits, and the cache holds the three builds
# (normal, sanitized, fuzz) of several clones.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  CCACHE_LAUNCH="/usr/bin/env;CCACHE_BASEDIR=$ROOT;CCACHE_NOHASHDIR=true;CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G};ccache"
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER="$CCACHE_LAUNCH" -DCMAKE_CXX_COMPILER_LAUNCHER="$CCACHE_LAUNCH")
fi

# QY_CMAKE_ARGS: further arguments for every configure of the scripts (.ci/run sets them).
read -r -a CMAKE_ARGS <<<"${QY_CMAKE_ARGS:-}"
