// terminal-simulator: a Brinmoor terminal on 127.0.0.1 for the demo and the
// benchmarks. Runs until SIGINT or SIGTERM.

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "simulator/terminal_simulator.h"

namespace {

using brinmoor::sim::Coding;
using brinmoor::sim::ReplyPlan;

constexpr const char* usage = R"(usage: terminal-simulator [options]
  --port N          port on 127.0.0.1 (default 8080, 0 = any free port)
  --persons N       persons to generate (default 10)
  --face-bytes N    about the Base64 length of each face (default 4000)
  --seed N          seed of the generated registry (default 1)
  --registry FILE   serve this registry file instead of generating one; SIGHUP
                    reads it again (and prints "reloaded N persons")
  --save-registry FILE  write the registry it would serve to FILE as a
                    registry file, and end
  --delay-ms N      wait before every reply
A reply plan for one request path, with the options after it until the next --plan:
  --plan PATH       start a plan for requests to exactly PATH
  --status N        reply status (default 200)
  --body TEXT       body instead of the normal reply
  --header 'N: V'   add a header (or replace Content-Type, Content-Length, Connection)
  --remove-header N leave out a default header
  --charset NAME    convert the body from UTF-8 to NAME and announce it
  --coding C        identity, gzip, deflate, raw-deflate or corrupt-gzip
  --cut-after N     announce the whole body, send N bytes of it, close
  --not-http TEXT   send TEXT instead of an HTTP reply, close
  --reply-delay-ms N  wait before this reply
  --trickle-ms N    pause between pieces of the body
  --trickle-bytes N size of those pieces (default 256)
)";

// Marks a mistake in the command line, which main answers with exit status 2 and a pointer to
// --help; other exceptions caught in main end with status 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// T sets the natural range and max may narrow it. The conversion ignores the locale and accepts
// neither leading spaces nor a plus sign.
template <typename T>
T number(std::string_view option, std::string_view text, T max = std::numeric_limits<T>::max()) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Three separate refusals: ec reports text without digits or a value too big for T (70000 for
    // a 16-bit port), the end check catches trailing characters ("80x"), and max applies the
    // option's own limit.
    if (ec != std::errc() || end != text.data() + text.size() || value > max)
        throw UsageError(std::string(option) + ": not a number up to " + std::to_string(max) + ": " +
                         std::string(text));
    return value;
}

// The name must match exactly, in lower case.
Coding coding(std::string_view text) {
    // The keys are views of string literals, which live as long as the program, so the static map
    // holds no dangling text.
    static const std::map<std::string_view, Coding> names = {
        {"identity", Coding::Identity},   {"gzip", Coding::Gzip},
        {"deflate", Coding::Deflate},     {"raw-deflate", Coding::RawDeflate},
        {"corrupt-gzip", Coding::CorruptGzip}};
    const auto it = names.find(text);
    if (it == names.end()) throw UsageError("--coding: unknown coding " + std::string(text));
    return it->second;
}

struct Settings {
    brinmoor::sim::RegistryOptions generate;
    std::string registry_file;
    std::string save_file;
    brinmoor::sim::ServerOptions server{8080, false, {}};
    // Keyed by the exact request path. parse keeps a pointer to an entry while it adds others,
    // which a std::map allows because its elements do not move on insertion.
    std::map<std::string, ReplyPlan> plans;
};

// Goes through the arguments once, from left to right. Apart from --help, each option takes the
// next argument as its value, whatever it looks like: "--port --seed" fails because "--seed" is
// not a number. When a single-valued option is repeated, the last one wins.
Settings parse(int argc, char** argv) {
    Settings s;
    // The plan that reply options currently apply to; null until the first --plan.
    ReplyPlan* plan = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Tested before the check for a value, since --help takes none. It ends the program at
        // once, but a mistake in an earlier argument is reported first.
        if (option == "--help") {
            std::cout << usage;
            std::exit(0);
        }
        if (i + 1 >= argc) throw UsageError(std::string(option) + ": needs a value");
        const std::string_view value = argv[++i];
        // Reply options reach their plan through this, so one given before any --plan becomes a
        // usage error instead of a null dereference.
        const auto plan_option = [&]() -> ReplyPlan& {
            if (!plan) throw UsageError(std::string(option) + ": comes after a --plan PATH");
            return *plan;
        };
        if (option == "--port") {
            // The 16-bit type alone limits the port to 65535.
            s.server.port = number<std::uint16_t>(option, value);
        } else if (option == "--persons") {
            s.generate.persons = number<std::size_t>(option, value, 10'000'000);
        } else if (option == "--face-bytes") {
            s.generate.face_bytes = number<std::size_t>(option, value, 64'000'000);
        } else if (option == "--seed") {
            s.generate.seed = number<std::uint64_t>(option, value);
        } else if (option == "--registry") {
            s.registry_file = value;
        } else if (option == "--save-registry") {
            s.save_file = value;
        } else if (option == "--delay-ms") {
            s.server.delay = std::chrono::milliseconds(number<unsigned>(option, value));
        } else if (option == "--plan") {
            // Creates a default plan, or goes back to the existing one when a path is named again,
            // so "--plan /a --status 500 --plan /b --plan /a --body x" leaves /a with both the
            // status and the body.
            plan = &s.plans[std::string(value)];
        } else if (option == "--status") {
            plan_option().status = number<int>(option, value, 999);
        } else if (option == "--body") {
            plan_option().body = std::string(value);
        } else if (option == "--header") {
            // Splits at the first colon, so the value may hold more of them: "X-Time: 10:30" gives
            // "X-Time" and "10:30". A colon in first place would mean an empty name.
            const auto colon = value.find(':');
            if (colon == std::string_view::npos || colon == 0)
                throw UsageError("--header: expected 'Name: value', got " + std::string(value));
            std::string_view v = value.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            // Headers add up in the order given, unlike the options that overwrite a single field.
            plan_option().headers.emplace_back(std::string(value.substr(0, colon)), std::string(v));
        } else if (option == "--remove-header") {
            plan_option().remove_headers.emplace_back(value);
        } else if (option == "--charset") {
            plan_option().charset = value;
        } else if (option == "--coding") {
            plan_option().coding = coding(value);
        } else if (option == "--cut-after") {
            plan_option().cut_after = number<std::size_t>(option, value);
        } else if (option == "--not-http") {
            plan_option().not_http = std::string(value);
        } else if (option == "--reply-delay-ms") {
            plan_option().delay = std::chrono::milliseconds(number<unsigned>(option, value));
        } else if (option == "--trickle-ms") {
            plan_option().trickle = std::chrono::milliseconds(number<unsigned>(option, value));
        } else if (option == "--trickle-bytes") {
            plan_option().trickle_bytes = number<std::size_t>(option, value);
        } else {
            throw UsageError("unknown option " + std::string(option));
        }
    }
    return s;
}

}  // namespace

// Works in three stages: parse and check the options, block the signals, then build the registry
// and either save it or serve it. The simulator must not be created before the signals are
// blocked.
int main(int argc, char** argv) {
    Settings settings;
    try {
        settings = parse(argc, argv);
        // An unknown charset would otherwise show only when a request comes.
        for (const auto& [path, plan] : settings.plans)
            if (!plan.charset.empty()) {
                try {
                    brinmoor::sim::encode_text("", plan.charset);
                } catch (const std::invalid_argument& e) {
                    // Rethrown as a usage error that names the path, so a bad charset ends with
                    // status 2 like other option mistakes.
                    throw UsageError("--charset for " + path + ": " + e.what());
                }
            }
    } catch (const UsageError& e) {
        std::cerr << "terminal-simulator: " << e.what() << " (see --help)\n";
        return 2;
    }

    // Blocked before any thread starts, so that every thread inherits the
    // mask and the signals reach sigwait below.
    sigset_t stop_signals;
    // The set starts uninitialised and has to be emptied before signals are added.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    // By default each of these signals would end the process. Blocked, they stay pending instead,
    // so a SIGHUP that arrives while a registry file is still loading is kept and leads to a
    // reload once sigwait is reached.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        // A registry file takes precedence; the options for generating one are then ignored.
        brinmoor::sim::Registry registry = settings.registry_file.empty()
                                               ? brinmoor::sim::generate_registry(settings.generate)
                                               : brinmoor::sim::load_registry(settings.registry_file);
        // Returns before a simulator exists, so saving opens no port.
        if (!settings.save_file.empty()) {
            std::ofstream out(settings.save_file, std::ios::binary);
            out << brinmoor::sim::registry_file_text(registry);
            // Flushing here brings out write errors such as a full disk, which the destructor
            // would swallow; a file that could not be opened shows up here as well.
            if (!out.flush())
                throw std::runtime_error("cannot write the registry file " + settings.save_file);
            return 0;
        }
        brinmoor::sim::TerminalSimulator simulator(std::move(registry), settings.server);
        // Plans are in place before the address is printed, so a script that waits for that line
        // can rely on them.
        for (auto& [path, plan] : settings.plans) simulator.set_reply(path, std::move(plan));
        std::cout << "listening on " << simulator.address() << std::endl;
        // SIGHUP gives the same terminal (its address) new registrations, as
        // a night between two backups does.
        for (int received = 0; sigwait(&stop_signals, &received) == 0 && received == SIGHUP;) {
            // A generated registry has no file to read again, so SIGHUP is simply ignored.
            if (settings.registry_file.empty()) continue;
            try {
                auto reloaded = brinmoor::sim::load_registry(settings.registry_file);
                // Taken before the move, after which the size can no longer be relied on.
                const std::size_t count = reloaded.size();
                simulator.set_registry(std::move(reloaded));
                std::cout << "reloaded " << count << " persons" << std::endl;
            } catch (const std::exception& e) {
                // A file that fails to load throws before set_registry is called, so the terminal
                // goes on serving the registrations it had and waits for the next signal.
                std::cerr << "terminal-simulator: " << e.what() << std::endl;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "terminal-simulator: " << e.what() << "\n";
        return 1;
    }
    // After SIGINT or SIGTERM the simulator has already been destroyed here, at the end of the try
    // block.
    return 0;
}
