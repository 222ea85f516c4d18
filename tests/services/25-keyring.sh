# A keyring daemon serving the Secret Service on the private session bus of 20-dbus.sh, with its
# own home and data folders, so the credential store tests never touch a real keyring
# (sourced by scripts/run-tests.sh). The password on standard input creates and unlocks the
# "login" collection, so storing needs no prompt.
keyring_root="$VOXQUILL_TEST_RUNTIME/keyring"
mkdir -p "$keyring_root/home" "$keyring_root/data" "$keyring_root/run"
chmod 700 "$keyring_root/run"
HOME="$keyring_root/home" XDG_DATA_HOME="$keyring_root/data" XDG_RUNTIME_DIR="$keyring_root/run" \
  gnome-keyring-daemon --foreground --unlock --components=secrets < <(printf %s voxquill-test) \
  >"$VOXQUILL_TEST_RUNTIME/keyring.log" 2>&1 &
keyring_pid=$!
cleanup_cmds+=("kill $keyring_pid")
keyring_up=0
for _ in $(seq 1 50); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    keyring_up=1
    break
  fi
  sleep 0.1
done
[ "$keyring_up" -eq 1 ] || echo "25-keyring: the keyring daemon did not come up (see keyring.log)" >&2
export VOXQUILL_TEST_KEYRING=$keyring_up
