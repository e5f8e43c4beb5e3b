/* Loaded with LD_PRELOAD, it makes the file system look like those that refuse rename flags (NFS,
 * 9p, many FUSE file systems answer RENAME_NOREPLACE with EINVAL). With WM_REFUSE_LINKS set in the
 * environment it refuses hard links too (EPERM), as some FUSE file systems do. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int renameat2(int oldFolder, const char *oldPath, int newFolder, const char *newPath, unsigned int flags)
{
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return renameat(oldFolder, oldPath, newFolder, newPath);
}

int link(const char *from, const char *to)
{
    if (getenv("WM_REFUSE_LINKS")) {
        errno = EPERM;
        return -1;
    }
    int (*real)(const char *, const char *) = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "link");
    return real(from, to);
}

int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    if (getenv("WM_REFUSE_LINKS")) {
        errno = EPERM;
        return -1;
    }
    int (*real)(int, const char *, int, const char *, int) =
        (int (*)(int, const char *, int, const char *, int))dlsym(RTLD_NEXT, "linkat");
    return real(fromFolder, from, toFolder, to, flags);
}
