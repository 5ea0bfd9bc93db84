#include "terminal_simulator.h"

// Placeholder bodies so that users of the header link; replaced by the
// simulator itself.

namespace brinmoor::sim {

namespace {
[[noreturn]] void not_ready() { throw SimulatorError("terminal simulator not built yet"); }
}  // namespace

std::string make_jpeg(int, int, std::uint64_t, std::size_t) { not_ready(); }
std::string make_face_jpeg(std::size_t, std::uint64_t) { not_ready(); }
std::string encode_base64(std::string_view) { not_ready(); }
std::string jpeg_data_url(std::string_view) { not_ready(); }
std::string Person::person_id() const { not_ready(); }
Person make_person(std::string, std::string, std::string, std::vector<std::string>) { not_ready(); }
Registry generate_registry(const RegistryOptions&) { not_ready(); }
Registry load_registry(const std::filesystem::path&) { not_ready(); }
std::string list_reply_body(const Registry&) { not_ready(); }
std::string detail_reply_body(const Person&) { not_ready(); }
std::string unknown_person_body() { not_ready(); }
std::string encode_body(std::string_view, Coding) { not_ready(); }
std::string encode_text(std::string_view, const std::string&) { not_ready(); }
ReplyPlan redirect(int, std::optional<std::string>) { not_ready(); }
std::string RecordedRequest::path() const { not_ready(); }
std::optional<std::string> RecordedRequest::header(std::string_view) const { not_ready(); }

struct TerminalSimulator::Impl {};
TerminalSimulator::TerminalSimulator(Registry, ServerOptions) { not_ready(); }
TerminalSimulator::~TerminalSimulator() = default;
std::uint16_t TerminalSimulator::port() const { not_ready(); }
std::string TerminalSimulator::address() const { not_ready(); }
std::uint16_t TerminalSimulator::https_port() const { not_ready(); }
std::string TerminalSimulator::certificate_pem() const { not_ready(); }
std::string TerminalSimulator::location(const std::string&, LocationForm) const { not_ready(); }
Registry TerminalSimulator::registry() const { not_ready(); }
void TerminalSimulator::set_registry(Registry) { not_ready(); }
void TerminalSimulator::set_reply(const std::string&, ReplyPlan) { not_ready(); }
void TerminalSimulator::set_detail_reply(const std::string&, ReplyPlan) { not_ready(); }
void TerminalSimulator::clear_replies() { not_ready(); }
std::vector<RecordedRequest> TerminalSimulator::requests() const { not_ready(); }
void TerminalSimulator::clear_requests() { not_ready(); }
void plan_redirect_chain(TerminalSimulator&, const std::string&, const std::string&, int, int,
                         LocationForm) {
    not_ready();
}

}  // namespace brinmoor::sim
