# Sourced by .ci/run and the scripts that measure it: how CI builds. Every build of CI starts
# from nothing and nobody edits in it, so the sources are compiled in unity batches, large ones
# (32 sources a batch need a quarter less compile time than 16: each batch parses the common
# headers once for more sources); its normal build has no debug information (the sanitized
# build keeps its line tables for the reports) and does not optimise the tests' own sources (the
# code they test is optimised); every build links with lld. QY_CMAKE_ARGS set beforehand wins.
export QY_CMAKE_ARGS="${QY_CMAKE_ARGS--DQY_UNITY=ON -DQY_UNITY_BATCH=32 -DQY_DEBUG_INFO=OFF -DQY_OPTIMIZE_TESTS=OFF -DQY_LLD=ON}"
