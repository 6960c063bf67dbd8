// Preloaded into the real program by the e2e tests (LD_PRELOAD) to stand for
// a file system such as FAT or exFAT: renameat2 refuses its flags with
// EINVAL and link(2) answers EPERM, as they do where the file system has
// no RENAME_NOREPLACE and no hard links. Every other call is the host's.
#include <cerrno>

extern "C" {

int renameat2(int, const char*, int, const char*, unsigned int) {
    errno = EINVAL;
    return -1;
}

int link(const char*, const char*) {
    errno = EPERM;
    return -1;
}

int linkat(int, const char*, int, const char*, int) {
    errno = EPERM;
    return -1;
}
}
