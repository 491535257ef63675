#include "request_reader.h"

namespace rotorsim {

void RequestReader::feed(const std::uint8_t *data, std::size_t count, Clock::time_point now) {
    if (count == 0) return;
    if (head_ > 0 && head_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(head_));
        head_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + count);
    last_input_ = now;
}

std::optional<RequestReader::Item> RequestReader::next(Clock::time_point now) {
    if (waiting() == 0) return std::nullopt;
    const std::uint8_t *at = buffer_.data() + head_;
    Item item;
    if (waiting() >= kHeaderSize) {
        const std::size_t length = get_u16(at + 6);
        if (length < kMinRequest || length > kMaxMessage) {
            // No request can be this long or short: everything buffered is
            // suspect, and a client sends its next request only after its
            // wait ran out, so dropping all of it resynchronises.
            item.bytes.assign(at, at + waiting());
            item.why = "bad length word";
            clear();
            return item;
        }
        if (waiting() >= length) {
            item.request = true;
            item.bytes.assign(at, at + length);
            head_ += length;
            if (head_ == buffer_.size()) clear();
            return item;
        }
    }
    if (now - last_input_ >= kStaleInput) {
        item.bytes.assign(at, at + waiting());
        item.why = "incomplete request";
        clear();
        return item;
    }
    return std::nullopt;
}

std::optional<Clock::time_point> RequestReader::deadline() const {
    if (waiting() == 0) return std::nullopt;
    return last_input_ + kStaleInput;
}

}  // namespace rotorsim
