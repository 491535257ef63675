#include "front_ends.h"

#include "easycomm.h"
#include "gs232.h"
#include "log.h"
#include "port_front_end.h"
#include "rot2prog.h"
#include "udp_front_end.h"

namespace rotorctl {

namespace {

SessionMaker session_maker(FrontEndOption::Kind kind) {
    switch (kind) {
    case FrontEndOption::Gs232B: return [] { return std::make_unique<Gs232Session>(Gs232Variant::B); };
    case FrontEndOption::Gs232A: return [] { return std::make_unique<Gs232Session>(Gs232Variant::A); };
    case FrontEndOption::Easycomm: return [] { return std::make_unique<EasycommSession>(ROTORLINK_VERSION); };
    case FrontEndOption::Rot2prog: return [] { return std::make_unique<Rot2progSession>(); };
    case FrontEndOption::Udp: break;
    }
    return nullptr;
}

std::unique_ptr<FrontEnd> open_udp(const FrontEndOption &o, std::string &where, std::string &error) {
    const auto socket = sysio::open_datagram_socket(o.at, error);
    if (!socket) return nullptr;
    where = socket->address;
    auto udp = std::make_unique<UdpFrontEnd>(*socket);
    if (!udp->open(error)) return nullptr;
    return udp;
}

std::unique_ptr<FrontEnd> open_port(const FrontEndOption &o, std::string &where, std::string &error) {
    auto port = std::make_unique<SerialPort>();
    if (!port->open(o.port, o.baud, error)) return nullptr;
    const char *name = front_end_flag(o.kind).name;
    if (port->made_pty())
        log_line("%s: pseudo-terminal %s, linked at %s", name, port->device().c_str(), o.port.c_str());
    else
        log_line("%s: serial port %s at %u baud", name, o.port.c_str(), o.baud);
    where = o.port;
    return std::make_unique<PortFrontEnd>(name, o.port, std::move(port), session_maker(o.kind));
}

}  // namespace

bool open_front_ends(const std::vector<FrontEndOption> &options, std::vector<std::unique_ptr<FrontEnd>> &opened,
                     std::vector<std::string> &where, std::string &error) {
    std::vector<std::unique_ptr<FrontEnd>> done;
    std::vector<std::string> lines;
    for (const FrontEndOption &o : options) {
        const FrontEndFlag &flag = front_end_flag(o.kind);
        std::string at, why;
        std::unique_ptr<FrontEnd> f = o.kind == FrontEndOption::Udp ? open_udp(o, at, why) : open_port(o, at, why);
        if (!f) {
            error = std::string(flag.option) + ": " + why;
            return false;
        }
        done.push_back(std::move(f));
        lines.push_back(std::string(flag.name) + " on " + at);
    }
    for (auto &f : done) opened.push_back(std::move(f));
    where.insert(where.end(), lines.begin(), lines.end());
    return true;
}

}  // namespace rotorctl
