#!/bin/bash
# capture-dial-errors.sh <work folder>: run inside a network namespace of its own (unshare -n).
# Makes each failure the connection test explains happen for real, against real servers, and
# prints one line per case: "<case><TAB><type><TAB><the account script's remote-test reply>".
#
# In the namespace: 192.0.2.1 is an address of this machine where nothing listens, 198.51.100.0/24
# has no route, and 203.0.113.9 silently drops every packet. Servers listen on 127.0.0.1 only
# and are stopped by their pids on the way out.
set -u
work="$1"
helper="$HOME/.velmora/rclone-helper.sh"
rclone=/usr/bin/rclone
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done' EXIT

ip link set lo up || exit 3
ip addr add 192.0.2.1/32 dev lo || exit 3
ip route add unreachable 198.51.100.0/24 || exit 3
ip route add 203.0.113.0/24 dev lo || exit 3
nft add table inet capture || exit 3
nft add chain inet capture out '{ type filter hook output priority 0; }' || exit 3
nft add rule inet capture out ip daddr 203.0.113.9 drop || exit 3

# Waits until something accepts on 127.0.0.1:<port>, 30 s at most.
await_port() {
    local i
    for i in $(seq 300); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nothing came up on port $1" >&2
    return 1
}

secret="$($rclone obscure not-the-password)"
account() { $rclone config create "$@" --non-interactive >/dev/null || exit 4; }
account sftp-loopback sftp host 127.0.0.1 port 2222 user me "pass=$secret"
account ftp-loopback ftp host localhost port 2121 user me "pass=$secret"
account sftp-remote sftp host 192.0.2.1 port 22 user me "pass=$secret"
account ftp-remote ftp host 192.0.2.1 port 21 user me "pass=$secret"
account sftp-noroute sftp host 198.51.100.5 port 22 user me "pass=$secret"
account ftp-noroute ftp host 198.51.100.5 port 21 user me "pass=$secret"
account sftp-timeout sftp host 203.0.113.9 port 22 user me "pass=$secret"
account ftp-timeout ftp host 203.0.113.9 port 21 user me "pass=$secret"

# OpenSSH's sshd, which turns the password of an unknown user down.
ssh-keygen -q -t ed25519 -N '' -f "$work/sshd_host_key" || exit 5
cat >"$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port 2200
HostKey $work/sshd_host_key
PidFile $work/sshd.pid
UsePAM no
StrictModes no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
CONFIG
mkdir -p /run/sshd
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
pids+=($!)
await_port 2200 || exit 5
account sftp-password sftp host 127.0.0.1 port 2200 user velmora-no-such-user "pass=$secret"

# rclone's own SFTP server, and a known-hosts file that holds another key for it.
ssh-keygen -q -t ed25519 -N '' -f "$work/served_key" || exit 6
ssh-keygen -q -t ed25519 -N '' -f "$work/other_key" || exit 6
$rclone serve sftp "$work" --addr 127.0.0.1:2201 --key "$work/served_key" --user me --pass right 2>"$work/serve.log" &
pids+=($!)
await_port 2201 || exit 6
printf '[127.0.0.1]:2201 %s\n' "$(cut -d' ' -f1,2 "$work/other_key.pub")" >"$work/known_hosts"
account sftp-hostkey sftp host 127.0.0.1 port 2201 user me "pass=$($rclone obscure right)" \
    known_hosts_file "$work/known_hosts"

# Debian's pyftpdlib, which turns a wrong password down.
mkdir -p "$work/ftproot"
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p 2122 -u me -P right -d "$work/ftproot" 2>"$work/ftp.log" &
pids+=($!)
await_port 2122 || exit 7
account ftp-password ftp host 127.0.0.1 port 2122 user me "pass=$secret"

for c in sftp-loopback:sftp ftp-loopback:ftp sftp-remote:sftp ftp-remote:ftp sftp-noroute:sftp ftp-noroute:ftp \
    sftp-timeout:sftp ftp-timeout:ftp sftp-password:sftp sftp-hostkey:sftp ftp-password:ftp; do
    name="${c%%:*}"
    printf '%s\t%s\t' "$name" "${c##*:}"
    RCLONE_CONTIMEOUT=2s RCLONE_TIMEOUT=5s bash "$helper" remote-test "$name"
done
