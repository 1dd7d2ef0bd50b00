/* Preloaded into the program (LD_PRELOAD) by the cases that must see what
 * its system calls met. Installs a handler for SIGUSR1 (no SA_RESTART, so
 * a blocked write or wait it interrupts fails with EINTR) and writes, at
 * exit, to the file FAULT_COUNTS names:
 *   interrupted  writes that failed with EINTR
 *   shortened    writes that came back short
 *   waits        waits for input (reads of standard input) interrupted
 *   writes       writes asked for on standard output
 *   torn         of them, those whose bytes end inside a line
 *   reads        reads of standard input
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static volatile long interrupted, shortened, waits, writes, torn, reads;

static void nothing(int sig) { (void)sig; }

__attribute__((constructor)) static void install(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = nothing;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, 0);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    static ssize_t (*real)(int, const void *, size_t);
    if (!real)
        real = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (fd == 1 && n > 0) {
        writes++;
        if (((const char *)buf)[n - 1] != '\n')
            torn++;
    }
    ssize_t w = real(fd, buf, n);
    if (w < 0 && errno == EINTR)
        interrupted++;
    else if (w >= 0 && (size_t)w < n)
        shortened++;
    return w;
}

ssize_t read(int fd, void *buf, size_t n)
{
    static ssize_t (*real)(int, void *, size_t);
    if (!real)
        real = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    if (fd == 0)
        reads++;
    ssize_t r = real(fd, buf, n);
    if (fd == 0 && r < 0 && errno == EINTR)
        waits++;
    return r;
}

__attribute__((destructor)) static void tell(void)
{
    const char *path = getenv("FAULT_COUNTS");
    FILE *f = path ? fopen(path, "w") : 0;
    if (f) {
        fprintf(f, "interrupted %ld\nshortened %ld\nwaits %ld\nwrites %ld\ntorn %ld\nreads %ld\n",
                interrupted, shortened, waits, writes, torn, reads);
        fclose(f);
    }
}
