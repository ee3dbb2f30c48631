// The privileged helper tool "InstallHelper": runs as the superuser under the service registry
// and carries out command lines for the updater (see InstallHelperService).

#include "helper/InstallHelperService.h"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

int main()
{
    // Signals are taken by sigwait below, never by a handler on some runtime thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Korvane::Helper::InstallHelperService service(KORVANE_INSTALL_HELPER_VERSION, std::cerr);
    service.Start([] { ::kill(::getpid(), SIGTERM); });
    std::cerr << "InstallHelper " << KORVANE_INSTALL_HELPER_VERSION << " listening" << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    std::cerr << "InstallHelper stopping on signal " << received << std::endl;
    return 0;
}
