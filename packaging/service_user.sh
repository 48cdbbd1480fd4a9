#!/bin/sh
# Makes the service's own system user casescreen when it is missing (no login;
# in dialout for the screen's port, video and render for the GPU), and gives it
# the data directory (made owner-only when missing) with everything in it, and
# any further files named (the initial password of an installation made with
# cmake --install). Safe to run again; the Debian package runs it at every
# configure, which also hands over a data directory the root service wrote.
#   service_user.sh DATA_DIRECTORY [FILE...]
set -eu
data="$1"
shift
if ! getent passwd casescreen >/dev/null; then
  useradd --system --user-group --home-dir "$data" --no-create-home \
    --shell /usr/sbin/nologin --comment "casescreen service" casescreen
fi
for group in dialout video render; do
  if getent group "$group" >/dev/null; then
    usermod -a -G "$group" casescreen
  fi
done
mkdir -p "$data"
chmod 0700 "$data"
# Links inside are changed themselves, never what they point to.
chown -R --no-dereference casescreen:casescreen "$data" "$@"
