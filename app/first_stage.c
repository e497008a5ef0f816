/* parlix20's first stage: blocks SIGTERM, SIGINT and SIGHUP, then becomes the program
 * (parlix20-main beside it). The program links Qt and some seventy libraries; binding them
 * takes the dynamic loader several milliseconds before any code of ours can run, and a
 * signal then would end it by the default action. This one links nothing, so it blocks them
 * within a fraction of a millisecond; the mask and what is pending survive the exec, and the
 * program handles them once its handlers are in place. */
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static const char kProgram[] = "parlix20-main";

int main(int argc, char** argv) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, NULL);
    (void)argc;

    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - sizeof kProgram);
    if (n <= 0) {
        fprintf(stderr, "parlix20: cannot find its own directory: %s\n", strerror(errno));
        return 1;
    }
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (slash == NULL) slash = path - 1;
    memcpy(slash + 1, kProgram, sizeof kProgram);
    /* argv[0] stays as given: the window manager's class and the messages name parlix20. */
    execv(path, argv);
    fprintf(stderr, "parlix20: cannot start %s: %s\n", path, strerror(errno));
    return 1;
}
