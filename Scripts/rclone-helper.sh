#!/bin/bash
# rclone-helper.sh: finds the rclone program the service and the application use, and answers
# the application's account questions.
#
# Usage: rclone-helper.sh locate              prints its path (exit 1 when there is none)
#        rclone-helper.sh version             prints its version
#        rclone-helper.sh remotes             lists the configured remotes
#        rclone-helper.sh remotes-list        the accounts as JSON: [{"name", "type"}, ...]
#        rclone-helper.sh remote-types        the account types this rclone offers as JSON:
#                                             [{"id", "name", "icon", "oauth"}, ...]
#        rclone-helper.sh remote-test <name>  {"ok", "message"}: whether the account answers
#        rclone-helper.sh remote-remove <name> deletes the account from rclone's configuration
#
# The JSON subcommands print their reply and nothing else (standard error included): the
# application reads all of it as the reply. Every reply is written by perl's JSON::PP, never
# pasted together in the shell, so any name or message stays one JSON text.

set -uo pipefail

locate_rclone() {
    local c here bundled=""
    here="$(cd "$(dirname "$0")" && pwd)"
    # The bundle's own copy sits beside its Scripts folder; an installed copy of this script
    # lives in ~/.velmora, where ../bin is the user's own folder, not ours.
    case "$here" in
    */Contents/Resources/Scripts) bundled="$here/../bin/rclone" ;;
    esac
    for c in "${RCLONE:-}" "$bundled" /opt/homebrew/bin/rclone /usr/local/bin/rclone /usr/bin/rclone; do
        [ -n "$c" ] && [ -f "$c" ] && [ -x "$c" ] && {
            printf '%s\n' "$c"
            return 0
        }
    done
    command -v rclone 2>/dev/null
}

# The fixed catalogue: id, label, symbol, browser sign-in. Only the types the located rclone
# has a backend for are offered.
catalogue() {
    cat <<'TYPES'
drive	Google Drive	externaldrive.badge.icloud	1
googlephotos	Google Photos	photo.on.rectangle	1
dropbox	Dropbox	shippingbox	1
onedrive	OneDrive	cloud	1
box	Box	archivebox	1
s3	Amazon S3	server.rack	0
b2	Backblaze B2	flame	0
sftp	SFTP	terminal	0
ftp	FTP	network	0
webdav	WebDAV	globe	0
TYPES
}

# reply_error <message>: {"error": message}, a reply that is neither a list nor a test result.
reply_error() {
    perl -MJSON::PP -MEncode -e 'print JSON::PP->new->utf8->canonical->encode({error => decode("UTF-8", $ARGV[0])}), "\n"' "$1"
}

# reply_test <ok 0|1> <message>
reply_test() {
    perl -MJSON::PP -MEncode -e '
        print JSON::PP->new->utf8->canonical->encode({
            ok => ($ARGV[0] ? JSON::PP::true : JSON::PP::false),
            message => decode("UTF-8", $ARGV[1]),
        }), "\n"' "$1" "$2"
}

# What rclone prints for these arguments; without rclone, or when it fails, the error reply
# (a reply that is no list) and a failure status, for the caller to print.
rclone_listing() {
    local text
    if [ -z "$rclone_bin" ]; then
        reply_error "rclone is not installed."
        return 1
    fi
    if ! text="$("$rclone_bin" "$@" 2>&1)"; then
        reply_error "$text"
        return 1
    fi
    printf '%s\n' "$text"
}

# An account subcommand goes on only with a name rclone will not read as an option, and with
# an rclone to run; otherwise it replies why and ends here.
account_named() {
    if [ -z "$1" ]; then
        reply_test 0 "No account name was given."
        exit 2
    fi
    case "$1" in
    -*)
        reply_test 0 "\"$1\" begins with \"-\", which rclone would read as an option; it was not run."
        exit 0
        ;;
    esac
    if [ -z "$rclone_bin" ]; then
        reply_test 0 "rclone is not installed."
        exit 1
    fi
}

rclone_bin="$(locate_rclone)"
case "${1:-}" in
locate)
    [ -n "$rclone_bin" ] || exit 1
    printf '%s\n' "$rclone_bin"
    ;;
version | remotes)
    if [ -z "$rclone_bin" ]; then
        echo "rclone is not installed."
        exit 1
    fi
    if [ "$1" = version ]; then
        exec "$rclone_bin" version
    fi
    exec "$rclone_bin" listremotes
    ;;
remotes-list)
    listing="$(rclone_listing listremotes --long)" || { printf '%s\n' "$listing"; exit 1; }
    # "<name>:<blanks><type>" per line; a name never holds a colon, but may hold blanks.
    printf '%s\n' "$listing" | perl -MJSON::PP -MEncode -ne '
        BEGIN { @remotes = () }
        chomp;
        my $line = decode("UTF-8", $_);
        push @remotes, { name => $1, type => $2 } if $line =~ /^([^:]+):\s+(\S+)\s*$/;
        END { print JSON::PP->new->utf8->canonical->encode(\@remotes), "\n" }'
    ;;
remote-types)
    backends="$(rclone_listing help backends)" || { printf '%s\n' "$backends"; exit 1; }
    catalogue | BACKENDS="$backends" perl -MJSON::PP -MEncode -ne '
        BEGIN {
            %have = map { /^\s+(\S+)\s/ ? ($1 => 1) : () } split /\n/, $ENV{BACKENDS};
            @types = ();
        }
        chomp;
        my ($id, $name, $icon, $oauth) = split /\t/, decode("UTF-8", $_);
        push @types, { id => $id, name => $name, icon => $icon,
                       oauth => ($oauth ? JSON::PP::true : JSON::PP::false) } if $have{$id};
        END { print JSON::PP->new->utf8->canonical->encode(\@types), "\n" }'
    ;;
remote-test)
    name="${2:-}"
    account_named "$name"
    # One try each, so an account that does not answer says so well within the caller's limit.
    if complaint="$("$rclone_bin" lsf "$name:" --max-depth 1 --retries 1 --low-level-retries 1 2>&1 >/dev/null)"; then
        reply_test 1 "Connected to $name."
    else
        reply_test 0 "${complaint:-rclone could not reach $name.}"
    fi
    ;;
remote-remove)
    name="${2:-}"
    account_named "$name"
    if complaint="$("$rclone_bin" config delete "$name" 2>&1)"; then
        reply_test 1 "Removed $name."
    else
        reply_test 0 "$complaint"
    fi
    ;;
*)
    echo "Usage: $0 locate|version|remotes|remotes-list|remote-types|remote-test <name>|remote-remove <name>"
    exit 2
    ;;
esac
