# A private session bus, and a keyring on it for the credential store (sourced by run-tests.sh).
dbus_out="$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)"
export DBUS_SESSION_BUS_ADDRESS="$(echo "$dbus_out" | sed -n 1p)"
dbus_pid="$(echo "$dbus_out" | sed -n 2p)"
cleanup_cmds+=("kill $dbus_pid")
