# Deterministic test input for bench/run: the same bytes from any awk.
#   awk -v kind=short -f corpus.awk   1,000,000 lines of about 60 bytes,
#                                     a quarter of them ping replies, one
#                                     in twenty of the rest with quotes
#   awk -v kind=long -f corpus.awk    100,000 lines of about 1,000 bytes
#   awk -v kind=ping -f corpus.awk    about 1,000,000 lines of Linux ping
#                                     (iputils) transcripts: header, replies,
#                                     one in forty "no answer yet", summary
#   awk -v kind=terminal -f corpus.awk  1,000,000 lines of about 60 bytes as
#                                     a terminal gets them: one in thirty
#                                     coloured, one in fifty a progress bar
#                                     of ten states rewritten after CRs
# A Park-Miller generator of our own, since rand() differs between awks.

function next_random(n) {
    seed = (seed * 16807) % 2147483647
    return seed % n
}

function word() {
    return words[next_random(nwords) + 1]
}

# Words up to about width bytes, numbers mixed in.
function text(width,    s) {
    s = word()
    while (length(s) < width - 8) {
        if (next_random(5) == 0)
            s = s " " next_random(100000)
        else
            s = s " " word()
    }
    return s
}

function ping_reply() {
    if (next_random(20) == 0)
        return "Request timed out."
    return "Reply from 10." next_random(256) "." next_random(256) "." next_random(256) \
           ": bytes=32 time=" (1 + next_random(300)) "ms TTL=" (40 + next_random(88))
}

# A round trip of us microseconds as iputils writes it: three significant
# digits or more, the unit after a space.
function rtt(us) {
    if (us >= 100000)
        return int(us / 1000) " ms"
    if (us >= 10000)
        return int(us / 1000) "." int(us / 100) % 10 " ms"
    if (us >= 1000)
        return int(us / 1000) "." sprintf("%02d", int(us / 10) % 100) " ms"
    return "0." sprintf("%03d", us) " ms"
}

# Microseconds of one reply from a host of the given reach: this machine,
# the local network, or far away.
function reply_us(reach) {
    if (reach == 0)
        return 20 + next_random(70)
    if (reach == 1)
        return 150 + next_random(900)
    return 4000 + next_random(240000)
}

# One run of ping: its header, count requests, its summary. Returns the
# number of lines written.
function ping_run(count,    reach, addr, host, from, ttl, i, us, lost, got, sum, lo, hi, lines) {
    reach = next_random(3)
    addr = reach == 0 ? "127.0.0.1" : "10." next_random(256) "." next_random(256) "." next_random(256)
    host = reach == 2 ? hosts[next_random(nhosts) + 1] ".example" : addr
    from = host == addr ? addr : host " (" addr ")"
    ttl = reach == 2 ? 40 + next_random(20) : 64
    print "PING " host " (" addr ") 56(84) bytes of data."
    lines = 1
    got = sum = hi = 0
    lo = -1
    for (i = 1; i <= count; i++) {
        if (next_random(40) == 0) {
            print "no answer yet for icmp_seq=" i
            lines++
            continue
        }
        us = reply_us(reach)
        print "64 bytes from " from ": icmp_seq=" i " ttl=" ttl " time=" rtt(us)
        lines++
        got++
        sum += us
        if (lo < 0 || us < lo)
            lo = us
        if (us > hi)
            hi = us
    }
    lost = int((count - got) * 100 / count)
    print ""
    print "--- " host " ping statistics ---"
    print count " packets transmitted, " got " received, " lost "% packet loss, time " (count - 1) * 1000 + next_random(100) "ms"
    if (got > 0)
        printf "rtt min/avg/max/mdev = %d.%03d/%d.%03d/%d.%03d/%d.%03d ms\n",
               lo / 1000, lo % 1000, sum / got / 1000, int(sum / got) % 1000,
               hi / 1000, hi % 1000, (hi - lo) / 4000, int((hi - lo) / 4) % 1000
    return lines + 3 + (got > 0)
}

BEGIN {
    seed = 20240305
    nwords = split("the quick brown fox jumps over lazy dog alpha beta gamma delta " \
                   "build step passed failed warning error info debug request reply " \
                   "server client packet timeout retry queue worker job done start " \
                   "stop file read write open close sync flush cache hit miss", words, " ")
    nhosts = split("gw db build cache mirror mail www ns1 ns2 backup", hosts, " ")
    if (kind == "ping") {
        for (n = 0; n < 1000000;)
            n += ping_run(200 + next_random(2000))
    } else if (kind == "terminal") {
        for (i = 0; i < 1000000; i++) {
            if (next_random(30) == 0) {
                print "\033[1m\033[31m" word() "\033[0m: " text(30 + next_random(30)) " \033[32m" word() "\033[0m"
            } else if (next_random(50) == 0) {
                bar = ""
                for (k = 1; k <= 10; k++)
                    bar = bar sprintf("\r\033[2K%s %3d%%", word(), k * 10)
                print bar
            } else {
                print text(48 + next_random(40))
            }
        }
    } else if (kind == "long") {
        for (i = 0; i < 100000; i++)
            print text(940 + next_random(120))
    } else {
        for (i = 0; i < 1000000; i++) {
            if (next_random(4) == 0)
                print ping_reply()
            else if (i % 20 == 0)
                print "said \"" text(40 + next_random(40)) "\""
            else
                print text(48 + next_random(40))
        }
    }
}
