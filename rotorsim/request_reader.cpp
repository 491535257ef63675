#include "request_reader.h"

namespace rotorsim {

void RequestReader::feed(const std::uint8_t *data, std::size_t count, Clock::time_point now) {
    if (count == 0) return;
    buffer_.insert(buffer_.end(), data, data + count);
    last_input_ = now;
}

std::optional<RequestReader::Item> RequestReader::next(Clock::time_point now) {
    if (buffer_.empty()) return std::nullopt;
    Item item;
    if (buffer_.size() >= kHeaderSize) {
        const std::size_t length = get_u16(&buffer_[6]);
        if (length < kMinRequest || length > kMaxMessage) {
            // No request can be this long or short: everything buffered is
            // suspect, and a client sends its next request only after its
            // wait ran out, so dropping all of it resynchronises.
            item.bytes.swap(buffer_);
            item.why = "bad length word";
            return item;
        }
        if (buffer_.size() >= length) {
            item.request = true;
            item.bytes.assign(buffer_.begin(), buffer_.begin() + static_cast<long>(length));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(length));
            return item;
        }
    }
    if (now - last_input_ >= kStaleInput) {
        item.bytes.swap(buffer_);
        item.why = "incomplete request";
        return item;
    }
    return std::nullopt;
}

std::optional<Clock::time_point> RequestReader::deadline() const {
    if (buffer_.empty()) return std::nullopt;
    return last_input_ + kStaleInput;
}

}  // namespace rotorsim
