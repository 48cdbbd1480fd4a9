#!/usr/bin/env bash
# Every Windows test under wine, each bounded by its own time limit. Needs
# scripts/windows.sh's output (build-windows/) and, for the service tests, the
# Linux build's screen emulator (build/casescreen-emulator). Prints the time
# each took.
set -uo pipefail
cd "$(dirname "$0")"
failed=0
for t in smoke_test.sh collector_test.sh installer_test.sh service_test.sh values_test.sh mqtt_test.sh installed_program_test.sh; do
  start=$SECONDS
  if timeout 900 "./$t"; then
    echo "== $t: OK ($((SECONDS - start)) s)"
  else
    echo "== $t: FAILED ($((SECONDS - start)) s)"
    failed=1
  fi
done
exit $failed
