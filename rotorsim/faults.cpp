#include "faults.h"

#include <limits>
#include <random>

namespace rotorsim {

namespace {

constexpr long kMaxPauseMs = 600000;

const FaultFlag kFlags[] = {
    {"--silent", nullptr, 0, 0, "", "take requests, carry them out, answer nothing",
     [](Faults &f, long) { f.silent = true; }},
    {"--header-only", nullptr, 0, 0, "", "send only the first 8 bytes of each reply",
     [](Faults &f, long) { f.header_only = true; }},
    {"--split", "MS", 0, kMaxPauseMs, "milliseconds, 0 to 600000", "send each reply in two halves, MS ms apart",
     [](Faults &f, long v) { f.split_ms = static_cast<int>(v); }},
    {"--delay", "MS", 0, kMaxPauseMs, "milliseconds, 0 to 600000", "wait MS ms before each reply",
     [](Faults &f, long v) { f.delay_ms = static_cast<int>(v); }},
    {"--corrupt", nullptr, 0, 0, "", "flip reply byte 8 after the checksum is made",
     [](Faults &f, long) { f.corrupt = true; }},
    {"--wrong-echo", nullptr, 0, 0, "", "reply command word without bit 15 (checksum still right)",
     [](Faults &f, long) { f.wrong_echo = true; }},
    {"--status", "N", 0, 255, "0 to 255",
     "put status N (0-255) in every reply; requests are still\ncarried out as usual",
     [](Faults &f, long v) { f.status = static_cast<std::uint8_t>(v); }},
    {"--drop-after", "N", 0, 1000000000L, "a count of replies",
     "after N replies on a connection: close it (TCP; the next\nclient gets N again) or stop answering for good (pty)",
     [](Faults &f, long v) { f.drop_after = static_cast<unsigned long>(v); }},
    {"--angle-noise", "MDEG", 0, 100000, "thousandths of a degree, 0 to 100000",
     "add a random error of up to MDEG thousandths of a degree to\neach angle read (the state file keeps the true angle)",
     [](Faults &f, long v) { f.angle_noise_mdeg = static_cast<int>(v); }},
    {"--nan-angles", nullptr, 0, 0, "",
     "test only: report every angle read as NaN (a broken\ncontroller); the rotors move as usual",
     [](Faults &f, long) { f.angles = std::numeric_limits<float>::quiet_NaN(); }},
    {"--inf-angles", nullptr, 0, 0, "", "test only: report every angle read as +infinity",
     [](Faults &f, long) { f.angles = std::numeric_limits<float>::infinity(); }},
};

// A sensor's jitter: every angle read off by a fresh amount, however still
// the rotor stands.
float noisy(float angle, int noise_mdeg) {
    static std::minstd_rand draw{std::random_device{}()};
    std::uniform_int_distribution<int> off(-noise_mdeg, noise_mdeg);
    return static_cast<float>(static_cast<double>(angle) + off(draw) / 1000.0);
}

// The angles a reply of this shape carries, by offset.
std::vector<std::size_t> angle_offsets(ReplyShape shape) {
    if (shape == ReplyShape::RotorAngle) return {8};
    if (shape == ReplyShape::AllAngles) return {8, 12};
    return {};
}

}  // namespace

const FaultFlag *find_fault_flag(const std::string &name) {
    for (const FaultFlag &flag : kFlags)
        if (name == flag.name) return &flag;
    return nullptr;
}

std::string fault_flags_help() {
    const std::string indent(22, ' ');
    std::string out;
    for (const FaultFlag &flag : kFlags) {
        std::string head = std::string("  ") + flag.name + (flag.value ? std::string(" ") + flag.value : "");
        head.resize(indent.size(), ' ');
        out += head;
        for (const char *c = flag.help; *c; ++c) out += *c == '\n' ? "\n" + indent : std::string(1, *c);
        out += "\n";
    }
    return out;
}

void apply_faults(const Faults &f, Answer &a) {
    if (a.reply.empty()) return;
    std::vector<std::uint8_t> &r = a.reply;
    const std::vector<std::size_t> angles = f.angle_noise_mdeg ? angle_offsets(a.shape) : std::vector<std::size_t>{};
    for (std::size_t at : angles) put_f32(&r[at], noisy(get_f32(&r[at]), f.angle_noise_mdeg));
    if (f.status) r[status_offset(a.shape, r.size())] = *f.status;
    if (f.wrong_echo) put_u16(&r[4], static_cast<std::uint16_t>(get_u16(&r[4]) & ~kReplyBit));
    if (f.angles)
        for (std::size_t at : angle_offsets(a.shape)) put_f32(&r[at], *f.angles);
    if (f.status || f.wrong_echo || !angles.empty() || f.angles) seal_reply(r.data(), r.size(), a.shape);
    // Byte 8 is in every reply and is neither the command word nor the
    // length, so only the checksum can tell.
    if (f.corrupt) r[8] = static_cast<std::uint8_t>(r[8] ^ 0xFF);
    if (f.header_only) r.resize(kHeaderSize);
}

std::vector<ReplyPiece> reply_pieces(const Faults &f, std::vector<std::uint8_t> reply) {
    const std::chrono::milliseconds delay(f.delay_ms);
    std::vector<ReplyPiece> pieces;
    if (!f.split_ms || reply.size() < 2) {
        pieces.push_back({delay, std::move(reply)});
        return pieces;
    }
    const auto half = reply.begin() + static_cast<long>(reply.size() / 2);
    pieces.push_back({delay, std::vector<std::uint8_t>(reply.begin(), half)});
    pieces.push_back({std::chrono::milliseconds(*f.split_ms), std::vector<std::uint8_t>(half, reply.end())});
    return pieces;
}

}  // namespace rotorsim
