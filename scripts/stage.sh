# Sourced by the build and CI scripts:  stage NAME COMMAND...
# Runs the command and prints how long it took, whether it passed or not;
# returns its status.
stage() {
  stage_name=$1
  shift
  stage_start=$(date +%s)
  if "$@"; then stage_status=0; else stage_status=$?; fi
  echo "stage: $stage_name took $(($(date +%s) - stage_start)) s$([ $stage_status -eq 0 ] || echo ", failed ($stage_status)")"
  return $stage_status
}
