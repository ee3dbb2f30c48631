// korvane-resources-server: a local resources service for demos, manual checks and end-to-end
// tests. See ResourcesServer.h for what it answers and Catalogue.h for the catalogue folder.

#include "tools/resources-server/ResourcesServer.h"

#include <boost/filesystem.hpp>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void Usage(std::ostream& out)
{
    out << "Usage: korvane-resources-server --catalogue FOLDER [--port PORT] [--bind ADDRESS]\n"
           "\n"
           "Serves the resources API from a catalogue folder of product descriptions (*.json) with\n"
           "their installer files beside them:\n"
           "  GET /api/resources/<type>/<skus joined by ;>[/<platform>]/latest?architecture=ARM|intel\n"
           "  GET /files/<name>   (Range requests answered with 206)\n"
           "\n"
           "  --catalogue FOLDER  the catalogue (required)\n"
           "  --port PORT         port to listen on (default 8080; 0 picks a free one)\n"
           "  --bind ADDRESS      address to listen on (default 127.0.0.1)\n"
           "  --help              this text\n"
           "\n"
           "Each request is logged on standard output. Stop with Ctrl-C.\n";
}

} // namespace

int main(int argc, char** argv)
{
    std::string catalogue;
    std::string address = "127.0.0.1";
    long port = 8080;
    // Every option except --help takes the next argument as its value, whatever it is, so
    // "--catalogue --help" names a folder called --help.
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
        {
            Usage(std::cout);
            return 0;
        }
        // An option in last place with no value prints the usage to standard error and exits with
        // 2, as an unknown option does.
        if (i + 1 >= argc)
        {
            Usage(std::cerr);
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--catalogue")
            catalogue = value;
        else if (option == "--bind")
            address = value;
        else if (option == "--port")
        {
            char* end = nullptr;
            port = std::strtol(value.c_str(), &end, 10);
            // end must reach the terminating zero, so "80x" fails. The range check lets the cast
            // to uint16_t below keep the value.
            if (*end != '\0' || port < 0 || port > 65535)
            {
                std::cerr << "bad port: " << value << "\n";
                return 2;
            }
        }
        else
        {
            Usage(std::cerr);
            return 2;
        }
    }
    // Checked before any server starts, so a wrong folder fails at once rather than on the first
    // request.
    if (catalogue.empty() || !boost::filesystem::is_directory(catalogue))
    {
        std::cerr << (catalogue.empty() ? std::string("--catalogue is required") : "not a folder: " + catalogue) << "\n\n";
        Usage(std::cerr);
        return 2;
    }

    // The signals are blocked before the server starts its threads. No thread is then ended by
    // them, and sigwait below receives them instead.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the server's threads inherit the mask
    try
    {
        Korvane::ResourcesServer::ResourcesServer server(Korvane::ResourcesServer::Catalogue(catalogue), address,
                                                         static_cast<uint16_t>(port),
                                                         [](const std::string& line) { std::cout << line << std::endl; });
        std::cout << "Serving " << catalogue << " on http://" << address << ":" << server.Port() << std::endl;
        int signal = 0;
        // Blocks until Ctrl-C or SIGTERM. Leaving the try block then destroys the server, which
        // stops it before main returns 0.
        sigwait(&signals, &signal);
        std::cout << "Stopping" << std::endl;
    }
    catch (const std::exception& e)
    {
        // Failures such as an address that cannot be bound end here with exit status 1.
        std::cerr << "korvane-resources-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
