#!/bin/sh
# Installs a downloaded KorvaEngine release over this run folder. Updater runs
# it here once KorvaEngine has ended and its executable has been deleted; the
# engine left the release in temp/tempEngineDownload.zip and a second name for
# itself in temp/KorvaEngine.previous.
#
# The release is a run folder zipped at its root. It is unpacked inside temp/
# first, so a damaged archive or a full disk changes nothing here. Then every
# file is renamed over its place, never written into: Updater and this script
# are running from the files they replace. What a file replaces waits in
# temp/ until all are in, and goes back if one cannot be put in place. The
# user's projects, preferences and window layout stay as they are.
set -u
umask 022
LC_ALL=C
export LC_ALL

archive=temp/tempEngineDownload.zip
previous=temp/KorvaEngine.previous
release=temp/release
replaced=temp/replaced
files=temp/release-files.txt
folders=temp/release-folders.txt
installed=temp/installed-files.txt
created=temp/created-folders.txt

say() {
    printf '%s\n' "$*"
}

# Puts back what this run changed, newest first.
roll_back() {
    if [ -f "$installed" ]; then
        tac "$installed" >"$installed.reversed"
        while IFS= read -r path; do
            if [ -e "$replaced/$path" ] || [ -L "$replaced/$path" ]; then
                mv -fT "$replaced/$path" "$path" || say "KorvaEngine update: could not put back $path"
            else
                rm -f "$path"
            fi
        done <"$installed.reversed"
    fi
    if [ -f "$created" ]; then
        tac "$created" >"$created.reversed"
        while IFS= read -r folder; do
            rmdir "$folder" 2>/dev/null
        done <"$created.reversed"
    fi
}

clean_up() {
    rm -rf "$release" "$replaced" "$files" "$folders" "$installed" "$created" \
        "$installed.reversed" "$created.reversed"
}

fail() {
    say "KorvaEngine update failed: $*"
    roll_back
    clean_up
    if [ ! -e KorvaEngine ] && [ -f "$previous" ]; then
        mv -f "$previous" KorvaEngine ||
            say "KorvaEngine update: the previous KorvaEngine could not be put back; it is $previous"
    fi
    say "KorvaEngine was not updated; the downloaded release stays in $archive"
    exit 1
}

# Files that belong to the user: installed only where the user has none.
users_own() {
    case $1 in
    Projects/* | Settings/settings.xml | imgui.ini) return 0 ;;
    esac
    return 1
}

# What a run folder gathers while it is used, never part of an install.
leftover() {
    case $1 in
    temp | temp/* | KorvaEngine.lock | tempdownload.download) return 0 ;;
    esac
    return 1
}

[ -f "$archive" ] || fail "$archive is missing"
command -v unzip >/dev/null 2>&1 || fail "unzip is not installed"
clean_up
mkdir "$release" "$replaced" || fail "cannot write into temp/"

# unzip says on its own what went wrong (a damaged entry, a full disk).
unzip -q "$archive" -d "$release" || fail "the release cannot be unpacked"

[ -f "$release/KorvaEngine" ] && [ -f "$release/Updater" ] ||
    fail "the release holds no KorvaEngine run folder at its root"
odd=$(cd "$release" && find . ! -type f ! -type d | head -n 1)
[ -z "$odd" ] || fail "the release holds something other than files and folders: ${odd#./}"
broken=$(cd "$release" && find . -name '*
*' | head -n 1)
[ -z "$broken" ] || fail "the release holds a name with a line break"

# The programs stay runnable whatever modes the archive recorded.
for program in KorvaEngine Updater internal_update.sh EngineBinaries/Game; do
    if [ -f "$release/$program" ]; then
        chmod 755 "$release/$program" || fail "cannot make $program runnable"
    fi
done

(cd "$release" && find . -mindepth 1 -type d | sort) >"$folders" || fail "cannot list the release"
(cd "$release" && find . -type f | sort) >"$files" || fail "cannot list the release"

# Parents come before their children in this order.
while IFS= read -r folder; do
    folder=${folder#./}
    leftover "$folder" && continue
    [ -d "$folder" ] && continue
    mkdir "$folder" || fail "cannot make the folder $folder"
    say "$folder" >>"$created"
done <"$folders"

while IFS= read -r path; do
    path=${path#./}
    leftover "$path" && continue
    if [ -e "$path" ] || [ -L "$path" ]; then
        users_own "$path" && continue
        if [ -d "$path" ] && [ ! -L "$path" ]; then
            fail "$path is a folder here but a file in the release"
        fi
        mkdir -p "$replaced/$(dirname "$path")" || fail "cannot write into temp/"
        mv -fT "$path" "$replaced/$path" || fail "cannot move $path aside"
    fi
    # Recorded before the new file lands, so that a failure right after is undone too.
    say "$path" >>"$installed"
    mv -fT "$release/$path" "$path" || fail "cannot put $path in place"
done <"$files"

# Installed: the release, what it replaced and the previous engine go.
rm -rf temp
say "KorvaEngine update installed"
exit 0
