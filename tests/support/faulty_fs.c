/*
 * velbrook_faulty_fs: a one-file FUSE file system for tests.
 *
 * It serves a single regular file, "disk", whose bytes are those of a backing
 * image file. Chosen byte ranges can be marked bad: a read that overlaps a bad
 * read range fails as a whole with EIO (or the errno given with --error), and so
 * does a write that overlaps a bad write range. Everything else is passed through
 * to the backing file, so a loop device attached to <mountpoint>/disk behaves
 * like a disk with bad sectors.
 *
 * Two more faults make a disk that takes writes but does not give them back:
 *
 * --stored-size=N   A counterfeit card: the file keeps the backing image's size,
 *                   but only N bytes of storage exist. A read or write at offset
 *                   o goes to offset o mod N of the backing file, so a later write
 *                   overwrites an earlier one N bytes before it; a request that
 *                   crosses a multiple of N is split there. Bytes of the backing
 *                   file at N and beyond are never touched.
 * --flip-read=OFFSET  A read that covers OFFSET returns that byte inverted (XOR
 *                   0xFF); writes and the backing file keep the true byte. May be
 *                   given more than once.
 *
 * Bad ranges, flipped bytes and the size limit of writes all apply to the offsets
 * as requested, before any wrapping.
 *
 * Usage:
 *   velbrook_faulty_fs --backing=IMAGE [--bad-read=OFFSET+LENGTH]...
 *                      [--bad-write=OFFSET+LENGTH]... [--error=ERRNO]
 *                      [--stored-size=N] [--flip-read=OFFSET]... [--trace]
 *                      MOUNTPOINT [FUSE options, e.g. -f -s]
 *
 * OFFSET, LENGTH and N are byte counts, decimal or 0x-prefixed hexadecimal.
 * --trace prints every read and write request and its result to stderr.
 *
 * Files are opened with direct_io so that the FUSE page cache neither widens a
 * request (read-ahead) nor hides a failure (cached pages): every request the
 * kernel sends arrives here with the exact offset and length.
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char disk_path[] = "/disk";

struct byte_range {
    uint64_t offset;
    uint64_t length;
};

struct range_list {
    struct byte_range *items;
    size_t count;
};

static struct {
    const char *backing_path;
    int backing_fd;
    struct range_list bad_reads;
    struct range_list bad_writes;
    struct range_list flipped_reads; /* one byte each */
    uint64_t stored_size;            /* 0: as much storage as the backing file has */
    int error;                       /* the errno a bad range fails with */
    int trace;
} state = {.backing_fd = -1, .error = EIO};

static int overlaps_any(const struct range_list *list, uint64_t offset, uint64_t length)
{
    if (length == 0)
        return 0;
    for (size_t i = 0; i < list->count; i++) {
        const struct byte_range *r = &list->items[i];
        /* Half-open intervals [offset, offset+length) and [r->offset, r->offset+r->length). */
        if (offset < r->offset + r->length && r->offset < offset + length)
            return 1;
    }
    return 0;
}

static int parse_u64(const char *text, uint64_t *out)
{
    if (*text == '\0' || *text == '-' || *text == '+')
        return -1;
    char *end = NULL;
    errno = 0;
    unsigned long long value = strtoull(text, &end, 0);
    if (errno != 0 || end == text)
        return -1;
    *out = value;
    return (int)(end - text);
}

/* Parses a whole argument as one byte count. */
static int parse_count(const char *text, uint64_t *out)
{
    int used = parse_u64(text, out);
    return used < 0 || text[used] != '\0' ? -1 : 0;
}

static int append_range(struct range_list *list, struct byte_range range)
{
    struct byte_range *grown = realloc(list->items, (list->count + 1) * sizeof *grown);
    if (grown == NULL)
        return -1;
    grown[list->count++] = range;
    list->items = grown;
    return 0;
}

/* Parses "OFFSET+LENGTH" and appends it to the list. */
static int add_range(struct range_list *list, const char *text)
{
    struct byte_range range;
    int used = parse_u64(text, &range.offset);
    if (used < 0 || text[used] != '+')
        return -1;
    if (parse_count(text + used + 1, &range.length) != 0)
        return -1;
    if (range.length == 0 || range.offset + range.length < range.offset)
        return -1;
    return append_range(list, range);
}

/* Parses "OFFSET" and appends the one byte there to the list. */
static int add_byte(struct range_list *list, const char *text)
{
    struct byte_range range = {.length = 1};
    if (parse_count(text, &range.offset) != 0)
        return -1;
    return append_range(list, range);
}

static int backing_size(uint64_t *size)
{
    struct stat st;
    if (fstat(state.backing_fd, &st) != 0)
        return -errno;
    *size = (uint64_t)st.st_size;
    return 0;
}

static void *faulty_init(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    (void)conn;
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static int faulty_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, disk_path) != 0)
        return -ENOENT;
    uint64_t size;
    int rc = backing_size(&size);
    if (rc != 0)
        return rc;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = (off_t)size;
    st->st_blksize = 512;
    st->st_blocks = (blkcnt_t)((size + 511) / 512);
    return 0;
}

static int faulty_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                          struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, disk_path + 1, NULL, 0, 0);
    return 0;
}

static int faulty_open(const char *path, struct fuse_file_info *fi)
{
    if (strcmp(path, disk_path) != 0)
        return -ENOENT;
    if (fi->flags & O_TRUNC)
        return -EPERM;
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

/* Where the byte at `offset` of the served file is kept in the backing file. */
static uint64_t stored_offset(uint64_t offset)
{
    return state.stored_size == 0 ? offset : offset % state.stored_size;
}

/* How many bytes from `offset` on lie in one stretch of the backing file. */
static size_t stored_run(uint64_t offset, size_t size)
{
    if (state.stored_size == 0)
        return size;
    uint64_t to_wrap = state.stored_size - offset % state.stored_size;
    return to_wrap < size ? (size_t)to_wrap : size;
}

/* Reads (writing == 0) or writes `size` bytes at `offset` of the served file,
 * piece by piece where the storage wraps. Returns the bytes moved, short only
 * where a read meets the end of the backing file, or -errno. */
static ssize_t transfer(int writing, char *buf, size_t size, uint64_t offset)
{
    size_t done = 0;
    while (done < size) {
        uint64_t at = offset + done;
        size_t run = stored_run(at, size - done);
        off_t where = (off_t)stored_offset(at);
        ssize_t n = writing ? pwrite(state.backing_fd, buf + done, run, where)
                            : pread(state.backing_fd, buf + done, run, where);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        if (n == 0)
            break;
        done += (size_t)n;
    }
    return (ssize_t)done;
}

/* Inverts each flipped byte that lies in buf, which holds the served file's
 * bytes [offset, offset + size). */
static void flip_bytes(char *buf, size_t size, uint64_t offset)
{
    for (size_t i = 0; i < state.flipped_reads.count; i++) {
        uint64_t at = state.flipped_reads.items[i].offset;
        if (at >= offset && at - offset < size)
            buf[at - offset] ^= (char)0xFF;
    }
}

static int faulty_read(const char *path, char *buf, size_t size, off_t offset,
                       struct fuse_file_info *fi)
{
    (void)path;
    (void)fi;
    int result;
    uint64_t size_now;
    if (overlaps_any(&state.bad_reads, (uint64_t)offset, size)) {
        result = -state.error;
    } else if ((result = backing_size(&size_now)) != 0) {
        /* result holds the error */
    } else {
        /* The file ends where the backing image does, wherever the storage wraps. */
        size_t wanted = 0;
        if ((uint64_t)offset < size_now)
            wanted = size_now - (uint64_t)offset < size ? (size_t)(size_now - (uint64_t)offset) : size;
        ssize_t n = transfer(0, buf, wanted, (uint64_t)offset);
        if (n >= 0)
            flip_bytes(buf, (size_t)n, (uint64_t)offset);
        result = (int)n;
    }
    if (state.trace)
        fprintf(stderr, "faulty_fs: read  offset=%jd length=%zu -> %d\n", (intmax_t)offset, size,
                result);
    return result;
}

static int faulty_write(const char *path, const char *buf, size_t size, off_t offset,
                        struct fuse_file_info *fi)
{
    (void)path;
    (void)fi;
    int result;
    uint64_t size_now;
    if (overlaps_any(&state.bad_writes, (uint64_t)offset, size)) {
        result = -state.error;
    } else if ((result = backing_size(&size_now)) != 0) {
        /* result holds the error */
    } else if ((uint64_t)offset + size > size_now) {
        /* The disk has a fixed size, like a real one. */
        result = -ENOSPC;
    } else {
        result = (int)transfer(1, (char *)buf, size, (uint64_t)offset);
    }
    if (state.trace)
        fprintf(stderr, "faulty_fs: write offset=%jd length=%zu -> %d\n", (intmax_t)offset, size,
                result);
    return result;
}

static int faulty_truncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    (void)fi;
    if (strcmp(path, disk_path) != 0)
        return -ENOENT;
    uint64_t size_now;
    int rc = backing_size(&size_now);
    if (rc != 0)
        return rc;
    return (uint64_t)size == size_now ? 0 : -EPERM;
}

static int faulty_fsync(const char *path, int datasync, struct fuse_file_info *fi)
{
    (void)path;
    (void)fi;
    int rc = datasync ? fdatasync(state.backing_fd) : fsync(state.backing_fd);
    return rc == 0 ? 0 : -errno;
}

static int faulty_flush(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    (void)fi;
    return 0;
}

static const struct fuse_operations operations = {
    .init = faulty_init,
    .getattr = faulty_getattr,
    .readdir = faulty_readdir,
    .open = faulty_open,
    .read = faulty_read,
    .write = faulty_write,
    .truncate = faulty_truncate,
    .fsync = faulty_fsync,
    .flush = faulty_flush,
};

static void usage(FILE *out, const char *program)
{
    fprintf(out,
            "usage: %s --backing=IMAGE [--bad-read=OFFSET+LENGTH]... "
            "[--bad-write=OFFSET+LENGTH]... [--error=ERRNO] [--stored-size=N] "
            "[--flip-read=OFFSET]... [--trace] MOUNTPOINT [FUSE options]\n",
            program);
}

/* Takes our own options out of argv, passes everything else to libfuse in fuse_argv (room
 * for argc + 1 pointers) and serves until unmounted. The caller frees what was allocated. */
static int serve(int argc, char *argv[], char **fuse_argv)
{
    int fuse_argc = 0;
    fuse_argv[fuse_argc++] = argv[0];
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strncmp(arg, "--backing=", 10) == 0) {
            state.backing_path = arg + 10;
        } else if (strncmp(arg, "--bad-read=", 11) == 0) {
            if (add_range(&state.bad_reads, arg + 11) != 0) {
                fprintf(stderr, "%s: bad range in '%s' (want OFFSET+LENGTH, LENGTH > 0)\n",
                        argv[0], arg);
                return 2;
            }
        } else if (strncmp(arg, "--bad-write=", 12) == 0) {
            if (add_range(&state.bad_writes, arg + 12) != 0) {
                fprintf(stderr, "%s: bad range in '%s' (want OFFSET+LENGTH, LENGTH > 0)\n",
                        argv[0], arg);
                return 2;
            }
        } else if (strncmp(arg, "--error=", 8) == 0) {
            char *end = NULL;
            long value = strtol(arg + 8, &end, 10);
            if (end == arg + 8 || *end != '\0' || value <= 0 || value > 4095) {
                fprintf(stderr, "%s: bad errno in '%s'\n", argv[0], arg);
                return 2;
            }
            state.error = (int)value;
        } else if (strncmp(arg, "--stored-size=", 14) == 0) {
            if (parse_count(arg + 14, &state.stored_size) != 0 || state.stored_size == 0) {
                fprintf(stderr, "%s: bad size in '%s' (want N > 0)\n", argv[0], arg);
                return 2;
            }
        } else if (strncmp(arg, "--flip-read=", 12) == 0) {
            if (add_byte(&state.flipped_reads, arg + 12) != 0) {
                fprintf(stderr, "%s: bad offset in '%s'\n", argv[0], arg);
                return 2;
            }
        } else if (strcmp(arg, "--trace") == 0) {
            state.trace = 1;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            usage(stdout, argv[0]);
            return 0;
        } else {
            fuse_argv[fuse_argc++] = argv[i];
        }
    }
    if (state.backing_path == NULL) {
        usage(stderr, argv[0]);
        return 2;
    }
    state.backing_fd = open(state.backing_path, O_RDWR | O_CLOEXEC);
    if (state.backing_fd < 0) {
        fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], state.backing_path, strerror(errno));
        return 1;
    }
    int rc = fuse_main(fuse_argc, fuse_argv, &operations, NULL);
    close(state.backing_fd);
    return rc;
}

int main(int argc, char *argv[])
{
    char **fuse_argv = calloc((size_t)argc + 1, sizeof *fuse_argv);
    if (fuse_argv == NULL)
        return 1;
    /* Every way out of serve(), a usage error included, frees the same. */
    int rc = serve(argc, argv, fuse_argv);
    free(state.bad_reads.items);
    free(state.bad_writes.items);
    free(state.flipped_reads.items);
    free(fuse_argv);
    return rc;
}
