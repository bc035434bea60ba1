# Sourced by the test scripts. ctest starts the longest test suites first when it knows their
# times from an earlier run in the build folder; a build folder without one (every CI build)
# gets the times of tests/suite-times.txt, so a long suite does not start last and hold up the
# end of the run. Only the order depends on them; to refresh the file after suites came or grew:
#   awk '/^---/{exit} {print}' build-asan/Testing/Temporary/CTestCostData.txt > tests/suite-times.txt
# (then drop the lines of tests that are gone).
seed_suite_times() {
  local times="$1/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$times" ]; then
    mkdir -p "${times%/*}"
    cp "$ROOT/tests/suite-times.txt" "$times"
  fi
}
