# Deterministic test input for bench/run: the same bytes from any awk.
#   awk -v kind=short -f corpus.awk   1,000,000 lines of about 60 bytes,
#                                     a quarter of them ping replies, one
#                                     in twenty of the rest with quotes
#   awk -v kind=long -f corpus.awk    100,000 lines of about 1,000 bytes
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

BEGIN {
    seed = 20240305
    nwords = split("the quick brown fox jumps over lazy dog alpha beta gamma delta " \
                   "build step passed failed warning error info debug request reply " \
                   "server client packet timeout retry queue worker job done start " \
                   "stop file read write open close sync flush cache hit miss", words, " ")
    if (kind == "long") {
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
