/*
 * Writes and reads the framed records, and packs lists of strings into payloads with the same
 * length prefix. A reader is fed bytes in whatever pieces they arrive, then asked for records
 * until it says NeedMore or Broken. Writing checks no bound, so a sender must keep within
 * maxPayload() itself or the reader at the other end gives Broken.
 */
#include "feeds/mqtt_wire.h"

#include <algorithm>

namespace glimm::mqtt_wire {
namespace {

void appendLength(std::string& out, std::uint32_t length)
{
    // Lowest byte first, whatever the machine's own order: 300 goes out as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
}

// Reads the first four bytes and ignores the rest; the caller must have made sure that there are
// four.
std::uint32_t readLength(std::string_view bytes)
{
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) {
        // Without the cast a byte above 127 would be sign-extended where char is signed, and set
        // all the higher bits of the length.
        length = (length << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    }
    return length;
}

} // namespace

bool replacesEarlier(Kind kind)
{
    return kind == Kind::Running || kind == Kind::TextState || kind == Kind::DirectionState;
}

std::optional<std::uint32_t> maxPayload(Kind kind)
{
    switch (kind) {
    case Kind::Settings:
        return MaxSettingsBytes;
    case Kind::Running:
        return 1;
    case Kind::Text:
    case Kind::OwnText:
    case Kind::TextState:
        return MaxTextBytes;
    case Kind::Direction:
    case Kind::DirectionState:
        return MaxDirectionBytes;
    case Kind::Switch:
        // With the byte that says whose topic it came on.
        return 1 + MaxSwitchBytes;
    case Kind::Notify:
        return MaxNotifyBytes;
    case Kind::Dismiss:
        return MaxDismissBytes;
    case Kind::Outage:
    case Kind::Said:
    case Kind::Forgotten:
        return MaxOutageBytes;
    case Kind::Event:
        return MaxEventBytes;
    case Kind::Connected:
    case Kind::IdTaken:
        return MaxBrokerNameBytes;
    case Kind::Ping:
    case Kind::Pong:
        return 0;
    }
    // Reached when next() has cast a raw byte that matches no enumerator.
    return std::nullopt;
}

void appendRecord(std::string& out, Kind kind, std::string_view payload)
{
    out.push_back(static_cast<char>(kind));
    appendLength(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
}

std::string packFields(const std::vector<std::string_view>& fields)
{
    std::string packed;
    for (const std::string_view field : fields) {
        appendLength(packed, static_cast<std::uint32_t>(field.size()));
        packed.append(field);
    }
    return packed;
}

std::optional<std::vector<std::string>> unpackFields(std::string_view payload, std::size_t count)
{
    auto fields = unpackFields(payload);
    if (!fields || fields->size() != count) {
        return std::nullopt;
    }
    return fields;
}

std::optional<std::vector<std::string>> unpackFields(std::string_view payload)
{
    std::vector<std::string> fields;
    // An empty payload is a list of no fields, while a single empty field is four zero bytes.
    while (!payload.empty()) {
        if (payload.size() < 4) {
            return std::nullopt;
        }
        const std::uint32_t length = readLength(payload);
        payload.remove_prefix(4);
        // Compared with what is left, not added to a position, so a huge length cannot overflow
        // the check.
        if (length > payload.size()) {
            return std::nullopt;
        }
        fields.emplace_back(payload.substr(0, length));
        payload.remove_prefix(length);
    }
    return fields;
}

RecordReader::RecordReader(std::vector<Kind> accepted)
    : accepted_(std::move(accepted))
{
}

void RecordReader::append(const char* data, std::size_t size)
{
    // What was taken out goes before more comes in, so that the buffer holds at most one
    // record and what arrived with it.
    buffer_.erase(0, start_);
    start_ = 0;
    buffer_.append(data, size);
}

RecordReader::Status RecordReader::next(Record& record)
{
    const std::string_view rest = std::string_view(buffer_).substr(start_);
    if (rest.empty()) {
        return Status::NeedMore;
    }
    const auto kind = static_cast<Kind>(rest[0]);
    const auto bound = maxPayload(kind);
    // The first byte alone settles this, so a wrong kind is Broken at once, without waiting for a
    // whole header.
    if (!bound || std::find(accepted_.begin(), accepted_.end(), kind) == accepted_.end()) {
        return Status::Broken;
    }
    if (rest.size() < HeaderBytes) {
        return Status::NeedMore;
    }
    const std::uint32_t length = readLength(rest.substr(1));
    // Tested before waiting for the payload; otherwise a false length would keep the buffer
    // growing toward it.
    if (length > *bound) {
        return Status::Broken;
    }
    if (rest.size() < HeaderBytes + length) {
        return Status::NeedMore;
    }
    record.kind = kind;
    record.payload.assign(rest.substr(HeaderBytes, length));
    // Only the offset moves, so taking several records from one read does not shift the buffer
    // each time. NeedMore and Broken leave it where it is, and the next call looks at the same
    // bytes again.
    start_ += HeaderBytes + length;
    return Status::Got;
}

} // namespace glimm::mqtt_wire
