# Sourced by the scripts that fetch from Debian's mirror (install-deps.sh,
# fetch-rt-lavapipe.sh):
#   retry COMMAND...   runs COMMAND up to three times, waiting longer after
#                      each failure; fails when the third try fails
# A mirror that hiccups once should not fail a whole CI run.
retry() {
  local attempt
  for attempt in 1 2 3; do
    "$@" && return 0
    echo "${0##*/}: '$*' failed (try $attempt of 3)" >&2
    sleep $((attempt * 5))
  done
  return 1
}
