#!/usr/bin/env bash
# Starts or stops the test suite's private sshd on loopback, for the SSH tunnel tests.
#   sshd-server.sh start DIR   (DIR absolute) make host and user keys in DIR, write DIR/sshd_config,
#                              start /usr/sbin/sshd on 127.0.0.1 at a free port, write the
#                              facts the tests need to DIR/sshd.conf
#   sshd-server.sh stop DIR    stop that sshd (and lock the password account again)
#
# Facts in DIR/sshd.conf (key=value lines):
#   host, port                   where sshd listens (127.0.0.1 only)
#   user                         the login for key authentication (the current user)
#   key                          a private key without pass phrase (OpenSSH format, ed25519)
#   key_pass, passphrase         a private key protected by that pass phrase (OpenSSH format);
#                                the pass phrase is in DIR/passphrase as well
#   key_pem, key_pem_pass        the same pair in PEM format (ecdsa), the latter with passphrase
#   password_user, password      a login with password authentication; empty when not running
#                                as root (sshd can check passwords only then)
#   host_key                     "type base64" of the server's host key
#   host_key_fingerprint         SHA256 fingerprint of that key
#   other_host_key               "type base64" of a key the server does NOT have
#
# Password login: when run as root, a dedicated system account "dvtunnel" (no home, no shell,
# in no group but its own) is created when missing and given a fresh random password; "stop"
# locks that password again. Nothing else on the system is touched.
set -euo pipefail
# shellcheck source=scripts/lib/stop_process.sh
source "$(dirname "$0")/lib/stop_process.sh"

cmd=${1:?usage: sshd-server.sh start|stop DIR}
dir=${2:?usage: sshd-server.sh start|stop DIR}
case "$dir" in
/*) ;;
*)
  echo "sshd-server.sh: DIR must be an absolute path" >&2
  exit 2
  ;;
esac

sshd=/usr/sbin/sshd
password_user=dvtunnel
# Shared by the fixtures of all build folders that run at once (root only).
account_state=/run/dv-sshd-password-account
account_marker() { printf '%s' "$dir" | md5sum | cut -c1-32; }

# True when something accepts connections on the port and speaks SSH.
answers() {
  local banner
  banner=$(timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1 && head -c 8 <&3" 2>/dev/null) || return 1
  [ "$banner" = "SSH-2.0-" ]
}

stop_server() {
  stop_pid_file "$dir/sshd.pid"
  if [ -f "$dir/password_user" ] && [ "$(id -u)" -eq 0 ]; then
    (
      flock 9
      rm -f "$account_state/users/$(account_marker)"
      # Locked again only when no other running fixture still uses the account.
      if [ -z "$(ls -A "$account_state/users" 2>/dev/null)" ]; then
        usermod -L "$(cat "$dir/password_user")" >/dev/null 2>&1 || true
        rm -f "$account_state/password"
      fi
    ) 9>"$account_state.lock"
    rm -f "$dir/password_user"
  fi
  rm -f "$dir/sshd.conf"
}

case "$cmd" in
stop)
  stop_server
  exit 0
  ;;
start) ;;
*)
  echo "usage: sshd-server.sh start|stop DIR" >&2
  exit 2
  ;;
esac

if [ ! -x "$sshd" ] || ! command -v ssh-keygen >/dev/null 2>&1; then
  echo "sshd-server.sh: $sshd or ssh-keygen not found (install openssh-server openssh-client)" >&2
  exit 1
fi

stop_server
rm -rf "$dir"
mkdir -p "$dir"
chmod 700 "$dir"
umask 077
me=$(id -un)

# sshd insists on its privilege separation folder.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p /run/sshd
  chmod 755 /run/sshd
fi

random_text() {
  od -An -N12 -tx1 /dev/urandom | tr -d ' \n'
}

ssh-keygen -q -t ed25519 -N '' -C dv-host -f "$dir/ssh_host_ed25519_key"
ssh-keygen -q -t ed25519 -N '' -C dv-other-host -f "$dir/other_host_key"
passphrase="pp$(random_text)"
printf '%s\n' "$passphrase" >"$dir/passphrase"
ssh-keygen -q -t ed25519 -N '' -C dv-user -f "$dir/user_ed25519"
ssh-keygen -q -t ed25519 -N "$passphrase" -C dv-user-pass -f "$dir/user_ed25519_pass"
ssh-keygen -q -t ecdsa -b 256 -m PEM -N '' -C dv-user-pem -f "$dir/user_ecdsa_pem"
ssh-keygen -q -t ecdsa -b 256 -m PEM -N "$passphrase" -C dv-user-pem-pass \
  -f "$dir/user_ecdsa_pem_pass"
cat "$dir"/user_*.pub >"$dir/authorized_keys"

allowed_users=$me
password=
if [ "$(id -u)" -eq 0 ]; then
  if ! id "$password_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      --user-group "$password_user"
  fi
  # Fixtures of several build folders may run at once: they share the account and its
  # password, and the last one to stop locks it.
  mkdir -p "$account_state/users"
  chmod 700 "$account_state"
  password=$(
    (
      flock 9
      if [ -s "$account_state/password" ] && [ -n "$(ls -A "$account_state/users")" ]; then
        cat "$account_state/password"
      else
        pw="pw$(random_text)"
        (umask 077 && printf '%s\n' "$pw" >"$account_state/password")
        printf '%s:%s\n' "$password_user" "$pw" | chpasswd
        usermod -U "$password_user" >/dev/null 2>&1 || true
        printf '%s\n' "$pw"
      fi
      : >"$account_state/users/$(account_marker)"
    ) 9>"$account_state.lock"
  )
  printf '%s\n' "$password_user" >"$dir/password_user"
  allowed_users="$me $password_user"
else
  password_user=
fi

host_fingerprint=$(ssh-keygen -l -E sha256 -f "$dir/ssh_host_ed25519_key.pub" | awk '{print $2}')
host_key=$(awk '{print $1 " " $2}' "$dir/ssh_host_ed25519_key.pub")
other_host_key=$(awk '{print $1 " " $2}' "$dir/other_host_key.pub")

write_config() {
  cat >"$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $1
HostKey $dir/ssh_host_ed25519_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
AllowUsers $allowed_users
StrictModes no
UseDNS no
UsePAM no
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
PermitEmptyPasswords no
AllowTcpForwarding yes
PermitOpen any
AllowAgentForwarding no
X11Forwarding no
PermitTTY no
MaxStartups 100
MaxSessions 100
LogLevel VERBOSE
CONF
}

started=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  port=$((20000 + RANDOM % 30000))
  answers "$port" && continue  # taken
  write_config "$port"
  rm -f "$dir/sshd.log"
  if "$sshd" -f "$dir/sshd_config" -E "$dir/sshd.log"; then
    for _ in $(seq 1 100); do
      if answers "$port"; then
        started=1
        break
      fi
      sleep 0.1
    done
    [ -n "$started" ] && break
    [ -f "$dir/sshd.pid" ] && kill "$(cat "$dir/sshd.pid")" 2>/dev/null || true
    rm -f "$dir/sshd.pid"
  fi
  if ! grep -qi 'address already in use\|cannot bind' "$dir/sshd.log" 2>/dev/null; then
    echo "sshd-server.sh: sshd did not start:" >&2
    cat "$dir/sshd.log" >&2 || true
    exit 1
  fi
done
if [ -z "$started" ]; then
  echo "sshd-server.sh: no free port found" >&2
  exit 1
fi

cat >"$dir/sshd.conf" <<CONF
host=127.0.0.1
port=$port
user=$me
key=$dir/user_ed25519
key_pass=$dir/user_ed25519_pass
passphrase=$passphrase
key_pem=$dir/user_ecdsa_pem
key_pem_pass=$dir/user_ecdsa_pem_pass
password_user=$password_user
password=$password
host_key=$host_key
host_key_fingerprint=$host_fingerprint
other_host_key=$other_host_key
CONF
echo "sshd up on 127.0.0.1:$port (files in $dir)"
