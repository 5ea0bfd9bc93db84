// A --dated run of one terminal as brinmoor-export makes it, with or without
// the change page and index.html, for dated_bench to time the pages' cost in
// runs that are otherwise the same.
//
//   dated_run_child DIR ADDRESS [--without-pages]

#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>

#include "cancellation.h"
#include "console.h"
#include "dated_fleet.h"
#include "fleet_export.h"
#include "folder_name.h"
#include "http_exchange.h"
#include "registry_client.h"
#include "run_folders.h"

int main(int argc, char** argv) {
    using namespace brinmoor::cli;
    if (argc < 3) {
        std::cerr << "usage: dated_run_child DIR ADDRESS [--without-pages]\n";
        return 2;
    }
    const bool pages = !(argc > 3 && std::strcmp(argv[3], "--without-pages") == 0);
    try {
        const std::filesystem::path dir = argv[1];
        auto terminals = prepare_folders({{argv[2], "bench"}}, dir,
                                         dated_folder_name(local_time(std::time(nullptr))));
        for (Terminal& t : terminals) t.dated->change_page = pages;
        const auto reports =
            export_fleet(terminals, brinmoor::http_registry_calls(), 1, brinmoor::never_cancelled(),
                         {}, [](const std::function<void()>& share) {
                             const brinmoor::net::TransferScope transfers;
                             share();
                         });
        if (pages) finish_dated_fleet(terminals, reports, dir, std::time(nullptr));
        return reports.front().outcome == TerminalReport::Outcome::Completed ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "dated_run_child: " << e.what() << "\n";
        return 1;
    }
}
