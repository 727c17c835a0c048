// ornaki-bovara: opens the desktop window, or with --serve [--port N] serves the same application on
// 127.0.0.1 for a browser, or with --synchroniser [URI] pushes this installation's records to the central
// database once, without a window; --central-init URI creates or upgrades the central database's schema;
// --central URI (window, or with --serve) opens the central read-only mode over every installation's records.
#include "lib/backup_commands.hpp"
#include "lib/file_commands.hpp"
#include "lib/host_commands.hpp"
#include "lib/serve.hpp"
#include "lib/user_dirs.hpp"
#include "lib/window.hpp"

#include "central/central_mode.hpp"
#include "consolidation/central_schema.hpp"
#include "consolidation/consolidation.hpp"
#include "core/helpers.hpp"
#include "core/memory.hpp"

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

// The flags are gathered first, then one mode is chosen by fixed precedence: central-init,
// central, synchronise, serve, window. With --central and --synchroniser together, the central
// view opens and nothing is pushed. An argument that matches no branch is skipped without a
// message.
int main(int argc, char** argv)
{
    ornaki::tuneMemoryForLargeRegisters();
    bool serve = false;
    bool synchronise = false;
    std::string centralAddress;
    std::string centralInit;
    std::string central;
    int port = 0;
    ornaki::WindowOptions window;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--serve") == 0) {
            serve = true;
        } else if (std::strcmp(argv[i], "--synchroniser") == 0) {
            // The address is optional, so the next argument is taken unless it starts with --. In
            // "--synchroniser --serve" the address stays empty and --serve is parsed on the next
            // turn.
            synchronise = true;
            if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                centralAddress = argv[++i];
        } else if (std::strcmp(argv[i], "--central-init") == 0) {
            if (i + 1 >= argc) {
                std::cerr << "Indiquez l'adresse de la base centrale : --central-init postgresql://…\n";
                return 2;
            }
            centralInit = argv[++i];
        } else if (std::strcmp(argv[i], "--central") == 0) {
            // Here the address is required, and whatever follows is taken as it, even text that
            // starts with --. Status 2 sets a command-line mistake apart from start-up failures,
            // which return 1.
            if (i + 1 >= argc) {
                std::cerr << "Indiquez l'adresse de la base centrale : --central postgresql://…\n";
                return 2;
            }
            central = argv[++i];
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, the same value as when no port is given.
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--automatisation") == 0) {
            window.automation = true; // tests in the window's own engine (WebKitWebDriver); never by default
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << ornaki::PRODUCT_NAME << " " << ornaki::PRODUCT_VERSION << "\n";
            return 0;
        }
    }
    try {
        auto dataDir = ornaki::userDataDir();
        // Thrown rather than returned, so that it ends in the catch below with a message on stderr
        // and status 1.
        if (!dataDir)
            throw std::runtime_error("dossier de données introuvable (HOME non défini)");
        if (!centralInit.empty())
            return ornaki::consolidation::initialiseCentralFromCommandLine(*dataDir, centralInit, std::cout, std::cerr);
        if (!central.empty()) {
            auto passfile = ornaki::consolidation::passwordFile(*dataDir);
            if (serve) {
                ornaki::central::CentralMode mode(passfile, central);
                return ornaki::runServer(mode, port);
            }
            // The builder runs on a worker thread and captures by reference; this holds because
            // runWindow blocks until the window closes, which keeps passfile and central alive.
            return ornaki::runWindow([&] { return std::make_unique<ornaki::central::CentralMode>(passfile, central); },
                                     argc, argv, window);
        }
        if (synchronise) {
            ornaki::Application app(ornaki::AppConfig{*dataDir, nullptr, nullptr});
            return ornaki::consolidation::synchroniseFromCommandLine(app.state(), centralAddress, std::cout, std::cerr);
        }
        if (serve) {
            ornaki::Application app(ornaki::AppConfig{*dataDir, nullptr, nullptr});
            return ornaki::runServer(app, port);
        }
        // Filled before runWindow starts the worker, and declared outside the lambda because the
        // Application goes on using its address after the builder has returned. The --serve and
        // --synchroniser paths pass nullptr instead.
        ornaki::HostCommands host;
        ornaki::installBackupCommands(host);
        ornaki::installFileCommands(host);
        return ornaki::runWindow(
            [&] {
                auto app = std::make_unique<ornaki::Application>(ornaki::AppConfig{*dataDir, nullptr, &host});
                app->warmFirstScreen();
                return app;
            },
            argc, argv, window);
    } catch (const std::exception& error) {
        std::cerr << "Erreur pendant le démarrage de ORNAKI Bovara\n" << error.what() << "\n";
        return 1;
    }
}
