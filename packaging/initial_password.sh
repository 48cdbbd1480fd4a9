#!/bin/sh
# Makes the installation's initial web admin password (six random digits) once:
# writes it as install.json at the path given and prints it. An existing file is
# kept, and nothing is printed then.
set -eu
settings="$1"
[ -s "$settings" ] && exit 0
mkdir -p "$(dirname "$settings")"
n=$(od -An -N4 -tu4 /dev/urandom | tr -d ' \n')
pw=$(printf '%06d' "$((n % 1000000))")
old_umask=$(umask)
umask 077
printf '{\n  "initial_password": "%s"\n}' "$pw" > "$settings.tmp"
mv -f "$settings.tmp" "$settings"
umask "$old_umask"
echo "casescreen: web admin user admin, initial password $pw (shown once; change it on the settings page)"
