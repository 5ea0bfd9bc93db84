// A --dated run of one terminal as brinmoor-export makes it, with or without
// the change page and index.html, with or without the rotating read back of
// the pictures it links, or reading all of them back (--fresh), for
// dated_bench to time each in runs that are otherwise the same.
//
//   dated_run_child DIR ADDRESS [--without-pages] [--without-read-back] [--fresh]

#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>

#include "core/export/cancellation.h"
#include "core/text/local_time.h"
#include "fleet/dated_fleet.h"
#include "fleet/fleet_export.h"
#include "fleet/run_folders.h"
#include "history/folder_name.h"
#include "net/http_exchange.h"
#include "net/registry_client.h"

int main(int argc, char** argv) {
    using namespace brinmoor::fleet;
    using brinmoor::history::dated_folder_name;
    if (argc < 3) {
        std::cerr << "usage: dated_run_child DIR ADDRESS [--without-pages] [--without-read-back]"
                     " [--fresh]\n";
        return 2;
    }
    bool pages = true, read_back = true, fresh = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--without-pages") == 0) pages = false;
        if (std::strcmp(argv[i], "--without-read-back") == 0) read_back = false;
        if (std::strcmp(argv[i], "--fresh") == 0) fresh = true;
    }
    try {
        const std::filesystem::path dir = argv[1];
        auto terminals = prepare_folders(
            {{argv[2], "bench"}}, dir, dated_folder_name(brinmoor::local_time(std::time(nullptr))),
            std::nullopt, fresh);
        for (Terminal& t : terminals) {
            t.dated->change_page = pages;
            t.dated->read_back = read_back;
        }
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
