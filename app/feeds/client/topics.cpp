// The sign's topics on a connection: what it subscribes to and takes, what it publishes
// retained and what it hears of that, and Home Assistant's configurations.

#include "feeds/client/connection.h"
#include "feeds/client/link.h"
#include "feeds/mqtt_discovery.h"

#include <algorithm>
#include <cstdio>
#include <mqtt_protocol.h>
#include <random>
#include <utility>

namespace glimm::mqtt_client {

using namespace std::chrono_literals;
namespace wire = mqtt_wire;

std::vector<std::string> Connection::retainedTopics() const
{
    std::vector<std::string> topics{settings_.ownTopic("availability"), settings_.ownTopic("state"),
                                    settings_.ownTopic("text/state"),
                                    settings_.ownTopic("direction/state")};
    if (!settings_.discoveryPrefix.empty()) {
        for (const auto& config :
             mqtt_discovery::configsOf({settings_.topic, settings_.signId, settings_.version},
                                       settings_.discoveryPrefix)) {
            topics.push_back(config.topic);
        }
    }
    return topics;
}

void Connection::publishStates()
{
    // What is published now is what the broker will hold: a copy seen wrong before it is
    // no longer to be put right.
    if (running_ && running_ != published_) {
        publish(settings_.ownTopic("state"), *running_ ? "running" : "paused");
        published_ = running_;
        wrong_[static_cast<std::size_t>(Own::State)] = false;
    }
    if (text_ && text_ != publishedText_) {
        publish(settings_.ownTopic("text/state"), *text_);
        publishedText_ = text_;
        wrong_[static_cast<std::size_t>(Own::Text)] = false;
    }
    if (direction_ && direction_ != publishedDirection_) {
        publish(settings_.ownTopic("direction/state"), *direction_);
        publishedDirection_ = direction_;
        wrong_[static_cast<std::size_t>(Own::Direction)] = false;
    }
}

void Connection::publish(const std::string& topic, std::string_view payload)
{
    int mid = 0;
    if (mosquitto_publish_v5(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, true, nullptr) == MOSQ_ERR_SUCCESS) {
        await(mid, topic);
    }
}

void Connection::await(int mid, const std::string& topic)
{
    if (awaited_.size() >= MostAwaited) {
        // A broker that never answers makes the oldest forgotten.
        awaited_.erase(
            std::min_element(awaited_.begin(), awaited_.end(), [](const auto& a, const auto& b) {
                return a.second.sent < b.second.sent;
            }));
    }
    awaited_[mid] = {++sent_, topic};
}

void Connection::onPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*)
{
    auto& connection = *static_cast<Connection*>(self);
    const auto awaited = connection.awaited_.find(mid);
    if (awaited == connection.awaited_.end()) {
        return;
    }
    const std::string topic = std::move(awaited->second.topic);
    connection.awaited_.erase(awaited);
    if (connection.settings_.forget && reason < 0x80) {
        // Whether it held something, then the topic.
        const auto held = connection.heldRetained_.find(topic);
        std::string record(1, held != connection.heldRetained_.end() && held->second ? '1' : '0');
        record += topic.substr(0, wire::MaxOutageBytes - 1);
        connection.signGone_ = !sendRecord(wire::Kind::Forgotten, record) || connection.signGone_;
    }
    // A broker whose access list keeps the sign from a topic answers with a reason (MQTT 5);
    // without this line the sign would look well while nobody hears it. Once a topic.
    if (reason >= 0x80 && connection.refusalsSaid_.insert(topic).second) {
        connection.say("the MQTT broker at " + connection.brokerName() +
                       " refused the sign's message on " + topic + ": " +
                       mosquitto_reason_string(reason));
    }
}

void Connection::subscribe()
{
    const bool v5 = protocol_ == MQTT_PROTOCOL_V5;
    if (checkSignId_) {
        // A broker answers a subscription with its acknowledgement and then the retained
        // messages, before it reads anything more from this client: once the next
        // subscription is acknowledged, the availability that stood before this sign
        // came has arrived, if any did. At QoS 0 it is not held back behind others in
        // flight. This client publishes there only once the check is done and the topic
        // left, so 3.1.1, which has no no-local, hears nothing of its own either.
        const std::string availability = settings_.ownTopic("availability");
        mosquitto_subscribe_v5(client_, nullptr, availability.c_str(), 0,
                               v5 ? MQTT_SUB_OPT_NO_LOCAL : 0, nullptr);
    }
    idTaken_ = false;
    const std::vector<std::string> topics = {settings_.topic,
                                             settings_.switchTopic(),
                                             settings_.ownTopic("text"),
                                             settings_.ownTopic("switch"),
                                             settings_.ownTopic("direction"),
                                             settings_.roomTopic("notify"),
                                             settings_.ownTopic("notify"),
                                             settings_.roomTopic("dismiss"),
                                             settings_.ownTopic("dismiss"),
                                             settings_.ownTopic("probe")};
    refusedTopics_ = topics;
    resubscribe();
}

int Connection::subscribeTo(std::vector<std::string> topics, int* mid, int options)
{
    std::vector<char*> names;
    for (std::string& topic : topics) {
        names.push_back(topic.data());
    }
    return mosquitto_subscribe_multiple(client_, mid, static_cast<int>(names.size()), names.data(),
                                        0, options, nullptr);
}

void Connection::resubscribe()
{
    // Over 5, a message published retained says so even when it comes live, so that the
    // sign tells `mosquitto_pub -r -n`, which clears a retained one, from a message.
    const int options = protocol_ == MQTT_PROTOCOL_V5 ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0;
    if (subscribeTo(refusedTopics_, &resubscribedBy_, options) != MOSQ_ERR_SUCCESS) {
        // Not sent: the connection is going, and the next subscribes anew.
        resubscribedBy_ = -1;
    }
}

void Connection::subscriptionsAnswered(const std::vector<std::string>& asked,
                                       std::span<const int> granted)
{
    const bool first = !std::exchange(subscriptionAnswered_, true);
    resubscribedBy_ = -1;
    if (first && checkSignId_) {
        if (idTaken_) {
            // Another sign's "online" stands: one that lives answers for it, and this
            // sign ends; one left behind does not, and this sign takes its name.
            askTheOneOnline();
        } else {
            const std::string availability = settings_.ownTopic("availability");
            mosquitto_unsubscribe(client_, nullptr, availability.c_str());
            checkSignId_ = false;
        }
    }
    std::vector<std::string> refused;
    int reason = 0;
    for (std::size_t i = 0; i < asked.size() && i < granted.size(); ++i) {
        if (granted[i] >= SubscriptionRefused) {
            refused.push_back(asked[i]);
            reason = granted[i];
        }
    }
    refusedTopics_ = std::move(refused);
    if (!refusedTopics_.empty()) {
        // Asked again, with the back-off: a cluster that has just lost a node refuses for a
        // few seconds, and a sign that gave up would stand deaf until its next connection.
        if (!std::exchange(subscriptionRefusalSaid_, true)) {
            std::string topics;
            for (const std::string& topic : refusedTopics_) {
                topics += (topics.empty() ? "" : ", ") + topic;
            }
            say("the MQTT broker at " + brokerName() + " refused the sign's subscription to " +
                topics + ": " + mosquitto_reason_string(reason) + "; asking again");
        }
        resubscribeAt_ = Clock::now() + resubscribeWait_;
        resubscribeWait_ = std::min(resubscribeWait_ * 2, settings_.longestRetry);
    }
    if (probe_) {
        // Online only once the question is settled.
    } else if (first) {
        goOnline();
    } else if (refusedTopics_.empty()) {
        // A cluster that refused subscriptions may have lost what was published meanwhile:
        // once they hold, the sign's retained topics are published again.
        publishRetained();
    }
}

void Connection::goOnline()
{
    publishRetained();
    watchOwnTopics();
    signGone_ = !sendRecord(wire::Kind::Connected, brokerName()) || signGone_;
}

void Connection::watchOwnTopics()
{
    // After "online" is published, which the broker takes first: it comes back as it now
    // stands. The states follow, and what stood before them comes first, put right by
    // their echo.
    subscribeTo({settings_.ownTopic("availability"), settings_.ownTopic("state"),
                 settings_.ownTopic("text/state"), settings_.ownTopic("direction/state")},
                nullptr, 0);
}

void Connection::brokerHolds(Own which, bool right)
{
    const auto index = static_cast<std::size_t>(which);
    wrong_[index] = !right;
    if (!right) {
        healBy(std::max(Clock::now() + HealDelay, healedAt_[index] + HealPacing));
    }
}

void Connection::healBy(Clock::time_point due)
{
    healAt_ = healAt_ ? std::min(*healAt_, due) : due;
}

void Connection::heal()
{
    healAt_.reset();
    if (!online_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    for (std::size_t index = 0; index < wrong_.size(); ++index) {
        if (!wrong_[index]) {
            continue;
        }
        if (now < healedAt_[index] + HealPacing) {
            // Put right a moment ago: its turn comes again.
            healBy(healedAt_[index] + HealPacing);
            continue;
        }
        wrong_[index] = false;
        healedAt_[index] = now;
        switch (static_cast<Own>(index)) {
        case Own::Availability:
            publish(settings_.ownTopic("availability"), "online");
            break;
        case Own::State:
            published_.reset();
            break;
        case Own::Text:
            publishedText_.reset();
            break;
        case Own::Direction:
        case Own::Count:
            publishedDirection_.reset();
            break;
        }
    }
}

void Connection::askTheOneOnline()
{
    // A question nobody else asks: 16 random bytes, in hex.
    std::random_device random;
    std::string question;
    for (int i = 0; i < 4; ++i) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
        question += hex;
    }
    probe_ = question;
    probeGivenUpAt_ = Clock::now() + ProbePatience;
    // Asked after the subscription to the answer, which the broker takes first.
    const std::string answers = settings_.ownTopic("probe/answer");
    mosquitto_subscribe(client_, nullptr, answers.c_str(), 0);
    const std::string probe = settings_.ownTopic("probe");
    mosquitto_publish_v5(client_, nullptr, probe.c_str(), static_cast<int>(question.size()),
                         question.data(), 1, false, nullptr);
}

void Connection::answerQuestion()
{
    const std::string question = *std::exchange(question_, std::nullopt);
    const std::string answers = settings_.ownTopic("probe/answer");
    // At QoS 1, as everything the client publishes: libmosquitto tells of a publication at
    // QoS 0 as it writes it, under a lock its callbacks take in the other order.
    mosquitto_publish_v5(client_, nullptr, answers.c_str(), static_cast<int>(question.size()),
                         question.data(), 1, false, nullptr);
}

void Connection::takeTheNameOver()
{
    probe_.reset();
    for (const char* leaf : {"probe/answer", "availability"}) {
        mosquitto_unsubscribe(client_, nullptr, settings_.ownTopic(leaf).c_str());
    }
    checkSignId_ = false;
    say("no sign answered for the 'online' that stood under '" + settings_.signId +
        "' on the MQTT broker at " + brokerName() +
        ": it was left behind by a sign that is gone, and this sign takes the name over");
    goOnline();
}

void Connection::publishRetained()
{
    publish(settings_.ownTopic("availability"), "online");
    online_ = true;
    if (!settings_.discoveryPrefix.empty()) {
        for (const auto& config :
             mqtt_discovery::configsOf({settings_.topic, settings_.signId, settings_.version},
                                       settings_.discoveryPrefix)) {
            publish(config.topic, config.payload);
        }
    }
    // What stood before an outage, or a will, is put right at once.
    published_.reset();
    publishedText_.reset();
    publishedDirection_.reset();
}

void Connection::onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted,
                             const mosquitto_property*)
{
    auto& connection = *static_cast<Connection*>(self);
    if (connection.settings_.forget) {
        connection.retainedKnown_ = connection.retainedKnown_ || mid == connection.forgetBarrier_;
        return;
    }
    if (mid == connection.resubscribedBy_ && mid >= 0) {
        const std::vector<std::string> asked = connection.refusedTopics_;
        connection.subscriptionsAnswered(
            asked, std::span<const int>(granted, granted != nullptr ? std::max(count, 0) : 0));
    }
}

void Connection::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                           const mosquitto_property*)
{
    auto& connection = *static_cast<Connection*>(self);
    if (connection.signGone_) {
        return;
    }
    const Settings& settings = connection.settings_;
    const std::string_view topic(message->topic != nullptr ? message->topic : "");
    const auto size = static_cast<std::size_t>(std::max(message->payloadlen, 0));
    const std::string_view whole(static_cast<const char*>(message->payload), size);
    if (settings.forget) {
        // Only the sign's own topics count, whatever else a broker sends.
        const auto held = connection.heldRetained_.find(std::string(topic));
        if (held != connection.heldRetained_.end() && !connection.retainedKnown_ &&
            message->retain && size > 0) {
            held->second = true;
        }
        return;
    }
    if (topic == settings.ownTopic("probe")) {
        // Another sign asks whether this one lives: it does, once online.
        // Answered from the serve loop: libmosquitto holds locks of its own around this
        // callback that a publication from inside it would take in another order.
        if (connection.online_ && !message->retain && size <= MaxProbeBytes) {
            connection.question_ = std::string(whole);
        }
        return;
    }
    if (topic == settings.ownTopic("probe/answer")) {
        if (connection.probe_ && whole == *connection.probe_) {
            // A sign that lives holds the id: this one ends on hearing it, and this client
            // leaves, publishing nothing.
            connection.probe_.reset();
            sendRecord(wire::Kind::IdTaken, connection.brokerName());
            connection.signGone_ = true;
        }
        return;
    }
    if (topic == settings.ownTopic("availability")) {
        if (connection.online_) {
            connection.brokerHolds(Own::Availability, whole == "online");
        } else {
            // Only what stood retained before this sign came tells of another sign.
            connection.idTaken_ = connection.idTaken_ || (message->retain && whole == "online");
        }
        return;
    }
    if (connection.online_) {
        if (topic == settings.ownTopic("state") && connection.running_) {
            connection.brokerHolds(Own::State,
                                   whole == (*connection.running_ ? "running" : "paused"));
            return;
        }
        if (topic == settings.ownTopic("text/state") && connection.text_) {
            connection.brokerHolds(Own::Text, whole == *connection.text_);
            return;
        }
        if (topic == settings.ownTopic("direction/state") && connection.direction_) {
            connection.brokerHolds(Own::Direction, whole == *connection.direction_);
            return;
        }
    }
    wire::Kind kind;
    if (topic == settings.topic) {
        kind = wire::Kind::Text;
    } else if (topic == settings.ownTopic("text")) {
        kind = wire::Kind::OwnText;
    } else if (topic == settings.switchTopic() || topic == settings.ownTopic("switch")) {
        kind = wire::Kind::Switch;
    } else if (topic == settings.ownTopic("direction")) {
        kind = wire::Kind::Direction;
    } else if (topic == settings.roomTopic("notify") || topic == settings.ownTopic("notify")) {
        kind = wire::Kind::Notify;
    } else if (topic == settings.roomTopic("dismiss") || topic == settings.ownTopic("dismiss")) {
        kind = wire::Kind::Dismiss;
    } else {
        return;
    }
    if (kind == wire::Kind::Notify || kind == wire::Kind::Dismiss || kind == wire::Kind::Switch) {
        // Whose topic it came on, and whether it stood retained, go first: the sign names
        // the topic in its lines, and takes no notification that stood.
        const bool own = topic == settings.ownTopic("notify") ||
                         topic == settings.ownTopic("dismiss") ||
                         topic == settings.ownTopic("switch");
        const unsigned flags = (own ? unsigned{wire::OwnTopic} : 0U) |
                               (message->retain ? unsigned{wire::Retained} : 0U);
        std::string record(1, static_cast<char>('0' + flags));
        record += whole.substr(0, *wire::maxPayload(kind) - 1);
        connection.signGone_ = !sendRecord(kind, record) || connection.signGone_;
        return;
    }
    // One byte past the largest text is enough to refuse it as too large.
    const std::string_view payload = whole.substr(0, *wire::maxPayload(kind));
    connection.signGone_ = !sendRecord(kind, payload) || connection.signGone_;
}

} // namespace glimm::mqtt_client
