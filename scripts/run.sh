#!/usr/bin/env bash
# Builds everything and runs the server from build/app, where kvel.ini, data.fdb and the log
# folder lie. Until the settings name a configuration of the user's own, the gauges are
# simulated: kvel-gauge-sim serves a pseudo-terminal linked to /tmp/kvel-sim0, which is
# registered in kvel.ini together with a small catalog and a demo configuration (what the
# user already has is kept); the simulator stops when the server ends. Without a display the
# window runs on Qt's offscreen platform. Arguments go to kvel.
#   KVEL_SIMULATOR=1 / =0 forces the simulated line on or off.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

program_dir=$PWD/build/app
tools=$PWD/build/tools
sim_link=/tmp/kvel-sim0

[[ -e $program_dir/data.fdb ]] || "$tools/kvel-create-archive" "$program_dir/data.fdb"

# The configuration file the settings name, unless it is the demo's.
own_configuration() {
  local ini=$program_dir/kvel.ini cfg
  [[ -f $ini ]] || return 1
  cfg=$(tr -d '\r' < "$ini" | grep -i '^[[:space:]]*MAIN_CFG[[:space:]]*=' | tail -1 | cut -d= -f2- | sed 's/^[[:space:]]*//')
  [[ -n $cfg && -f $cfg && $cfg != "$program_dir/demo.cfg" ]]
}

simulate=${KVEL_SIMULATOR:-}
if [[ -z $simulate ]]; then
  if own_configuration; then simulate=0; else simulate=1; fi
fi

sim_pid=
stop_simulator() {
  if [[ -n $sim_pid ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_simulator EXIT

if [[ $simulate == 1 ]]; then
  coproc SIM { exec "$tools/kvel-gauge-sim" --link "$sim_link" \
    --device "1 sine 2.5 0.8 60" --device "2 ramp 1.2 0.01" --device "3 sine 6 1.5 45"; }
  sim_pid=$SIM_PID
  # The simulator's first line is the pseudo-terminal it serves, once the link exists.
  read -r sim_path <&"${SIM[0]}"
  echo "gauge simulator on $sim_path ($sim_link)"
  "$tools/kvel-demo-setup" "$program_dir" "$sim_link"
fi

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
status=0
"$program_dir/kvel" "$@" || status=$?

# Restart leaves a new server in its place, holding the single-instance lock: the simulated
# line stays until that one ends too. The pause lets the new process take the lock.
if [[ $simulate == 1 && $status == 0 ]] && command -v flock >/dev/null; then
  lock=${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/GQOW_LV_fftjewlsne07286.lock}
  lock=${lock:-${TMPDIR:-/tmp}/GQOW_LV_fftjewlsne07286-$(id -u).lock}
  sleep 1
  [[ -e $lock ]] && flock "$lock" true
fi
exit "$status"
