#pragma once

// What the sign and its MQTT client process say to each other over their socket: records
// of a kind byte, a 32-bit little-endian length and that many bytes. Plain C++, no Qt: the
// client links nothing it does not need. Each side bounds what it takes by kind, so that
// neither can make the other hold more than a record's worth.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimm::mqtt_wire {

enum class Kind : char {
    // From the sign: how to reach the broker, sent once, first; whether the board runs, the
    // text it shows and its direction ("auto", "ltr" or "rtl"), each when it changes.
    Settings = 'S',
    Running = 'R',
    TextState = 'X',
    DirectionState = 'Y',
    // And an event, a small JSON object for TOPIC/ID/event.
    Event = 'E',
    // From the client: a message on the room's topic, one on the sign's own text topic, one
    // on either switch topic, an outage said in a line, a connection that is up and
    // subscribed, and another sign found online under this sign's id.
    Text = 'T',
    OwnText = 'U',
    Switch = 'W',
    Direction = 'D',
    // A message on the room's or the sign's own notify, dismiss or switch topic, after a
    // byte '0' + the TopicFlags it came with.
    Notify = 'N',
    Dismiss = 'M',
    Outage = 'O',
    // These two name the broker the client is on (HOST:PORT): one node of a cluster.
    Connected = 'C',
    IdTaken = 'I',
    // A line for the sign to say on standard error as it stands (a publication the broker
    // refused, say); and, for --forget, the retained topics cleared, one a record, after a
    // byte '1' when the topic held a message and '0' when it was empty already.
    Said = 'L',
    Forgotten = 'F',
    // The sign asks whether the client still answers (Ping, with nothing), and the client
    // answers (Pong, with nothing): a client frozen or stuck is ended and started again.
    Ping = 'P',
    Pong = 'Q',
};

// What the first byte of a Notify, Dismiss or Switch record says, less '0'.
enum TopicFlags : unsigned {
    // It came on the sign's own topic, not the room's.
    OwnTopic = 1,
    // It was retained on the broker.
    Retained = 2,
};

inline constexpr std::size_t HeaderBytes = 5;
// A text of at most 1 MiB, and one byte more to tell that it is too large.
inline constexpr std::uint32_t MaxTextBytes = 1024 * 1024 + 1;
// A switch message longer than a few words is neither "start" nor "pause".
inline constexpr std::uint32_t MaxSwitchBytes = 64;
inline constexpr std::uint32_t MaxDirectionBytes = 64;
// Whose topic it came on, and a notification as large as a text; or an id of 64
// characters, and a byte more to tell that it is too long.
inline constexpr std::uint32_t MaxNotifyBytes = 1 + MaxTextBytes;
inline constexpr std::uint32_t MaxDismissBytes = 1 + 64 * 4 + 1;
inline constexpr std::uint32_t MaxOutageBytes = 1024;
// A host name of 253 bytes, bracketed, and a port.
inline constexpr std::uint32_t MaxBrokerNameBytes = 264;
// An event repeats a text cut to fit in this.
inline constexpr std::uint32_t MaxEventBytes = 64 * 1024;
// Room for every setting at the most the sign lets it be: a topic, a discovery prefix and
// a user of an MQTT string's 65,535 bytes each, a password, a path and the nodes.
inline constexpr std::uint32_t MaxSettingsBytes = 256 * 1024;

// The fields of the Settings record, in their order: the sign writes them so, the client
// reads them so. Flags are "1" or "0", times whole milliseconds, the nodes packed as HOST,
// PORT, HOST, PORT...
enum class SettingsField : std::size_t {
    Tls,
    Nodes,
    Protocol, // "5", "3.1.1", or empty for either
    User,
    HasPassword,
    Password,
    Topic,
    CaFile,
    FirstRetry,
    LongestRetry,
    SignId,
    CheckSignId,
    DiscoveryPrefix,
    Version,
    Forget,
    Count
};
constexpr std::size_t fieldIndex(SettingsField field)
{
    return static_cast<std::size_t>(field);
}

// Whether a record of `kind` states what is so now, so that a newer one makes an older one
// still waiting needless: whether the board runs, its text and its direction.
bool replacesEarlier(Kind kind);

// The most a record of `kind` may carry; nothing for a kind that is not known.
std::optional<std::uint32_t> maxPayload(Kind kind);

// Appends one record to `out`.
void appendRecord(std::string& out, Kind kind, std::string_view payload);

// Fields packed into one payload, each with its length before it.
std::string packFields(const std::vector<std::string_view>& fields);
// The fields of `payload`, or nothing when they are not whole.
std::optional<std::vector<std::string>> unpackFields(std::string_view payload);
// The fields of `payload`, or nothing when it is not exactly `count` of them.
std::optional<std::vector<std::string>> unpackFields(std::string_view payload, std::size_t count);

// Takes records out of a byte stream, accepting only `accepted` kinds within their bounds.
class RecordReader {
public:
    explicit RecordReader(std::vector<Kind> accepted);

    struct Record {
        Kind kind;
        std::string payload;
    };
    enum class Status { NeedMore, Got, Broken };

    // Appends bytes read from the stream.
    void append(const char* data, std::size_t size);
    // The next whole record into `record`; Broken for an unknown kind or a length past its
    // kind's bound, after which the stream can no longer be trusted.
    Status next(Record& record);

private:
    std::vector<Kind> accepted_;
    std::string buffer_;
    std::size_t start_ = 0;
};

} // namespace glimm::mqtt_wire
