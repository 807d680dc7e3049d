#!/usr/bin/env bash
# The Debian package on a Debian root, as its users have it: installed with
# `apt-get install ./znpatch_VERSION_amd64.deb` (which fetches what it
# depends on), and the installed program run there by its name, with
# redirected input in a copy of a game folder: the menu and a patch,
# --status, and a restore from a CD image.
#   installed_test.sh ROOT DEB ISO GAME_FOLDER CD_FILE
# ISO is a CD image holding CD_FILE as INSTALL/LOCAL.MIX.
# Run as root (chroot); ROOT is a Debian root with its package sources.
set -u
. "$(dirname "$0")/../e2e/lib.sh"
root=$(realpath "$1") deb=$(realpath "$2") iso=$(realpath "$3") game=$(realpath "$4")
cd_file=$(realpath "$5")
here=/tmp/znpatch-installed
rm -rf "${root:?}$here"
mkdir -p "$root$here"
cp "$deb" "$root$here/"
cp "$iso" "$root$here/zn.iso"
cp -r "$game" "$root$here/game"
cd "$root$here" || exit 1

# in_root COMMAND: runs COMMAND in the root with only the environment of a
# fresh machine, in the copy of the game folder.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive /bin/bash -c "cd $here/game && $1"
}

# A root fresh from debootstrap has no package lists yet.
in_root "ls /var/lib/apt/lists/*_Packages > /dev/null 2>&1 || apt-get update -q" > update.log 2>&1
in_root "apt-get install -y -q --no-install-recommends $here/$(basename "$deb")" > install.log 2>&1
status=$?
check "apt-get install ./$(basename "$deb"): status 0" 0 "$status"
[ "$status" == 0 ] || tail -20 install.log
check "the package is installed" "install ok installed" \
  "$(in_root "dpkg-query -W -f='\${Status}' znpatch")"
check "its program is on the PATH" /usr/bin/znpatch "$(in_root "command -v znpatch")"
check "its man page and documents" \
  "$(printf '%s\n' /usr/share/doc/znpatch/copyright /usr/share/man/man1/znpatch.1.gz)" \
  "$(in_root "ls /usr/share/doc/znpatch/copyright /usr/share/man/man1/znpatch.1.gz")"

in_root "printf '1\n3\n' | znpatch > patch.txt 2> patch.err"
check "the menu and a patch: status 0" 0 "$?"
check "the menu is there" 1 "$(grep -c -F '1=Z&N patchen (German to English)' game/patch.txt)"
check "--status after the patch" "local.mix: patched" "$(in_root "znpatch --status" | head -1)"
in_root "printf '2\nd\n\n3\n' | znpatch --cd $here/zn.iso > restore.txt 2> restore.err"
check "a restore from the CD image: status 0" 0 "$?"
check "the restore's copy" 1 "$(grep -c -F '1 Datei(en) kopiert' game/restore.txt)"
check "local.mix is the CD's again" "" "$(cmp game/local.mix "$cd_file" 2>&1)"
check "--status after the restore" "local.mix: not patched" "$(in_root "znpatch --status" | head -1)"
cd / && rm -rf "${root:?}$here"
finish
