/*
 * Starts PHP inside the preview's sandbox, after bubblewrap has made it:
 *
 *   kelp-php-run [--processes N] [--forward PORT SOCKET] -- PROGRAM ARGUMENT...
 *
 * --processes holds the sandbox to N processes of the user. It is set here, in
 * the sandbox's own user namespace, and not before bubblewrap starts: there the
 * limit would count every process the user runs on the desktop.
 *
 * --forward gives the page one port of the computer (a local database): the
 * sandbox has a network of its own, so this program listens on 127.0.0.1:PORT in
 * it and carries each connection through the Unix socket SOCKET, which the
 * editor answers by connecting to the same port outside. Nothing else of the
 * computer's network is reachable.
 *
 * It ends as the program ends, with its status.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

enum { MaximumConnections = 32, BufferSize = 65536 };

struct Direction {
    char data[BufferSize];
    size_t length;
    int closed; /* the reading side ended */
};

struct Connection {
    int fds[2]; /* the page's side, the editor's side; -1 when unused */
    struct Direction towards[2]; /* towards[0]: bytes for fds[0] */
};

static struct Connection connections[MaximumConnections];

static void usage(void)
{
    fprintf(stderr, "usage: kelp-php-run [--processes N] [--forward PORT SOCKET] -- PROGRAM ARGUMENT...\n");
    exit(127);
}

static int listenOnLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int connectToSocket(const char* path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

static void closeConnection(struct Connection* c)
{
    for (int side = 0; side < 2; ++side) {
        if (c->fds[side] >= 0)
            close(c->fds[side]);
        c->fds[side] = -1;
        c->towards[side].length = 0;
        c->towards[side].closed = 0;
    }
}

static void accept1(int listener, const char* socketPath)
{
    int page = accept4(listener, NULL, NULL, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (page < 0)
        return;
    struct Connection* slot = NULL;
    for (int i = 0; i < MaximumConnections && !slot; ++i) {
        if (connections[i].fds[0] < 0)
            slot = &connections[i];
    }
    int editor = slot ? connectToSocket(socketPath) : -1;
    if (editor < 0) {
        close(page);
        return;
    }
    slot->fds[0] = page;
    slot->fds[1] = editor;
}

/* Moves what one side sent towards the other; false once the connection is over. */
static int pump(struct Connection* c, const struct pollfd* polled)
{
    for (int from = 0; from < 2; ++from) {
        int to = 1 - from;
        struct Direction* d = &c->towards[to];
        if ((polled[from].revents & (POLLIN | POLLHUP | POLLERR)) && !d->closed && d->length < BufferSize) {
            ssize_t got = read(c->fds[from], d->data + d->length, BufferSize - d->length);
            if (got > 0)
                d->length += (size_t)got;
            else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                d->closed = 1;
        }
        if (d->length > 0) {
            ssize_t sent = write(c->fds[to], d->data, d->length);
            if (sent > 0) {
                memmove(d->data, d->data + sent, d->length - (size_t)sent);
                d->length -= (size_t)sent;
            } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                return 0;
            }
        }
        if (d->closed && d->length == 0)
            shutdown(c->fds[to], SHUT_WR);
    }
    return !(c->towards[0].closed && c->towards[0].length == 0 && c->towards[1].closed && c->towards[1].length == 0);
}

static int statusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

int main(int argc, char** argv)
{
    long processes = 0;
    int port = 0;
    const char* socketPath = NULL;
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--processes") == 0 && i + 1 < argc) {
            processes = strtol(argv[++i], NULL, 10);
        } else if (strcmp(argv[i], "--forward") == 0 && i + 2 < argc) {
            port = atoi(argv[++i]);
            socketPath = argv[++i];
        } else if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            usage();
        }
    }
    if (i >= argc)
        usage();
    char** program = argv + i;

    if (processes > 0) {
        struct rlimit limit = { (rlim_t)processes, (rlim_t)processes };
        if (setrlimit(RLIMIT_NPROC, &limit) != 0)
            perror("kelp-php-run: the number of processes cannot be limited");
    }

    int listener = -1;
    if (port > 0 && port < 65536 && socketPath) {
        listener = listenOnLoopback(port);
        if (listener < 0)
            fprintf(stderr, "kelp-php-run: cannot listen on port %d: %s\n", port, strerror(errno));
    }
    if (listener < 0) {
        execvp(program[0], program);
        fprintf(stderr, "kelp-php-run: cannot start %s: %s\n", program[0], strerror(errno));
        return 127;
    }

    pid_t child = fork();
    if (child < 0) {
        perror("kelp-php-run: fork");
        return 127;
    }
    if (child == 0) {
        execvp(program[0], program);
        fprintf(stderr, "kelp-php-run: cannot start %s: %s\n", program[0], strerror(errno));
        _exit(127);
    }
    /* The page's output and input are the program's alone. */
    int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        close(nothing);
    }
    signal(SIGPIPE, SIG_IGN);
    for (int c = 0; c < MaximumConnections; ++c)
        connections[c].fds[0] = connections[c].fds[1] = -1;

    for (;;) {
        int status = 0;
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return statusOf(status);
        struct pollfd polled[1 + 2 * MaximumConnections];
        polled[0].fd = listener;
        polled[0].events = POLLIN;
        polled[0].revents = 0;
        for (int c = 0; c < MaximumConnections; ++c) {
            for (int side = 0; side < 2; ++side) {
                struct pollfd* p = &polled[1 + 2 * c + side];
                p->fd = connections[c].fds[side];
                p->events = 0;
                p->revents = 0;
                if (p->fd < 0)
                    continue;
                if (!connections[c].towards[1 - side].closed && connections[c].towards[1 - side].length < BufferSize)
                    p->events |= POLLIN;
                if (connections[c].towards[side].length > 0)
                    p->events |= POLLOUT;
            }
        }
        /* The program's end is noticed within this wait. */
        if (poll(polled, 1 + 2 * MaximumConnections, 100) < 0 && errno != EINTR)
            return 127;
        if (polled[0].revents & POLLIN)
            accept1(listener, socketPath);
        for (int c = 0; c < MaximumConnections; ++c) {
            if (connections[c].fds[0] >= 0 && !pump(&connections[c], &polled[1 + 2 * c]))
                closeConnection(&connections[c]);
        }
    }
}
