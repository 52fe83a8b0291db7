#!/bin/sh
# Installs a downloaded KorvaEngine release over this run folder. Updater runs
# it here once KorvaEngine has ended and its executable has been deleted; the
# engine left the release in temp/tempEngineDownload.zip and a second name for
# itself in temp/KorvaEngine.previous.
#
# The release is a run folder zipped at its root. The install has two stages:
#
# 1. Everything that needs room on the disk: the release is unpacked inside
#    temp/, the lists of what goes where are written, and every folder that a
#    later step needs is made, here and in temp/replaced/. A failure (a damaged
#    archive, a full disk) only undoes what this stage made.
# 2. Links and renames only, which need no room: every file this folder has
#    gets a second name in temp/replaced/, and the release's file is renamed
#    over it (Updater and this script run from files they replace, so no file
#    is written into). temp/installing marks this stage. On a failure every
#    file goes back the same way, by reading the lists, and temp/rolling-back
#    marks that; temp/rolled-back marks that every old file is back, before
#    anything is cleared away.
#
# Nothing of the old installation is deleted until every release file is in
# place. KorvaEngine goes aside first and comes in last, so an engine stands
# in this folder only while the installation is whole, old or new.
#
# Cut off (a power loss, a kill), the install is finished by running this
# script here again: it goes on from what temp/ holds, in the direction the
# marker names. The user's projects, preferences and window layout stay as
# they are. One install runs in a folder at a time: each holds a lock on the
# open run folder (flock), which Updater takes too and which ends with the
# process that holds it, however it ends.
set -u
umask 022
LC_ALL=C
export LC_ALL

# Nothing here waits for an answer (unzip asks one on a full disk), and a
# reader of our output that has gone must not end the install halfway:
# messages are written where they can be, and lost where they cannot.
exec </dev/null
trap '' PIPE
[ -e /proc/$$/fd/1 ] || exec >/dev/null
[ -e /proc/$$/fd/2 ] || exec 2>/dev/null

say() {
    printf '%s\n' "$*"
}

# The run folder itself carries the lock: it is never replaced or removed,
# and opening it needs no room on the disk.
command -v flock >/dev/null 2>&1 || {
    say "KorvaEngine update failed: flock is not installed"
    exit 1
}
cannot_lock() {
    say "KorvaEngine update failed: this folder cannot be locked against a second install"
    exit 1
}
exec 9<.
flock -n -E 75 9 || {
    [ $? -eq 75 ] || cannot_lock
    say "KorvaEngine update: another install runs in this folder; this one waits until it has ended"
    flock 9 || cannot_lock
}

archive=temp/tempEngineDownload.zip
previous=temp/KorvaEngine.previous
release=temp/release
replaced=temp/replaced
release_files=temp/release-files.txt
release_folders=temp/release-folders.txt
# What stage 1 plans, read back in stage 2 and by a roll back: files that
# replace one here, files new here, and the folders made here (deepest first).
replacing=temp/install-replacing.txt
adding=temp/install-adding.txt
made_folders=temp/install-folders.txt
installing=temp/installing
rolling_back=temp/rolling-back
rolled_back=temp/rolled-back
installed=temp/installed

# A name from the release may begin with "-": every command that is given
# one gets "--" before its names, so that none takes it for an option.
present() {
    [ -e "$1" ] || [ -L "$1" ]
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

# Whether temp/replaced holds anything but folders: old files are there.
holds_old_files() {
    [ -d "$replaced" ] && [ -n "$(find "$replaced" ! -type d | head -n 1)" ]
}

remove_lists() {
    rm -f "$release_files" "$release_folders" "$replacing" "$adding" "$made_folders" "$made_folders.new"
}

# Updater deleted the engine: its second name stands in for it.
put_previous_engine_back() {
    present KorvaEngine || [ ! -f "$previous" ] ||
        ln -- "$previous" KorvaEngine 2>/dev/null || mv -fT -- "$previous" KorvaEngine
}

# ---- stage 1 -----------------------------------------------------------------

# The folders stage 1 made here, once nothing of the release is in them.
remove_made_folders() {
    if [ -f "$made_folders" ]; then
        while IFS= read -r folder; do
            rmdir -- "$folder" 2>/dev/null
        done <"$made_folders"
    fi
}

# Takes back what stage 1 made, while no file of this folder is moved (not
# yet, or back again).
undo_plan() {
    remove_made_folders
    rm -rf "$release"
    holds_old_files || rm -rf "$replaced"
    remove_lists
}

# A failure before any file of this folder was moved.
fail_early() {
    say "KorvaEngine update failed: $*"
    undo_plan
    finish_not_updated
}

plan() {
    [ -f "$archive" ] || fail_early "$archive is missing"
    command -v unzip >/dev/null 2>&1 || fail_early "unzip is not installed"
    mkdir "$release" "$replaced" || fail_early "cannot write into temp/"

    # unzip says on its own what went wrong (a damaged entry, a full disk).
    unzip -q "$archive" -d "$release" || fail_early "the release cannot be unpacked"

    [ -f "$release/KorvaEngine" ] && [ -f "$release/Updater" ] ||
        fail_early "the release holds no KorvaEngine run folder at its root"
    odd=$(cd "$release" && find . ! -type f ! -type d | head -n 1)
    [ -z "$odd" ] || fail_early "the release holds something other than files and folders: ${odd#./}"
    broken=$(cd "$release" && find . -name '*
*' | head -n 1)
    [ -z "$broken" ] || fail_early "the release holds a name with a line break"

    # The programs stay runnable whatever modes the archive recorded.
    for program in KorvaEngine Updater internal_update.sh EngineBinaries/Game; do
        if [ -f "$release/$program" ]; then
            chmod 755 -- "$release/$program" || fail_early "cannot make $program runnable"
        fi
    done

    (cd "$release" && find . -mindepth 1 -type d | sort) >"$release_folders" &&
        (cd "$release" && find . -type f | sort) >"$release_files" ||
        fail_early "cannot list the release"

    # The folders this folder lacks, parents first; the list a roll back
    # reads has them deepest first.
    true >"$made_folders.new" || fail_early "cannot write into temp/"
    while IFS= read -r folder; do
        folder=${folder#./}
        leftover "$folder" && continue
        [ -d "$folder" ] && continue
        present "$folder" && fail_early "$folder is a file here but a folder in the release"
        printf '%s\n' "$folder" >>"$made_folders.new" || fail_early "cannot write into temp/"
    done <"$release_folders"
    sort -r "$made_folders.new" >"$made_folders" || fail_early "cannot write into temp/"

    true >"$replacing" && true >"$adding" || fail_early "cannot write into temp/"
    while IFS= read -r path; do
        path=${path#./}
        leftover "$path" && continue
        if present "$path"; then
            users_own "$path" && continue
            if [ -d "$path" ] && [ ! -L "$path" ]; then
                fail_early "$path is a folder here but a file in the release"
            fi
            printf '%s\n' "$path" >>"$replacing" || fail_early "cannot write into temp/"
        else
            printf '%s\n' "$path" >>"$adding" || fail_early "cannot write into temp/"
        fi
    done <"$release_files"

    # Every folder a rename below needs, so that none has to be made then.
    while IFS= read -r path; do
        case $path in
        */*) mkdir -p -- "$replaced/${path%/*}" || fail_early "cannot write into temp/" ;;
        esac
    done <"$replacing"
    while IFS= read -r folder; do
        mkdir -- "$folder" || fail_early "cannot make the folder $folder"
    done <"$made_folders.new"

    true >"$installing" || fail_early "cannot write into temp/"
}

# ---- stage 2 -----------------------------------------------------------------
#
# Where a release file stands is read from what is there, never from memory:
# the release's file in temp/release until it is in place; the old file
# here, and once kept, under a second name in temp/replaced as well. Each
# step below is one link or one rename, and does nothing to a file already
# past it; so an install or a roll back that was cut off goes on from where
# it stopped, whichever way the marker then sends it. A second name (a hard
# link) before each rename keeps every file here at every moment, the
# script itself included; where the filesystem has no links, a rename does.

# The old file under a second name, then the release's over it.
install_file() {
    present "$release/$1" || return 0
    if present "$1" && ! present "$replaced/$1"; then
        ln -- "$1" "$replaced/$1" 2>/dev/null || mv -fT -- "$1" "$replaced/$1" || fail "cannot move $1 aside"
    fi
    if [ "$release/$1" -ef "$1" ]; then
        rm -f -- "$release/$1" || fail "cannot put $1 in place"
    else
        mv -fT -- "$release/$1" "$1" || fail "cannot put $1 in place"
    fi
}

# Whether the file here at $1 is the release's, so that a roll back takes it
# out: it has left temp/release, and it is new here ($2 is "new") or its old
# file is kept aside under another name. Once the old file is back, nothing
# here is ever taken for the release's, whatever temp/release still holds.
releases_here() {
    present "$1" && ! present "$release/$1" || return 1
    [ "$2" = new ] && return 0
    present "$replaced/$1" && ! [ "$replaced/$1" -ef "$1" ]
}

# Which list holds $1: "new" for a file new here, "replacing" otherwise.
kind_of() {
    if [ -f "$adding" ] && grep -Fxq -e "$1" "$adding"; then
        echo new
    else
        echo replacing
    fi
}

# The reverse: the release's file back into temp/release (a new file leaves
# this folder), then the old one over it. $2 is the file's kind (kind_of).
restore_file() {
    if releases_here "$1" "$2"; then
        if present "$replaced/$1"; then
            ln -- "$1" "$release/$1" 2>/dev/null || mv -fT -- "$1" "$release/$1"
        else
            mv -fT -- "$1" "$release/$1"
        fi || {
            say "KorvaEngine update: could not take out the release's $1"
            return 1
        }
    fi
    present "$replaced/$1" || return 0
    if [ "$replaced/$1" -ef "$1" ]; then
        rm -f -- "$replaced/$1"
    else
        mv -fT -- "$replaced/$1" "$1"
    fi || {
        say "KorvaEngine update: could not put back $1; the old file is kept in $replaced/$1"
        return 1
    }
}

install() {
    # The engine goes aside first and comes in last: while an engine stands
    # here, the installation is whole.
    if present "$release/KorvaEngine" && present KorvaEngine && ! present "$replaced/KorvaEngine"; then
        mv -fT -- KorvaEngine "$replaced/KorvaEngine" || fail "cannot move KorvaEngine aside"
    fi
    for list in "$replacing" "$adding"; do
        [ -f "$list" ] || continue
        while IFS= read -r path; do
            [ "$path" = KorvaEngine ] || install_file "$path"
        done <"$list"
    done
    install_file KorvaEngine

    # Every release file is in place: from here on the install is only
    # cleared away, and a cut-off clearing is finished by the next run. The
    # lists go only after the old files, and the marker last: a run that
    # finds the marker without its lists has nothing left to move.
    mv -fT -- "$installing" "$installed" ||
        say "KorvaEngine update: could not mark the install as done; it is done all the same"
    clear_installed
}

clear_installed() {
    rm -rf "$replaced" "$release" "$previous" "$archive"
    remove_lists
    rm -f "$installing" "$installed"
    rm -rf temp
    say "KorvaEngine update installed"
    exit 0
}

# Needs no room on the disk: it only links, renames, removes and reads the lists.
roll_back() {
    present "$rolling_back" || mv -fT -- "$installing" "$rolling_back" ||
        say "KorvaEngine update: could not mark the install as rolled back"
    whole=yes
    engine_kind=$(kind_of KorvaEngine)
    # No engine while the files go back.
    if releases_here KorvaEngine "$engine_kind"; then
        mv -fT -- KorvaEngine "$release/KorvaEngine" || {
            say "KorvaEngine update: could not take out the release's KorvaEngine"
            whole=no
        }
    fi
    for list in "$replacing" "$adding"; do
        [ -f "$list" ] || continue
        [ "$list" = "$adding" ] && kind=new || kind=replacing
        while IFS= read -r path; do
            [ "$path" = KorvaEngine ] || restore_file "$path" "$kind" || whole=no
        done <"$list"
    done
    # The old engine comes back last, into the old folder as it was; but an
    # install that the marker still sends forward needs its folders.
    if [ "$whole" = yes ]; then
        present "$rolling_back" && remove_made_folders
        restore_file KorvaEngine "$engine_kind" || whole=no
    fi
    if [ "$whole" = no ]; then
        say "KorvaEngine update could not put every old file back; temp/ keeps them: run ./internal_update.sh in this folder to finish"
        exit 1
    fi
    # Every old file is back: from here on only temp/ is cleared, and a run
    # that finds this marker does nothing else.
    mv -fT -- "$rolling_back" "$rolled_back" ||
        say "KorvaEngine update: could not mark the old files as back; they are back all the same"
    clear_rolled_back
}

clear_rolled_back() {
    undo_plan
    rm -f -- "$installing" "$rolling_back" "$rolled_back"
    finish_not_updated
}

fail() {
    say "KorvaEngine update failed: $*"
    roll_back
}

# The end of every install that changed nothing: the old engine stands here.
finish_not_updated() {
    put_previous_engine_back
    if ! present KorvaEngine; then
        if present "$previous"; then
            say "KorvaEngine update: the previous KorvaEngine could not be put back; it is $previous"
        else
            say "KorvaEngine update: there is no KorvaEngine here, and none was kept in temp/ to put back"
        fi
        exit 1
    fi
    rm -f "$previous"
    say "KorvaEngine was not updated; the downloaded release stays in $archive"
    exit 1
}

# ---- where this run starts ---------------------------------------------------

if present "$rolled_back"; then
    clear_rolled_back
fi
if present "$rolling_back"; then
    say "KorvaEngine update: putting back the old files of an install that failed"
    roll_back
fi
if present "$installed"; then
    clear_installed
fi
if present "$installing"; then
    say "KorvaEngine update: finishing an install that was cut off"
    install
fi

# A new install. What an earlier one left before it moved any file goes, but
# never an old file that was moved aside.
if holds_old_files; then
    say "KorvaEngine update failed: temp/replaced holds files of this folder that no install here knows of; they are kept"
    exit 1
fi
undo_plan

# Until the release's engine comes, so that no failure below leaves this
# folder without one.
put_previous_engine_back || fail_early "the previous KorvaEngine cannot be put back"

# Run by hand once the install has finished, or before anything was
# downloaded. Updater's second name of the engine is no longer needed.
if ! present "$archive"; then
    present KorvaEngine && rm -f -- "$previous"
    say "KorvaEngine update: nothing to install; there is no release in $archive"
    exit 0
fi

plan
install
