// Cuts the byte stream from a link into requests: the 8-byte header first,
// then the rest by the header's length word. Input that cannot be a request
// is dropped so the stream can find its footing again.
#ifndef ROTORSIM_REQUEST_READER_H
#define ROTORSIM_REQUEST_READER_H

#include "controller.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace rotorsim {

// How long an incomplete request may wait for its remaining bytes.
constexpr std::chrono::milliseconds kStaleInput{500};

class RequestReader {
public:
    struct Item {
        bool request = false;  // false: `bytes` were dropped, `why` says why
        std::vector<std::uint8_t> bytes;
        const char *why = "";
    };

    void feed(const std::uint8_t *data, std::size_t count, Clock::time_point now);
    // The next whole request or dropped run of bytes, if there is one.
    std::optional<Item> next(Clock::time_point now);
    // When buffered incomplete input will be dropped, if any is waiting.
    std::optional<Clock::time_point> deadline() const;
    void clear() {
        buffer_.clear();
        head_ = 0;
    }

private:
    std::size_t waiting() const { return buffer_.size() - head_; }

    // Requests are taken from head_ on; the bytes before it are freed in
    // one move once they are half the buffer, so a long burst costs time
    // in proportion to its length.
    std::vector<std::uint8_t> buffer_;
    std::size_t head_ = 0;
    Clock::time_point last_input_{};
};

}  // namespace rotorsim

#endif
