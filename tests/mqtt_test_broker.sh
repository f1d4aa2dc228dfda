#!/usr/bin/env bash
# What a test's Mosquitto broker needs, made in one place for the C++ and the Python tests.
#
#   mqtt_test_broker.sh setup FOLDER            (the password on standard input)
#       a certificate authority (ca.crt), a server certificate it signed for 127.0.0.1 and
#       localhost, a self-signed stranger (rogue.crt), the hashed password file (passwd, for
#       the users sign, muted and hall) and
#       the sign's password files (password, wrong-password), readable by the owner only, and
#       the access list (acl)
#   mqtt_test_broker.sh config FOLDER PORT TLS_PORT [SELF_SIGNED_PORT OTHER_HOST_PORT]
#       mosquitto.conf: a plain and a TLS listener on 127.0.0.1, logins only; and TLS
#       listeners that show a self-signed certificate and one made out to another host
set -euo pipefail
command=$1
folder=$2
cd "$folder"
umask 077

case "$command" in
setup)
    IFS= read -r password
    key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    {
        openssl req -x509 "${key[@]}" -keyout ca.key -out ca.crt -days 2 \
            -subj "/CN=Glimm test authority"
        openssl req -x509 "${key[@]}" -keyout rogue.key -out rogue.crt -days 2 \
            -subj "/CN=Somebody else"
        openssl req "${key[@]}" -keyout server.key -out server.csr -subj /CN=localhost
        printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >server.ext
        openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
            -out server.crt -days 2 -extfile server.ext
        openssl req "${key[@]}" -keyout elsewhere.key -out elsewhere.csr \
            -subj /CN=elsewhere.test
        printf 'subjectAltName=DNS:elsewhere.test\n' >elsewhere.ext
        openssl x509 -req -in elsewhere.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
            -out elsewhere.crt -days 2 -extfile elsewhere.ext
    } >tools.log 2>&1
    # Hashed by mosquitto_passwd, and never on a command line.
    printf 'sign:%s\nmuted:%s\nhall:%s\n' "$password" "$password" "$password" >passwd
    mosquitto_passwd -U passwd
    # "muted" may read everything and say only its availability: a broker whose access list
    # keeps a sign from its state topics.
    # "hall" is the user of the README's examples.
    printf 'user sign\ntopic readwrite #\nuser hall\ntopic readwrite #\n' >acl
    printf 'user muted\ntopic read #\n' >>acl
    printf 'topic write signs/+/+/availability\n' >>acl
    printf '%s\n' "$password" >password
    printf 'not the password\n' >wrong-password
    ;;
config)
    {
        printf 'per_listener_settings false\nallow_anonymous false\npersistence false\n'
        printf 'log_dest stderr\nlog_type all\n'
        printf 'password_file %s/passwd\n' "$PWD"
        printf 'acl_file %s/acl\n' "$PWD"
        printf 'listener %s 127.0.0.1\nlistener %s 127.0.0.1\n' "$3" "$4"
        printf 'cafile %s/ca.crt\ncertfile %s/server.crt\nkeyfile %s/server.key\n' "$PWD" "$PWD" "$PWD"
        if [ $# -ge 6 ]; then
            printf 'listener %s 127.0.0.1\ncertfile %s/rogue.crt\nkeyfile %s/rogue.key\n' \
                "$5" "$PWD" "$PWD"
            printf 'listener %s 127.0.0.1\ncafile %s/ca.crt\n' "$6" "$PWD"
            printf 'certfile %s/elsewhere.crt\nkeyfile %s/elsewhere.key\n' "$PWD" "$PWD"
        fi
        # Started as root, Mosquitto would become its own user, who cannot read this folder.
        if [ "$(id -u)" -eq 0 ]; then
            printf 'user root\n'
        fi
    } >mosquitto.conf
    ;;
*)
    echo "usage: $0 setup FOLDER | config FOLDER PORT TLS_PORT" >&2
    exit 2
    ;;
esac
