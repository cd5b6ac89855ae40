#!/bin/sh
# The kiosk service's surroundings, as far as a machine without a service manager allows,
# in namespaces of the test's own so that nothing started meets the machine's displays.
#
#   kiosk_namespace.sh start PACKAGE PICTURES FILTER ALLOWED -- COMMAND...
#     Run by unshare --mount --net as root. Gives the run a private /run and /tmp (the
#     X server's socket files and, through the private network, its abstract sockets
#     stay inside), the unpacked PACKAGE and the PICTURES folder at /run/vitrine-test,
#     both read-only, the service's runtime folder and the session's, then runs COMMAND
#     as nobody with no new privileges, no capabilities, the headless compositor's
#     environment and the system calls in the file ALLOWED alone (FILTER is the program
#     apply_system_call_filter). COMMAND names its paths under /run/vitrine-test.
#   kiosk_namespace.sh enter PID -- COMMAND...
#     Runs COMMAND as nobody in PID's namespaces, on its Wayland and X displays.
set -eu
user=65534
runtime=/run/user/$user

case "$1" in
start)
  package="$2" pictures="$3" filter="$4" allowed="$5"
  shift 6
  mount -t tmpfs -o mode=0755 tmpfs /run
  mkdir -p /run/vitrine-test/package /run/vitrine-test/pictures
  touch /run/vitrine-test/filter /run/vitrine-test/allowed
  for pair in "$package:/run/vitrine-test/package" "$pictures:/run/vitrine-test/pictures" \
    "$filter:/run/vitrine-test/filter" "$allowed:/run/vitrine-test/allowed"; do
    mount --bind "${pair%%:*}" "${pair#*:}"
    mount -o remount,bind,ro "${pair#*:}"
  done
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  mkdir -p -m 0700 $runtime /run/vitrine-kiosk
  chown $user:$user $runtime /run/vitrine-kiosk
  exec setpriv --reuid=$user --regid=$user --clear-groups --no-new-privs --bounding-set=-all -- \
    env -i PATH=/usr/bin:/bin HOME=/nonexistent LANG=C.UTF-8 XDG_RUNTIME_DIR=$runtime \
    RUNTIME_DIRECTORY=/run/vitrine-kiosk WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    /run/vitrine-test/filter /run/vitrine-test/allowed -- "$@"
  ;;
enter)
  pid="$2"
  shift 3
  exec nsenter --target "$pid" --mount --net -- \
    setpriv --reuid=$user --regid=$user --clear-groups -- \
    env -i PATH=/usr/bin:/bin HOME=/nonexistent XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-0 DISPLAY=:0 "$@"
  ;;
esac
echo "usage: kiosk_namespace.sh start PACKAGE PICTURES FILTER ALLOWED -- COMMAND... | enter PID -- COMMAND..." >&2
exit 2
