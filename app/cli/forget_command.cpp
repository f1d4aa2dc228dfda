#include "cli/forget_command.h"

#include "cli/startup.h"
#include "exit_status.h"
#include "feeds/mqtt_client_process.h"
#include "feeds/mqtt_settings_record.h"
#include "text/message_text.h"

#include <QCoreApplication>
#include <cstdio>

namespace glimm::app {

int RunForget(const QByteArray& programName, MqttSettings settings)
{
    QByteArray name = programName;
    char* argv[] = {name.data(), nullptr};
    int argc = 1;
    const QCoreApplication application(argc, argv);
    if (settings.clientProgram.isEmpty()) {
        settings.clientProgram = MqttClientProgram();
    }
    if (settings.clientProgram.isEmpty()) {
        std::fputs(MqttClientMissing, stderr);
        return Failure;
    }
    bool failureSaid = false;
    MqttClientProcess client(
        [&failureSaid](MqttClientProcess::Records&& records) {
            for (const auto& record : records) {
                const QString said = QString::fromUtf8(record.payload);
                if (record.kind == mqtt_wire::Kind::Forgotten && !record.payload.empty()) {
                    // Said of each topic: what stood there is gone, or nothing did.
                    std::printf("%s %s\n",
                                record.payload.front() == '1' ? "cleared" : "already empty",
                                qPrintable(displayName(said.mid(1).toUtf8())));
                } else if (record.kind == mqtt_wire::Kind::Outage ||
                           record.kind == mqtt_wire::Kind::Said) {
                    failureSaid = true;
                    std::fprintf(stderr, "glimm: %s\n", qPrintable(said));
                }
            }
        },
        [&failureSaid](const QString& why, bool cleared) {
            if (!cleared && !failureSaid) {
                std::fprintf(stderr, "glimm: the MQTT client stopped (%s)\n", qPrintable(why));
            }
            QCoreApplication::exit(cleared ? 0 : Failure);
        });
    if (const auto why = client.start(settings.clientProgram, SettingsRecord(settings))) {
        std::fprintf(stderr, "glimm: cannot start the MQTT client: %s\n", qPrintable(*why));
        return Failure;
    }
    const int status = QCoreApplication::exec();
    std::fflush(stdout);
    return status;
}

} // namespace glimm::app
