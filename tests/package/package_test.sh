#!/usr/bin/env bash
# The Debian package end to end: built from the build tree, installed with dpkg, its files and
# service user checked, the unit verified where systemd-analyze exists, the README's simulator
# steps followed and the unit's command line run by hand as user kvel until polled values arrive
# in the archive, OPC UA users added as root and as kvel, removed keeping the site's data and
# purged keeping the plant's records. Leaves the machine as it found it.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
folder=/opt/kvel-quorralink
unit=/usr/lib/systemd/system/kvel-quorralink.service
# The README's link path for the simulator.
sim_link=/dev/shm/kvel-sim0
skip=77

fail() { echo "FAIL: $*" >&2; exit 1; }
[[ $(id -u) == 0 ]] || { echo "needs root"; exit $skip; }
command -v dpkg >/dev/null || { echo "needs dpkg"; exit $skip; }
if dpkg-query -W kvel-quorralink >/dev/null 2>&1 || [[ -e $folder || -e $sim_link ]]; then
  echo "kvel-quorralink is installed on this machine already (or its simulator runs); not touching it"
  exit $skip
fi
user_existed=0
getent passwd kvel >/dev/null && user_existed=1
group_existed=0
getent group kvel-operators >/dev/null && group_existed=1

work=$(mktemp -d)
server_pid=
sim_pid=
cleanup() {
  set +e
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  dpkg --purge kvel-quorralink >/dev/null 2>&1 || true
  rm -rf "$folder" "$work" "$sim_link"
  if [[ $user_existed == 0 ]] && getent passwd kvel >/dev/null; then
    userdel kvel >/dev/null 2>&1 || true
    getent group kvel >/dev/null && groupdel kvel >/dev/null 2>&1 || true
  fi
  if [[ $group_existed == 0 ]]; then
    getent group kvel-operators >/dev/null && groupdel kvel-operators >/dev/null 2>&1 || true
  fi
  return 0
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "== build the package"
cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/package/kvel-quorralink_*_amd64.deb)
echo "$deb"
dpkg-deb -f "$deb" Depends
dpkg-deb -f "$deb" Depends | grep -q firebird3.0-server-core || fail "the engine's package is not a dependency"
! dpkg-deb -f "$deb" Depends | grep -Eq -- '-dev\b|gtest|benchmark|nodejs' || fail "a build-only package is a dependency"

echo "== install"
dpkg -i "$deb"
for f in kvel kvel-create-archive kvel-gauge-sim kvel-demo-setup kvel-opcua-user firebird/firebird.conf; do
  [[ -f $folder/$f ]] || fail "missing $folder/$f"
done
[[ -f $unit ]] || fail "missing $unit"
id -nG kvel | tr ' ' '\n' | grep -qx dialout || fail "kvel is not in dialout"
for f in kvel.ini data.fdb log lock; do
  [[ $(stat -c %U "$folder/$f") == kvel ]] || fail "$folder/$f is not kvel's"
done
[[ $(stat -c %U "$folder/kvel") == root ]] || fail "the program is not root's"
getent group kvel-operators >/dev/null || fail "the operators' group was not made"
[[ $(stat -c %G:%a "$folder/run") == kvel-operators:2750 ]] || fail "run/ is not the operators' folder"
[[ $(stat -c %G:%a "$folder/lock") == kvel-operators:2770 ]] || fail "lock/ is not shared with the operators"
[[ -f /usr/share/applications/kvel-quorralink-window.desktop ]] || fail "no menu entry for the window"

if command -v systemd-analyze >/dev/null; then
  echo "== systemd-analyze verify"
  systemd-analyze verify "$unit"
fi

# The unit's command line, environment and folder, as the service manager would give them.
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
# A service gets a clean environment: only what the unit sets, and the basics.
mapfile -t environment < <(echo PATH=/usr/sbin:/usr/bin:/sbin:/bin; echo HOME="$folder"; sed -n 's/^Environment=//p' "$unit")
workdir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
# The service user with its groups (dialout among them); exec'd, so the process id is the program's.
as_kvel() { setpriv --reuid=kvel --regid=kvel --init-groups -- env -i "${environment[@]}" "$@"; }

echo "== the README's simulator steps"
coproc SIM { cd "$workdir" && exec setpriv --reuid=kvel --regid=kvel --init-groups -- env -i "${environment[@]}" \
  "$folder/kvel-gauge-sim" --link "$sim_link" --device "1 const 20" --device "2 ramp 3 1"; }
sim_pid=$SIM_PID
read -r sim_path <&"${SIM[0]}"
echo "simulator on $sim_path"
as_kvel "$folder/kvel-demo-setup" "$folder" "$sim_link" >/dev/null
grep -q 'MAIN_CFG=' "$folder/kvel.ini" || fail "the demo configuration was not named"

echo "== OPC UA users added by root and by kvel belong to kvel"
printf 'first-secret\n' | "$folder/kvel-opcua-user" --dir "$folder" add admin-made
[[ $(stat -c %U:%a "$folder/opcua-users") == kvel:600 ]] || fail "users file is $(stat -c %U:%a "$folder/opcua-users")"
printf 'second-secret\n' | as_kvel "$folder/kvel-opcua-user" --dir "$folder" add kvel-made || fail "kvel cannot add a user"
printf 'third-secret\n' | "$folder/kvel-opcua-user" --dir "$folder" add admin-again
[[ $(as_kvel "$folder/kvel-opcua-user" --dir "$folder" list | sort | tr '\n' ' ') == "admin-again admin-made kvel-made " ]] ||
  fail "the service user does not read every user"

echo "== the unit's command line as kvel: $exec_start"
(cd "$workdir" && exec setpriv --reuid=kvel --regid=kvel --init-groups -- env -i "${environment[@]}" $exec_start) &
server_pid=$!
# Rows with a value a gauge gave: written while the line is polled.
rows() {
  printf 'SELECT COUNT(*) FROM VALS WHERE V < 9999999;\n' |
    as_kvel FIREBIRD="$folder/firebird" isql-fb -q -user SYSDBA -password vaultpass "$folder/data.fdb" 2>/dev/null |
    awk '/^ *[0-9]+ *$/ { print $1 }'
}
count=0
for _ in $(seq 1 120); do
  count=$(rows); count=${count:-0}
  ((count > 0)) && break
  kill -0 "$server_pid" 2>/dev/null || fail "the server ended"
  sleep 0.5
done
((count > 0)) || fail "no polled values arrived in the archive"
echo "polled values in the archive: $count"
ls "$folder/lock" | grep -q . || fail "the engine's lock files are not in $folder/lock"
[[ $(stat -c %G "$folder/run/kvel.sock") == kvel-operators ]] || fail "the windows' socket is not the operators'"
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=
[[ $status == 0 ]] || fail "the server ended with $status"

echo "== remove: the data stays"
dpkg -r kvel-quorralink
[[ ! -e $folder/kvel ]] || fail "the program is still there"
for f in data.fdb kvel.ini log lock pki opcua-users; do
  [[ -e $folder/$f ]] || fail "removal took $folder/$f"
done

echo "== purge: the plant's records stay, the key, the users and the locks go"
install -d -o kvel -g kvel "$folder/spool"
dpkg --purge kvel-quorralink
for f in data.fdb kvel.ini demo.cfg log spool; do
  [[ -e $folder/$f ]] || fail "purge took $folder/$f"
done
for f in pki opcua-users lock; do
  [[ ! -e $folder/$f ]] || fail "purge left $folder/$f"
done
echo "PASS"
