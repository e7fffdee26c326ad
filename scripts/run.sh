#!/usr/bin/env bash
# Builds everything and runs the server from build/app, where kvel.ini, data.fdb and the log
# folder lie. Without serial hardware the gauges are simulated: kvel-gauge-sim serves a
# pseudo-terminal linked to /tmp/kvel-sim0, which is registered in kvel.ini together with a
# small catalog and a demo configuration (what the user already has is kept). Without a
# display the window runs on Qt's offscreen platform. Arguments go to kvel.
#   KVEL_SIMULATOR=1 / =0 forces the simulated line on or off.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

program_dir=$PWD/build/app
tools=$PWD/build/tools
sim_link=/tmp/kvel-sim0

[[ -e $program_dir/data.fdb ]] || "$tools/kvel-create-archive" "$program_dir/data.fdb"

# USB adapters, or a UART whose type the kernel detected (0 means no chip behind it).
has_serial_hardware() {
  compgen -G '/dev/ttyUSB*' >/dev/null || compgen -G '/dev/ttyACM*' >/dev/null && return 0
  local type
  for type in /sys/class/tty/ttyS*/type; do
    [[ -r $type && $(cat "$type") != 0 ]] && return 0
  done
  return 1
}

simulate=${KVEL_SIMULATOR:-}
if [[ -z $simulate ]]; then
  if has_serial_hardware; then simulate=0; else simulate=1; fi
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
"$program_dir/kvel" "$@"
