#include "feeds/mqtt_feed.h"

#include "feeds/mqtt_settings_record.h"
#include "text/direction_name.h"
#include "text/message_text.h"
#include "text/notification.h"

#include <QJsonDocument>
#include <cstdio>

namespace glimm::app {
namespace {

namespace wire = mqtt_wire;

// Events a second that go out as they come; the rest are counted in one more.
constexpr int EventsPerSecond = 10;

// The text as the client publishes it: as the board shows it, without the line break a
// text box leaves after its last line, and whole, or, past the most a record holds, cut at
// a character's end.
std::string textStateOf(QString text)
{
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
        text.chop(1);
    }
    return utf8Prefix(text.toUtf8(), wire::MaxTextBytes - 1).toStdString();
}

// What a record from the client says of the topic it came on, in its first byte.
struct Came {
    // On the sign's own topic rather than the room's.
    bool own = false;
    // Retained on the broker: it stood there before the sign came.
    bool retained = false;
    std::string payload;
};

Came cameOf(const std::string& record)
{
    const auto flags = static_cast<unsigned char>(record.front()) - '0';
    return {(flags & wire::OwnTopic) != 0, (flags & wire::Retained) != 0, record.substr(1)};
}

// A reason as the end of a sentence: libmosquitto's own end in a full stop.
QString clause(QString why)
{
    while (why.endsWith(u'.')) {
        why.chop(1);
    }
    return why;
}

} // namespace

MqttFeed::MqttFeed(MqttSettings settings, QObject* parent)
    : TextFeed(parent)
    , settings_(std::move(settings))
    , events_(EventsPerSecond, [this](qint64 held) { eventsHeld(held); })
    , restartWait_(settings_.firstRetry)
    , client_([this](MqttClientProcess::Records&& records) { take(std::move(records)); },
              [this](const QString& why, bool) { clientEnded(why); })
{
    restart_.setSingleShot(true);
    connect(&restart_, &QTimer::timeout, this, &MqttFeed::startClient);
    client_.watchAnswers(settings_.clientPatience);
    startClient();
}

void MqttFeed::send(mqtt_wire::Kind kind, std::string_view payload)
{
    if (!client_.send(kind, payload) && kind == wire::Kind::Event) {
        events_.hold();
    }
}

void MqttFeed::boardRunning(bool running)
{
    running_ = running;
    send(wire::Kind::Running, running ? "1" : "0");
}

void MqttFeed::boardText(const QString& text)
{
    if (boardText_ != text) {
        copiesShown_ = 0;
    }
    boardText_ = text;
    send(wire::Kind::TextState, textStateOf(text));
}

void MqttFeed::boardDirection(TGlimmage::TDirection direction)
{
    boardDirection_ = direction;
    send(wire::Kind::DirectionState, directionName(direction));
}

void MqttFeed::boardShowedCopy(const QString& text)
{
    // A copy of an earlier text, still on the board when the text changed, is no copy of
    // the text the sign stands for now.
    if (text != boardText_) {
        return;
    }
    ++copiesShown_;
    sendEvent({{QStringLiteral("event"), QStringLiteral("shown")},
               {QStringLiteral("text"), text},
               {QStringLiteral("copies"), copiesShown_}});
}

void MqttFeed::boardNotification(const Notification& notification, const char* state)
{
    if (qstrcmp(state, "dropped") == 0) {
        // Said as a refusal is: a flood of notifications floods neither the terminal nor
        // the events.
        const QString source = notification.source.isEmpty() ? QStringLiteral("MQTT notifications")
                                                             : notification.source;
        refuse(source, QStringLiteral("%1: %2 notifications were waiting; dropped the oldest of "
                                      "the lowest priority, '%3'")
                           .arg(source)
                           .arg(MaxWaitingNotifications)
                           .arg(displayName(utf8Prefix(notification.text.toUtf8(), 60))));
    }
    QJsonObject event{{QStringLiteral("event"), QStringLiteral("notification")},
                      {QStringLiteral("state"), QLatin1String(state)},
                      {QStringLiteral("text"), notification.text}};
    if (!notification.id.isEmpty()) {
        event.insert(QStringLiteral("id"), notification.id);
    }
    sendEvent(std::move(event));
}

QString MqttFeed::topicName(const char* leaf, bool own) const
{
    return displayName(own ? settings_.ownTopic(leaf) : settings_.topic + '/' + leaf);
}

void MqttFeed::takeNotification(const std::string& payload, bool own)
{
    const NotificationRead read = readNotification(QByteArray::fromStdString(payload));
    for (const QString& key : read.unknownKeys) {
        if (unknownKeysSaid_.size() < MostUnknownKeysKept && !unknownKeysSaid_.contains(key)) {
            unknownKeysSaid_.insert(key);
            refuseOn(
                topicName("notify", own),
                QStringLiteral("unknown key '%1' ignored").arg(displayName(key.left(64).toUtf8())));
        }
    }
    if (!read.notification) {
        refuseOn(topicName("notify", own),
                 QStringLiteral("%1; no notification shown").arg(read.error));
        return;
    }
    Notification notification = *read.notification;
    notification.source = QStringLiteral("MQTT topic %1").arg(topicName("notify", own));
    emit notificationArrived(notification);
}

void MqttFeed::takeDismiss(const std::string& payload, bool own)
{
    const QByteArray id = QByteArray::fromStdString(payload).trimmed();
    if (firstInvalidUtf8(id) || id.contains('\0') ||
        QString::fromUtf8(id).size() > MaxNotificationIdLength) {
        refuseOn(
            topicName("dismiss", own),
            QStringLiteral("'%1' is no notification id; ignored").arg(displayName(id.left(64))));
        return;
    }
    emit dismissAsked(QString::fromUtf8(id));
}

void MqttFeed::refuseOn(const QString& topic, const QString& what)
{
    const QString source = QStringLiteral("MQTT topic %1").arg(topic);
    refuse(source, QStringLiteral("%1: %2").arg(source, what));
}

void MqttFeed::refuse(const QString& source, const QString& line)
{
    // Lines and events are each paced: a flood of bad messages floods neither, and every
    // refusal is an event or counted in one.
    refusals_.say(source, line);
    sendEvent(
        {{QStringLiteral("event"), QStringLiteral("refused")}, {QStringLiteral("reason"), line}});
}

void MqttFeed::sendEvent(QJsonObject event)
{
    if (events_.pass()) {
        publishEvent(std::move(event));
    }
}

void MqttFeed::eventsHeld(qint64 held)
{
    publishEvent(
        {{QStringLiteral("event"), QStringLiteral("suppressed")}, {QStringLiteral("count"), held}});
}

void MqttFeed::publishEvent(QJsonObject event)
{
    QByteArray json = QJsonDocument(event).toJson(QJsonDocument::Compact);
    // A long text is cut, by halves, until the event fits; the event says it was.
    for (QString text = event.value(QStringLiteral("text")).toString();
         json.size() > static_cast<qsizetype>(wire::MaxEventBytes) && !text.isEmpty();) {
        text.truncate(text.size() / 2);
        if (!text.isEmpty() && text.back().isHighSurrogate()) {
            text.chop(1);
        }
        event.insert(QStringLiteral("text"), text);
        event.insert(QStringLiteral("cut"), true);
        json = QJsonDocument(event).toJson(QJsonDocument::Compact);
    }
    send(wire::Kind::Event, json.toStdString());
}

std::string MqttFeed::boardRecords() const
{
    std::string records;
    if (running_) {
        wire::appendRecord(records, wire::Kind::Running, *running_ ? "1" : "0");
    }
    if (boardText_) {
        wire::appendRecord(records, wire::Kind::TextState, textStateOf(*boardText_));
    }
    if (boardDirection_) {
        wire::appendRecord(records, wire::Kind::DirectionState, directionName(*boardDirection_));
    }
    return records;
}

void MqttFeed::startClient()
{
    if (const auto why =
            client_.start(settings_.clientProgram, SettingsRecord(settings_) + boardRecords())) {
        clientEnded(*why);
    }
}

void MqttFeed::take(MqttClientProcess::Records&& records)
{
    const wire::RecordReader::Record* newestText = nullptr;
    const wire::RecordReader::Record* newestOwnText = nullptr;
    std::optional<bool> newestSwitch;
    std::optional<TGlimmage::TDirection> newestDirection;
    // Each notification and dismissal counts, in the order they came.
    std::vector<const wire::RecordReader::Record*> notices;
    for (const auto& record : records) {
        switch (record.kind) {
        case wire::Kind::Notify:
        case wire::Kind::Dismiss:
            if (!record.payload.empty()) {
                notices.push_back(&record);
            }
            break;
        case wire::Kind::Text:
            newestText = &record;
            break;
        case wire::Kind::OwnText:
            newestOwnText = &record;
            break;
        case wire::Kind::IdTaken:
            // The client leaves the broker of itself, and is not started again.
            failed_ = true;
            emit failed(QStringLiteral("another sign is online as '%1' on the MQTT broker at "
                                       "%2; give each sign its own --sign-id")
                            .arg(QString::fromUtf8(settings_.signId), nodeNamed(record.payload)));
            return;
        case wire::Kind::Switch:
            if (record.payload.empty()) {
                break;
            }
            if (const Came came = cameOf(record.payload);
                came.payload == "start" || came.payload == "pause") {
                newestSwitch = came.payload == "start";
            } else {
                refuseOn(topicName("switch", came.own),
                         QStringLiteral("'%1' is neither start nor pause; ignored")
                             .arg(displayName(QByteArray::fromStdString(came.payload))));
            }
            break;
        case wire::Kind::Direction:
            if (const auto direction = directionNamed(record.payload)) {
                newestDirection = direction;
            } else {
                refuseOn(displayName(settings_.ownTopic("direction")),
                         QStringLiteral("'%1' is not auto, ltr or rtl; ignored")
                             .arg(displayName(QByteArray::fromStdString(record.payload))));
            }
            break;
        case wire::Kind::Outage:
            std::fprintf(stderr, "glimm: %s; retrying\n",
                         qPrintable(clause(QString::fromUtf8(record.payload))));
            sayConnected_ = true;
            break;
        case wire::Kind::Said:
            std::fprintf(stderr, "glimm: %s\n", qPrintable(QString::fromUtf8(record.payload)));
            break;
        case wire::Kind::Connected:
            connected_.start();
            // Said in its place among the outages.
            sayConnectedTo(nodeNamed(record.payload));
            // Should the client have to start again, the id is this sign's already.
            settings_.checkSignId = false;
            break;
        default:
            break;
        }
    }
    if (newestText != nullptr) {
        takeText(newestText->payload, false);
    }
    if (newestOwnText != nullptr) {
        takeText(newestOwnText->payload, true);
    }
    if (newestSwitch) {
        emit switchAsked(*newestSwitch);
    }
    if (newestDirection) {
        emit directionAsked(*newestDirection);
    }
    for (const auto* notice : notices) {
        const Came came = cameOf(notice->payload);
        const bool notify = notice->kind == wire::Kind::Notify;
        if (came.retained && came.payload.empty()) {
            // Housekeeping: a retained message cleared, which asks nothing of the sign.
            continue;
        }
        if (came.retained) {
            // A notification is of its moment: one that stood on the broker would come
            // again at every reconnection and every start. Said once.
            if (!std::exchange(staleSaid_, true)) {
                std::fprintf(stderr,
                             "glimm: MQTT topic %s: a retained %s is stale and not taken; "
                             "publish notifications without retain\n",
                             qPrintable(topicName(notify ? "notify" : "dismiss", came.own)),
                             notify ? "notification" : "dismissal");
            }
            continue;
        }
        if (notify) {
            takeNotification(came.payload, came.own);
        } else {
            takeDismiss(came.payload, came.own);
        }
    }
}

QString MqttFeed::nodeNamed(const std::string& name) const
{
    // The client, which parses what brokers send, says only names it was given: anything
    // else is not repeated.
    const QString said = QString::fromStdString(name);
    for (const BrokerNode& node : settings_.nodes) {
        if (node.name() == said) {
            return said;
        }
    }
    return settings_.brokerName();
}

void MqttFeed::sayConnectedTo(const QString& node)
{
    // After an outage said, its end is said too, so that a journal shows how long the sign
    // was deaf; and on which node of a cluster it is now, when that changed. The client
    // tries the first node first.
    const QString before = std::exchange(node_, node);
    const QString was = before.isEmpty() ? settings_.brokerName() : before;
    if (was != node_) {
        std::fprintf(stderr, "glimm: connected to the MQTT broker at %s instead of %s\n",
                     qPrintable(node_), qPrintable(was));
    } else if (sayConnected_) {
        std::fprintf(stderr, "glimm: connected to the MQTT broker at %s again\n",
                     qPrintable(node_));
    }
    sayConnected_ = false;
}

void MqttFeed::takeText(const std::string& payload, bool own)
{
    if (own && payload.empty()) {
        // The sign's own text is cleared: the room's stands again.
        if (std::exchange(ownText_, std::nullopt) && roomText_) {
            emit textArrived(*roomText_);
        }
        return;
    }
    const MessageText message = decodeMessage(QByteArray::fromStdString(payload));
    if (!message.ok()) {
        refuseOn(displayName(own ? settings_.ownTopic("text") : settings_.topic),
                 QStringLiteral("%1; the sign keeps its text").arg(message.error));
        return;
    }
    (own ? ownText_ : roomText_) = message.text;
    if (own || !ownText_) {
        emit textArrived(message.text);
    }
}

void MqttFeed::clientEnded(const QString& why)
{
    if (failed_) {
        return;
    }
    // A client that had kept a connection for a while ended a spell of calm: this is a new
    // failure, restarted quickly. One that a broker ends as soon as it is connected is the
    // same failure as before, and waits longer each time. Each restart is said, so that a
    // client that keeps dying is seen to: the growing wait paces the lines.
    if (connected_.isValid() && connected_.hasExpired(StableMilliseconds)) {
        restartWait_ = settings_.firstRetry;
    }
    connected_.invalidate();
    std::fprintf(stderr, "glimm: the MQTT client stopped (%s); starting it again in %s s\n",
                 qPrintable(clause(why)),
                 qPrintable(QString::number(static_cast<double>(restartWait_.count()) / 1000.0)));
    sayConnected_ = true;
    restart_.start(restartWait_);
    restartWait_ = std::min(restartWait_ * 2, settings_.longestRetry);
}

} // namespace glimm::app
