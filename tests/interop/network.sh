# Two network namespaces with no way out, joined by two veth pairs, and the processes that run in them.
#
#   ours (Kestrova)          theirs (the tools)
#   red   198.51.100.1   --  red   198.51.100.2
#   blue  198.51.100.129 --  blue  198.51.100.130

ours=kestrova-ours-$$
theirs=kestrova-theirs-$$
our_red=198.51.100.1
their_red=198.51.100.2
our_blue=198.51.100.129
their_blue=198.51.100.130

# Seconds. A bound for what must happen: nothing waits that long unless it fails.
patience=90

# wait_for COMMAND...: until it succeeds.
wait_for() {
    local deadline=$((SECONDS + patience))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "waited in vain for: $*"; return 1; }
        sleep 0.1
    done
}

link_is_up() { [[ $(ip -n "$1" -brief link show "$2") == *' UP '* ]]; }

# add_link NAME OUR_ADDRESS THEIR_ADDRESS
add_link() {
    ip -n "$ours" link add "$1" type veth peer name "$1" netns "$theirs"
    ip -n "$ours" address add "$2/25" dev "$1"
    ip -n "$theirs" address add "$3/25" dev "$1"
    ip -n "$ours" link set "$1" up
    ip -n "$theirs" link set "$1" up
    wait_for link_is_up "$ours" "$1"
    wait_for link_is_up "$theirs" "$1"
}

make_network() {
    local namespace
    for namespace in "$ours" "$theirs"; do
        ip netns add "$namespace"
        ip -n "$namespace" link set lo up
    done
    add_link red "$our_red" "$their_red"
    add_link blue "$our_blue" "$their_blue"
    ip -n "$theirs" route add 224.0.0.0/4 dev red
}

# Ends whatever still runs in the two namespaces, which is only what was started there from here.
end_processes() {
    { ip netns pids "$ours" || true; ip netns pids "$theirs" || true; } 2>/dev/null |
        xargs -r kill -KILL 2>/dev/null || true
}

remove_network() {
    end_processes
    ip netns delete "$ours" 2>/dev/null || true
    ip netns delete "$theirs" 2>/dev/null || true
}

in_ours() { NIBX_INTERFACES=red,blue ip netns exec "$ours" timeout -k 5 "$patience" "$@"; }
in_theirs() { ip netns exec "$theirs" timeout -k 5 "$patience" "$@"; }

# they_listen ADDRESS PORT: a socket is bound to the port and, for a group, has joined it.
they_listen() {
    [ -n "$(ss -N "$theirs" -Hlun "sport = :$2")" ] &&
        [[ $1 == "$their_red" || $(ip -n "$theirs" maddress show dev red) == *"$1"* ]]
}
