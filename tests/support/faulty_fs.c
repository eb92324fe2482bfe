/*
 * velbrook_faulty_fs: a one-file FUSE file system for tests.
 *
 * It serves a single regular file, "disk", whose bytes are those of a backing
 * image file. Chosen byte ranges can be marked bad: a read that overlaps a bad
 * read range fails as a whole with EIO (or the errno given with --error), and so
 * does a write that overlaps a bad write range. Everything else is passed through to the backing file, so a loop
 * device attached to <mountpoint>/disk behaves like a disk with bad sectors.
 *
 * Usage:
 *   velbrook_faulty_fs --backing=IMAGE [--bad-read=OFFSET+LENGTH]...
 *                      [--bad-write=OFFSET+LENGTH]... [--error=ERRNO] [--trace]
 *                      MOUNTPOINT [FUSE options, e.g. -f -s]
 *
 * OFFSET and LENGTH are byte counts, decimal or 0x-prefixed hexadecimal.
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
    int error; /* the errno a bad range fails with */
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

/* Parses "OFFSET+LENGTH" and appends it to the list. */
static int add_range(struct range_list *list, const char *text)
{
    struct byte_range range;
    int used = parse_u64(text, &range.offset);
    if (used < 0 || text[used] != '+')
        return -1;
    text += used + 1;
    used = parse_u64(text, &range.length);
    if (used < 0 || text[used] != '\0')
        return -1;
    if (range.length == 0 || range.offset + range.length < range.offset)
        return -1;
    struct byte_range *grown = realloc(list->items, (list->count + 1) * sizeof *grown);
    if (grown == NULL)
        return -1;
    grown[list->count++] = range;
    list->items = grown;
    return 0;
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

static int faulty_read(const char *path, char *buf, size_t size, off_t offset,
                       struct fuse_file_info *fi)
{
    (void)path;
    (void)fi;
    int result;
    if (overlaps_any(&state.bad_reads, (uint64_t)offset, size)) {
        result = -state.error;
    } else {
        size_t done = 0;
        result = 0;
        while (done < size) {
            ssize_t n = pread(state.backing_fd, buf + done, size - done, offset + (off_t)done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = -errno;
                break;
            }
            if (n == 0)
                break;
            done += (size_t)n;
        }
        if (result == 0)
            result = (int)done;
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
        size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(state.backing_fd, buf + done, size - done, offset + (off_t)done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = -errno;
                break;
            }
            done += (size_t)n;
        }
        if (result == 0)
            result = (int)done;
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
            "[--bad-write=OFFSET+LENGTH]... [--error=ERRNO] [--trace] MOUNTPOINT [FUSE options]\n",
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
    free(fuse_argv);
    return rc;
}
