#pragma once

// The MQTT client's connection to the broker, or to the nodes of a cluster in turn: its
// life (connection.cpp), the sign's topics on it (topics.cpp),
// and the clearing of what the sign left there (forget.cpp).

#include "feeds/client/settings.h"
#include "feeds/mqtt_wire.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mosquitto.h>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glimm::mqtt_client {

using Clock = std::chrono::steady_clock;

// The broker hears from the client at least this often, and the client expects its answer
// as soon: a node that went silent (powered off, cut off, not closed) is found within one
// to two of these, and left for the next, as the broker fires the sign's will as soon. A
// ping of two bytes every few seconds costs a broker nothing.
inline constexpr int KeepAliveSeconds = 5;
// How long the client sleeps in poll() at most: libmosquitto's keep-alive needs a call
// now and then, well within KeepAliveSeconds.
inline constexpr int PollMilliseconds = 2000;
// A connection that stays up this long ends an outage: one that the broker drops sooner
// (it takes the login, then closes) is the same outage, said once, retried more slowly.
inline constexpr std::chrono::seconds StableConnection{10};
// Publications whose acknowledgement is awaited, to tell of one the broker refuses: a
// broker that never answers makes the oldest forgotten, not the list grow.
inline constexpr std::size_t MostAwaited = 256;
// How long --forget waits for the broker to take what it clears.
inline constexpr std::chrono::seconds ForgetPatience{10};
// A SUBACK's code at or past this refuses the subscription (0x80 in 3.1.1, a reason in 5).
inline constexpr int SubscriptionRefused = 0x80;
// How long a sign that finds another's "online" under its id waits for that one to answer
// its question before it takes the "online" for one left behind (by a sign that died with
// its broker, which never sent its will): longer than a cluster takes to elect new leaders,
// while a sign that lives answers at once.
inline constexpr std::chrono::seconds ProbePatience{10};
// A copy of the sign's own state on the broker that is not what the sign is, is published
// again this long after it was seen (so that an echo of what the sign has just published
// settles first), and a topic no sooner than HealPacing after its last: two clients that
// disagreed would trade a message every few seconds, not flood the broker.
inline constexpr std::chrono::seconds HealDelay{2};
inline constexpr std::chrono::seconds HealPacing{10};
// The most of a question a sign repeats in its answer.
inline constexpr std::size_t MaxProbeBytes = 64;

// One client's whole life with the broker, on this process's only thread.
class Connection {
public:
    // Goes on reading the sign's records from `fromSign`.
    Connection(const Settings& settings, mqtt_wire::RecordReader& fromSign);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void run();
    // Connects once and clears every retained topic the sign publishes, telling the sign
    // of each; false, with the outage said, when the broker cannot be used.
    bool forget();

private:
    // The node the client is on, or tries next.
    const Node& node() const { return settings_.nodes[node_]; }
    std::string brokerName() const { return node().name(); }
    // Starts a connection to the node, in the MQTT it speaks.
    int connect();
    // Clears the sign's retained topics on the node; why it could not, or nothing.
    std::optional<std::string> forgetOnNode();
    // Subscribes to the sign's retained topics, to learn which hold something.
    void askWhatIsRetained();
    // Serves one connection until it ends; MOSQ_ERR_SUCCESS when the sign has gone.
    int serve();
    // Takes what the sign sent; false once it has gone.
    bool readSign();
    bool takeRecords();
    // Takes what the sign has sent meanwhile, without waiting.
    void answerSign();
    void waitBeforeRetry();
    // Says that the node tried cannot be used, once an outage for each node.
    void outage(const std::string& why);
    // Has the sign say `line` as it stands.
    void say(std::string_view line);
    std::string describe(int result, int error) const;
    // Whether `result` (and `error`) of a connection says the broker closed it.
    static bool closedUnanswered(int result, int error);
    // Publishes retained at QoS 1, so that a broker that refuses it says so.
    void publish(const std::string& topic, std::string_view payload);
    // Says goodbye to the broker, which then drops the will, and sends it what waits.
    void disconnect();
    // Keeps `topic` under `mid` until the broker acknowledges it.
    void await(int mid, const std::string& topic);
    // The topics the sign publishes retained.
    std::vector<std::string> retainedTopics() const;
    // Publishes what the sign said of its board since it was last published.
    void publishStates();

    // Subscribes to the sign's topics; the check of its id, when it is due, goes first.
    void subscribe();
    // The broker answered the subscription to `asked` with `granted`.
    void subscriptionsAnswered(const std::vector<std::string>& asked, std::span<const int> granted);
    // Asks again for the subscriptions the broker refused.
    void resubscribe();
    // Subscribes to `topics` at QoS 0 in one request; libmosquitto's result.
    int subscribeTo(std::vector<std::string> topics, int* mid, int options);
    // Says the sign is online, describes it to Home Assistant, and has its states
    // published again.
    void publishRetained();
    // The first subscription is answered and the id is the sign's: it goes online.
    void goOnline();
    // Asks whoever stands online under the id to answer (on TOPIC/ID/probe, answered on
    // TOPIC/ID/probe/answer); given up after ProbePatience.
    void askTheOneOnline();
    // Nobody answered: the "online" was left behind, and the name is taken over.
    void takeTheNameOver();
    // Answers the question another sign asked, that this one lives.
    void answerQuestion();

    // The sign's own retained topics, each as it stands on the broker.
    enum class Own : std::size_t { Availability, State, Text, Direction, Count };
    // Watches them once the sign is online: a copy that a cluster lost, a will that an old
    // connection fired late, or an overwrite by hand is put right.
    void watchOwnTopics();
    // The broker's copy of `which` is what the sign is (`right`), or is not.
    void brokerHolds(Own which, bool right);
    // Publishes again what the broker holds wrong.
    void heal();
    // Has the next heal come at `due` at the latest.
    void healBy(Clock::time_point due);

    static void onConnect(mosquitto*, void* self, int reason, int, const mosquitto_property*);
    static void onSubscribe(mosquitto*, void* self, int mid, int, const int*,
                            const mosquitto_property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mosquitto_property*);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    static void onPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*);

    const Settings& settings_;
    mqtt_wire::RecordReader& fromSign_;
    mosquitto* client_ = nullptr;
    mosquitto_property* connectProperties_ = nullptr;
    bool signGone_ = false;
    bool connected_ = false;
    Clock::time_point connectedAt_;
    bool loginRefused_ = false;
    // Which nodes' reasons this outage has said: each node's once, so that a cluster whose
    // nodes fail for reasons of their own (one's certificate expired, another's host
    // renamed) is told of each.
    std::vector<bool> outageSaid_;
    // The node tried now, and how many have failed in turn since one held or the client
    // waited: it waits only once all have.
    std::size_t node_ = 0;
    std::size_t failedInTurn_ = 0;
    // The MQTT the client speaks. After a broker refused 5 for want of it, or closed a
    // connection in 5 before answering it, 3.1.1 from then on: the nodes of one cluster run
    // one broker, and a failover spends no round trip on learning it again.
    int protocol_;
    // The node refused the connection for its MQTT, and is to be tried again at once.
    bool protocolRefused_ = false;
    // Whether this connection must check the sign's id: only the client's first, as the
    // sign's own "online" may stand from before an outage, on any node of a cluster.
    bool checkSignId_ = true;
    // What the sign last said of its board, and what of it this connection has published.
    // Each is published retained once online, and again after an outage.
    std::optional<bool> running_;
    std::optional<bool> published_;
    std::optional<std::string> text_;
    std::optional<std::string> publishedText_;
    std::optional<std::string> direction_;
    std::optional<std::string> publishedDirection_;
    // Whether this client said "online" for the sign, and so must say "offline" as it goes.
    bool online_ = false;
    // Whether the broker has answered this connection's subscription to the sign's topics,
    // which ends the id check; and whether another sign's "online" stood retained under the
    // id before that.
    bool subscriptionAnswered_ = false;
    bool idTaken_ = false;
    // While the one online under the id is asked to answer: the question, and when it is
    // given up.
    std::optional<std::string> probe_;
    Clock::time_point probeGivenUpAt_;
    // A question another sign asked this one, to be answered; only the newest waits.
    std::optional<std::string> question_;
    // Which of the sign's own topics the broker holds wrong, when each was last put right,
    // and when the next is due.
    std::array<bool, static_cast<std::size_t>(Own::Count)> wrong_{};
    std::array<Clock::time_point, static_cast<std::size_t>(Own::Count)> healedAt_{};
    std::optional<Clock::time_point> healAt_;
    // The sign's topics not yet held: all of them until the broker first answers, then
    // those it refused (a cluster that has just lost a node may, for a few seconds), asked
    // for again from resubscribeAt_; and the request for them that awaits an answer.
    std::vector<std::string> refusedTopics_;
    Clock::time_point resubscribeAt_;
    int resubscribedBy_ = -1;
    std::chrono::milliseconds resubscribeWait_;
    bool subscriptionRefusalSaid_ = false;
    // What libmosquitto last logged as an error.
    std::string lastError_;
    // Publications awaiting the broker's acknowledgement, by message id, each with when it
    // was sent (ids wrap at 65,535, so the lowest is not the oldest), and the topics whose
    // refusal has been said.
    struct Awaited {
        std::uint64_t sent;
        std::string topic;
    };
    std::map<int, Awaited> awaited_;
    std::uint64_t sent_ = 0;
    std::set<std::string> refusalsSaid_;
    // With --forget: the sign's retained topics, each with whether it held a message when the
    // client came, known once the broker has answered a second subscription after the first (its
    // retained messages come before that answer), which forgetBarrier_ waits for.
    std::map<std::string, bool> heldRetained_;
    int forgetBarrier_ = -1;
    bool retainedKnown_ = false;
    std::chrono::milliseconds backoff_;
};

} // namespace glimm::mqtt_client
