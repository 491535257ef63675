#include "port_front_end.h"

#include "log.h"
#include "sockets.h"

namespace rotorctl {

namespace {

class PortChannel final : public Channel {
public:
    PortChannel(const char *name, std::string path, std::unique_ptr<SerialPort> port)
        : name_(name), path_(std::move(path)), port_(std::move(port)) {}
    // The client is closed: the port failed, or the bridge is stopping.
    ~PortChannel() override { port_->close(); }
    sysio::Socket pollable() const override { return port_->wait_fd(); }
    long read(char *into, std::size_t size) override {
        const long n = port_->read(into, size);
        if (n == 0 || (n < 0 && !would_block()))
            log_line("%s: %s failed; it is served no more", name_, path_.c_str());
        return n;
    }
    long write(const char *data, std::size_t size) override { return port_->write(data, size); }

private:
    const char *name_;
    std::string path_;
    std::unique_ptr<SerialPort> port_;
};

}  // namespace

PortFrontEnd::PortFrontEnd(const char *name, const std::string &path, std::unique_ptr<SerialPort> port,
                           SessionMaker make_session)
    : name_(name), path_(path), port_(std::move(port)), make_session_(std::move(make_session)) {}

void PortFrontEnd::start(Serving &serving) {
    serving.clients.add_port(std::make_unique<PortChannel>(name_, path_, std::move(port_)),
                             make_session_(), name_, path_);
}

}  // namespace rotorctl
