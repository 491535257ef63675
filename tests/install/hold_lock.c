/* Holds a write lock on a file as dpkg and apt take theirs (fcntl), for the
 * given number of seconds, so the install test can see the package scripts
 * wait for a busy package tool. Prints "held" once it has the lock. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE SECONDS\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_CREAT, 0640);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
    if (fcntl(fd, F_SETLKW, &lock) != 0) {
        perror("fcntl");
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    sleep((unsigned)atoi(argv[2]));
    return 0;
}
