/*
 * Starts a previewed PHP page in its sandbox. It runs twice, once on each side
 * of bubblewrap:
 *
 *   kelp-php-run --outside [--as UID GID] [--stage-ro SOURCE TARGET]...
 *                [--stage-rw SOURCE TARGET]... -- BWRAP ARGUMENT...
 *   kelp-php-run [--processes N] [--forward PORT SOCKET] -- PROGRAM ARGUMENT...
 *   kelp-php-run --held [--landlock] [--system PATH]... [--read PATH]...
 *                [--write PATH]... [--database-port PORT] -- PROGRAM ARGUMENT...
 *
 * Outside, it starts bubblewrap with a system-call filter that refuses what a
 * page never needs and a sandbox could be left through (file handles, mounts,
 * new namespaces, tracing, keys, kernel modules, BPF and the like). With --as
 * (the editor runs as root) it first shows each SOURCE at TARGET (a name under
 * /tmp) in a mount namespace of its own, then becomes UID and GID for good: a
 * page holds no capability and is held to its process limit, which the kernel
 * never applies to root. The files a source's owner owns appear there as
 * UID's own, read-only, so that a site only root may read is still read.
 *
 * Inside, --processes holds the sandbox to N processes of the user. It is set
 * there, in the sandbox's own user namespace, and not before bubblewrap starts:
 * there the limit would count every process the user runs on the desktop.
 *
 * --forward gives the page one port of the computer (a local database): the
 * sandbox has a network of its own, so this program listens on 127.0.0.1:PORT in
 * it and carries each connection through the Unix socket SOCKET, which the
 * editor answers by connecting to the same port outside. Nothing else of the
 * computer's network is reachable.
 *
 * Where bubblewrap cannot run, --held holds the program by the kernel instead:
 * the same system-call filter, which also refuses every socket (but one to
 * connect to the database port, when one is named), and with --landlock a
 * Landlock domain in which it reads and runs the system's folders (--system),
 * reads the site's (--read), writes only the page's temporary folder (--write),
 * connects over TCP to the database port alone, and reaches no abstract socket;
 * the filter lets it signal no process but itself. Then it becomes the program.
 *
 * It ends as the program ends, with its status.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/mount.h>
#include <stdint.h>
#include <sys/prctl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

enum { MaximumConnections = 32, BufferSize = 65536, MaximumStages = 64 };

static void usage(void)
{
    fprintf(stderr,
        "usage: kelp-php-run --outside [--as UID GID] [--stage-ro SOURCE TARGET]... [--stage-rw SOURCE TARGET]... "
        "-- BWRAP ARGUMENT...\n"
        "       kelp-php-run [--processes N] [--forward PORT SOCKET] -- PROGRAM ARGUMENT...\n"
        "       kelp-php-run --held [--landlock] [--system PATH]... [--read PATH]... [--write PATH]... "
        "[--database-port PORT] -- PROGRAM ARGUMENT...\n");
    exit(127);
}

/* -- Outside: the staging, the change of user and the filter */

struct Stage {
    const char* source;
    const char* target;
    int readOnly;
    int fd; /* the source, opened before anything covers it */
};

static void fail(const char* what)
{
    fprintf(stderr, "kelp-php-run: %s: %s\n", what, strerror(errno));
    exit(127);
}

static int writeText(const char* path, const char* text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t written = write(fd, text, strlen(text));
    close(fd);
    return written == (ssize_t)strlen(text) ? 0 : -1;
}

/* A user namespace that maps the owner's ids to the page's, for an idmapped
   mount; -1 when none can be made. */
static int mappingNamespace(uid_t owner, gid_t group, uid_t uid, gid_t gid)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    pid_t child = (pid_t)syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, NULL, NULL, NULL, NULL);
    if (child == 0) {
        char byte;
        close(ready[1]);
        /* Lives until the parent holds its namespace. */
        while (read(ready[0], &byte, 1) < 0 && errno == EINTR) { }
        _exit(0);
    }
    close(ready[0]);
    if (child < 0) {
        close(ready[1]);
        return -1;
    }
    char path[64];
    char map[64];
    int ns = -1;
    snprintf(map, sizeof map, "%u %u 1\n", (unsigned)owner, (unsigned)uid);
    snprintf(path, sizeof path, "/proc/%d/uid_map", (int)child);
    if (writeText(path, map) == 0) {
        snprintf(map, sizeof map, "%u %u 1\n", (unsigned)group, (unsigned)gid);
        snprintf(path, sizeof path, "/proc/%d/gid_map", (int)child);
        if (writeText(path, map) == 0) {
            snprintf(path, sizeof path, "/proc/%d/ns/user", (int)child);
            ns = open(path, O_RDONLY | O_CLOEXEC);
        }
    }
    close(ready[1]);
    while (waitpid(child, NULL, 0) < 0 && errno == EINTR) { }
    return ns;
}

static int setMountAttributes(int tree, unsigned long long set, int ns)
{
    struct mount_attr attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.attr_set = set;
    if (ns >= 0)
        attributes.userns_fd = (unsigned long long)ns;
    return (int)syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH | AT_RECURSIVE, &attributes, sizeof attributes);
}

/* Shows the source at its target, its owner's files as the page's own where the
   file system allows that, else as they are. */
static void stageOne(const struct Stage* stage, uid_t uid, gid_t gid)
{
    struct stat info;
    if (fstat(stage->fd, &info) != 0)
        fail(stage->source);
    if (S_ISDIR(info.st_mode)) {
        if (mkdir(stage->target, 0755) != 0)
            fail(stage->target);
    } else {
        int made = open(stage->target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (made < 0)
            fail(stage->target);
        close(made);
    }
    const unsigned long long readOnly = stage->readOnly ? MOUNT_ATTR_RDONLY : 0;
    int tree = (int)syscall(SYS_open_tree, stage->fd, "", AT_EMPTY_PATH | AT_RECURSIVE | OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
    if (tree >= 0) {
        int ns = mappingNamespace(info.st_uid, info.st_gid, uid, gid);
        int mapped = ns >= 0 && setMountAttributes(tree, readOnly | MOUNT_ATTR_IDMAP, ns) == 0;
        if (ns >= 0)
            close(ns);
        if (!mapped && readOnly && setMountAttributes(tree, readOnly, -1) != 0)
            fail(stage->source);
        if (syscall(SYS_move_mount, tree, "", AT_FDCWD, stage->target, MOVE_MOUNT_F_EMPTY_PATH) != 0)
            fail(stage->target);
        close(tree);
        return;
    }
    if (errno != ENOSYS)
        fail(stage->source);
    /* A kernel without the new mount calls. */
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", stage->fd);
    if (mount(path, stage->target, NULL, MS_BIND | MS_REC, NULL) != 0)
        fail(stage->source);
    if (readOnly && mount(NULL, stage->target, NULL, MS_REMOUNT | MS_BIND | MS_RDONLY, NULL) != 0)
        fail(stage->target);
}

static void stageAndBecome(struct Stage* stages, int count, uid_t uid, gid_t gid)
{
    if (unshare(CLONE_NEWNS) != 0)
        fail("a mount namespace of its own");
    if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0)
        fail("private mounts");
    for (int i = 0; i < count; ++i) {
        stages[i].fd = open(stages[i].source, O_PATH | O_CLOEXEC);
        if (stages[i].fd < 0)
            fail(stages[i].source);
    }
    /* The targets lie in a folder only this namespace has. */
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=1m") != 0)
        fail("/tmp");
    for (int i = 0; i < count; ++i) {
        stageOne(&stages[i], uid, gid);
        close(stages[i].fd);
    }
    if (chdir("/") != 0)
        fail("/");
    if (setgroups(0, NULL) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
        fail("the page's user");
    uid_t r, e, s;
    gid_t gr, ge, gs;
    if (getresuid(&r, &e, &s) != 0 || r != uid || e != uid || s != uid || getresgid(&gr, &ge, &gs) != 0 || gr != gid
        || ge != gid || gs != gid)
        fail("the page's user");
}

static void refuse(scmp_filter_ctx filter, const char* name, int error, unsigned int count, struct scmp_arg_cmp* compare)
{
    int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR)
        return;
    if (seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(error), call, count, compare) != 0) {
        errno = EINVAL;
        fail("the system-call filter");
    }
}

/* The filter every page runs under. Held without bubblewrap (held), it also
   refuses every socket, but a TCP one of IPv4 when the database port may be
   reached (database), which Landlock then holds to that port. */
static scmp_filter_ctx makeFilter(int held, int database)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) {
        errno = ENOMEM;
        fail("the system-call filter");
    }
    static const char* const refused[] = {
        /* Files by handle, around every folder the sandbox hides. */
        "open_by_handle_at", "name_to_handle_at",
        /* Mounts and roots. */
        "mount", "umount", "umount2", "pivot_root", "chroot", "move_mount", "open_tree", "fsopen", "fsconfig",
        "fsmount", "fspick", "mount_setattr",
        /* Namespaces. */
        "setns", "unshare",
        /* Other processes, the kernel's keys, programs and modules. */
        "ptrace", "process_vm_readv", "process_vm_writev", "keyctl", "add_key", "request_key", "bpf",
        "perf_event_open", "userfaultfd", "kexec_load", "kexec_file_load", "init_module", "finit_module",
        "delete_module", "io_uring_setup", "io_uring_enter", "io_uring_register",
        /* The machine's own settings. */
        "acct", "swapon", "swapoff", "reboot", "settimeofday", "clock_settime", "clock_adjtime", "adjtimex",
        "quotactl", "quotactl_fd", "syslog", "vhangup", "iopl", "ioperm", "lookup_dcookie", "fanotify_init",
        "nfsservctl", "uselib",
        /* Memory no temporary folder bounds: System V shared memory outlives the
           page in the machine's memory, and a memory file escapes the folder's
           bound (POSIX shared memory lies in /dev/shm, which is read-only). */
        "shmget", "shmat", "memfd_create", "memfd_secret",
    };
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i)
        refuse(filter, refused[i], EPERM, 0, NULL);
    /* New processes, but in no new namespace. clone3 passes its flags in memory,
       where no filter sees them: refused as unknown, the C library uses clone. */
    static const unsigned long namespaces[] = { CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWIPC,
        CLONE_NEWUTS, CLONE_NEWCGROUP };
    for (size_t i = 0; i < sizeof namespaces / sizeof namespaces[0]; ++i) {
        struct scmp_arg_cmp flag = SCMP_A0(SCMP_CMP_MASKED_EQ, namespaces[i], namespaces[i]);
        refuse(filter, "clone", EPERM, 1, &flag);
    }
    refuse(filter, "clone3", ENOSYS, 0, NULL);
    if (held) {
        /* No socket: a name looked up, a port of this computer or another, the
           display's or a bus's socket each take one. */
        if (database) {
            struct scmp_arg_cmp otherFamily = SCMP_A0(SCMP_CMP_NE, AF_INET);
            refuse(filter, "socket", EACCES, 1, &otherFamily);
            static const int otherTypes[] = { SOCK_DGRAM, SOCK_RAW, SOCK_RDM, SOCK_SEQPACKET, SOCK_DCCP, SOCK_PACKET };
            for (size_t i = 0; i < sizeof otherTypes / sizeof otherTypes[0]; ++i) {
                struct scmp_arg_cmp type = SCMP_A1(SCMP_CMP_MASKED_EQ, 0xf, (scmp_datum_t)otherTypes[i]);
                refuse(filter, "socket", EACCES, 1, &type);
            }
            /* A connection that TCP Fast Open makes is no connect() Landlock sees. */
            struct scmp_arg_cmp fastOpen3 = SCMP_A3(SCMP_CMP_MASKED_EQ, MSG_FASTOPEN, MSG_FASTOPEN);
            struct scmp_arg_cmp fastOpen2 = SCMP_A2(SCMP_CMP_MASKED_EQ, MSG_FASTOPEN, MSG_FASTOPEN);
            refuse(filter, "sendto", EACCES, 1, &fastOpen3);
            refuse(filter, "sendmmsg", EACCES, 1, &fastOpen3);
            refuse(filter, "sendmsg", EACCES, 1, &fastOpen2);
        } else {
            refuse(filter, "socket", EACCES, 0, NULL);
        }
        refuse(filter, "socketpair", EACCES, 0, NULL);
        refuse(filter, "listen", EACCES, 0, NULL);
        refuse(filter, "bind", EACCES, 0, NULL);
        /* No signal but to itself (the program keeps this process's id): not to
           the editor nor any other program of the user's. */
        struct scmp_arg_cmp other = SCMP_A0(SCMP_CMP_NE, (scmp_datum_t)getpid());
        refuse(filter, "kill", EPERM, 1, &other);
        refuse(filter, "tkill", EPERM, 1, &other);
        refuse(filter, "tgkill", EPERM, 1, &other);
        refuse(filter, "rt_sigqueueinfo", EPERM, 1, &other);
        refuse(filter, "rt_tgsigqueueinfo", EPERM, 1, &other);
        refuse(filter, "pidfd_send_signal", EPERM, 0, NULL);
        refuse(filter, "pidfd_open", EPERM, 0, NULL);
    }
    return filter;
}

/* The filter as the program bubblewrap loads; its descriptor. */
static int filterProgram(void)
{
    scmp_filter_ctx filter = makeFilter(0, 0);
    int fd = memfd_create("kelp-php-filter", 0);
    if (fd < 0)
        fail("the system-call filter");
    if (seccomp_export_bpf(filter, fd) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        errno = EIO;
        fail("the system-call filter");
    }
    seccomp_release(filter);
    return fd;
}

static int outside(int argc, char** argv)
{
    static struct Stage stages[MaximumStages];
    int staged = 0;
    long uid = -1;
    long gid = -1;
    int i = 2;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--as") == 0 && i + 2 < argc) {
            uid = strtol(argv[++i], NULL, 10);
            gid = strtol(argv[++i], NULL, 10);
        } else if ((strcmp(argv[i], "--stage-ro") == 0 || strcmp(argv[i], "--stage-rw") == 0) && i + 2 < argc) {
            if (staged == MaximumStages)
                usage();
            stages[staged].readOnly = strcmp(argv[i], "--stage-ro") == 0;
            stages[staged].source = argv[++i];
            stages[staged].target = argv[++i];
            /* A name directly in the staging folder. */
            if (strncmp(stages[staged].target, "/tmp/", 5) != 0 || !stages[staged].target[5]
                || strchr(stages[staged].target + 5, '/'))
                usage();
            ++staged;
        } else if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            usage();
        }
    }
    if (i >= argc)
        usage();
    /* Opened before anything covers it: bubblewrap may lie where the staging
       folder goes. */
    int program = open(argv[i], O_PATH | O_CLOEXEC);
    if (program < 0) {
        fprintf(stderr, "kelp-php-run: cannot start %s: %s\n", argv[i], strerror(errno));
        return 127;
    }
    if (uid >= 0) {
        /* Never root again, nor any other id the kernel treats as root. */
        if (uid == 0 || gid <= 0)
            usage();
        stageAndBecome(stages, staged, (uid_t)uid, (gid_t)gid);
    } else if (staged) {
        usage();
    }
    int filter = filterProgram();
    char descriptor[16];
    snprintf(descriptor, sizeof descriptor, "%d", filter);
    /* bubblewrap, "--seccomp FD", then its own arguments. */
    int count = argc - i;
    char** command = calloc((size_t)count + 3, sizeof *command);
    if (!command)
        fail("memory");
    command[0] = argv[i];
    command[1] = "--seccomp";
    command[2] = descriptor;
    for (int k = 1; k < count; ++k)
        command[k + 2] = argv[i + k];
    syscall(SYS_execveat, program, "", command, environ, AT_EMPTY_PATH);
    if (errno == ENOENT) {
        /* A script: its interpreter reads it through the descriptor, which must
           stay open for it. */
        int kept = fcntl(program, F_DUPFD, 3);
        if (kept >= 0)
            syscall(SYS_execveat, kept, "", command, environ, AT_EMPTY_PATH);
    }
    fprintf(stderr, "kelp-php-run: cannot start %s: %s\n", command[0], strerror(errno));
    return 127;
}

/* -- Inside the sandbox: the process limit and the database port */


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

static int insideTheSandbox(int argc, char** argv)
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

/* -- Held without bubblewrap: the filter and Landlock */

/* Landlock's interface, as the running kernel may know it beyond the headers
   this is built with. */
enum {
    LandlockCreateRulesetVersion = 1,
    LandlockRulePathBeneath = 1,
    LandlockRuleNetPort = 2,
};
#define FS_EXECUTE (1ULL << 0)
#define FS_WRITE_FILE (1ULL << 1)
#define FS_READ_FILE (1ULL << 2)
#define FS_READ_DIR (1ULL << 3)
#define FS_REFER (1ULL << 13)
#define FS_TRUNCATE (1ULL << 14)
#define FS_IOCTL_DEV (1ULL << 15)
#define NET_BIND_TCP (1ULL << 0)
#define NET_CONNECT_TCP (1ULL << 1)
#define SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define SCOPE_SIGNAL (1ULL << 1)

struct LandlockRuleset {
    uint64_t handledFs;
    uint64_t handledNet;
    uint64_t scoped;
};
struct LandlockPathBeneath {
    uint64_t allowed;
    int32_t parentFd;
} __attribute__((packed));
struct LandlockNetPort {
    uint64_t allowed;
    uint64_t port;
};

/* The version of Landlock the kernel has; 0 for none. */
static int landlockVersion(void)
{
    long version = syscall(SYS_landlock_create_ruleset, NULL, 0, LandlockCreateRulesetVersion);
    return version > 0 ? (int)version : 0;
}

enum { MaximumRules = 256 };
struct PathRule {
    const char* path;
    uint64_t allowed;
};

static void addPathRule(int ruleset, const struct PathRule* rule, uint64_t handled)
{
    int fd = open(rule->path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return; /* nothing there to grant */
    struct stat info;
    uint64_t allowed = rule->allowed & handled;
    /* A file takes only the rights of files. */
    if (fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode))
        allowed &= FS_EXECUTE | FS_WRITE_FILE | FS_READ_FILE | FS_TRUNCATE | FS_IOCTL_DEV;
    struct LandlockPathBeneath beneath = { allowed, fd };
    if (syscall(SYS_landlock_add_rule, ruleset, LandlockRulePathBeneath, &beneath, 0) != 0)
        fail(rule->path);
    close(fd);
}

static void restrictByLandlock(int version, const struct PathRule* rules, int count, int databasePort)
{
    uint64_t handledFs = (FS_REFER << 1) - 1 - FS_REFER; /* the first version's rights */
    if (version >= 2)
        handledFs |= FS_REFER;
    if (version >= 3)
        handledFs |= FS_TRUNCATE;
    if (version >= 5)
        handledFs |= FS_IOCTL_DEV;
    struct LandlockRuleset attributes = { handledFs, 0, 0 };
    size_t size = sizeof attributes.handledFs;
    if (version >= 4) {
        attributes.handledNet = NET_BIND_TCP | NET_CONNECT_TCP;
        size = offsetof(struct LandlockRuleset, scoped);
    }
    if (version >= 6) {
        attributes.scoped = SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL;
        size = sizeof attributes;
    }
    int ruleset = (int)syscall(SYS_landlock_create_ruleset, &attributes, size, 0);
    if (ruleset < 0)
        fail("Landlock");
    for (int i = 0; i < count; ++i)
        addPathRule(ruleset, &rules[i], handledFs);
    if (version >= 4 && databasePort > 0) {
        struct LandlockNetPort port = { NET_CONNECT_TCP, (uint64_t)databasePort };
        if (syscall(SYS_landlock_add_rule, ruleset, LandlockRuleNetPort, &port, 0) != 0)
            fail("Landlock's database port");
    }
    if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
        fail("Landlock");
    close(ruleset);
}

static int held(int argc, char** argv)
{
    static struct PathRule rules[MaximumRules];
    int count = 0;
    int landlock = 0;
    long databasePort = 0;
    const uint64_t read = FS_READ_FILE | FS_READ_DIR;
    /* Everything but running a program: make, remove, rename, truncate. */
    const uint64_t write = ((FS_IOCTL_DEV << 1) - 1) & ~FS_EXECUTE;
    int i = 2;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--landlock") == 0) {
            landlock = 1;
        } else if ((strcmp(argv[i], "--system") == 0 || strcmp(argv[i], "--read") == 0
                       || strcmp(argv[i], "--write") == 0)
            && i + 1 < argc) {
            if (count == MaximumRules)
                usage();
            rules[count].allowed = strcmp(argv[i], "--system") == 0 ? read | FS_EXECUTE
                : strcmp(argv[i], "--read") == 0                  ? read
                                                                  : write;
            rules[count++].path = argv[++i];
        } else if (strcmp(argv[i], "--database-port") == 0 && i + 1 < argc) {
            databasePort = strtol(argv[++i], NULL, 10);
            if (databasePort < 0 || databasePort > 65535)
                usage();
        } else if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            usage();
        }
    }
    if (i >= argc)
        usage();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        fail("no new privileges");
    int version = landlock ? landlockVersion() : 0;
    if (landlock && version < 1) {
        fprintf(stderr, "kelp-php-run: this kernel has no Landlock\n");
        return 127;
    }
    /* Without Landlock's hold on ports, no socket at all. */
    int database = databasePort > 0 && version >= 4;
    if (landlock)
        restrictByLandlock(version, rules, count, database ? (int)databasePort : 0);
    scmp_filter_ctx filter = makeFilter(1, database);
    if (seccomp_load(filter) != 0) {
        errno = EPERM;
        fail("the system-call filter");
    }
    seccomp_release(filter);
    execvp(argv[i], argv + i);
    fprintf(stderr, "kelp-php-run: cannot start %s: %s\n", argv[i], strerror(errno));
    return 127;
}

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--outside") == 0)
        return outside(argc, argv);
    if (argc > 1 && strcmp(argv[1], "--held") == 0)
        return held(argc, argv);

    return insideTheSandbox(argc, argv);
}
