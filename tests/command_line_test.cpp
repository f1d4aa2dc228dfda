#include <glimm/glimmage.h>

#include "cli/command_line.h"
#include "cli/startup.h"
#include "marquee_probe.h"
#include "named_cases.h"
#include "standard_error.h"
#include "text/message_text.h"
#include "window/memo_lines.h"
#include "window/unit1.h"

#include <QFile>
#include <QFrame>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace glimm::app {
namespace {

using namespace glimm::testing;

// A scratch folder with message files in it.
class Files : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    CommandLine read(QStringList arguments)
    {
        arguments.prepend(QStringLiteral("glimm"));
        return ReadCommandLine(arguments);
    }

    QTemporaryDir dir;
};

struct AcceptedCase : NamedCase {
    QStringList arguments;
    std::optional<QString> text;
    bool start;
    bool fullScreen;
};

class CommandLineAccepts : public Files, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(CommandLineAccepts, WhatItSays)
{
    const CommandLine command = read(GetParam().arguments);
    ASSERT_TRUE(command.options) << command.standardError.toStdString();
    EXPECT_EQ(command.options->text, GetParam().text);
    EXPECT_EQ(command.options->start, GetParam().start);
    EXPECT_EQ(command.options->fullScreen, GetParam().fullScreen);
    EXPECT_TRUE(command.standardOutput.isEmpty());
    EXPECT_TRUE(command.standardError.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineAccepts,
    ::testing::Values(
        AcceptedCase{{"Nothing"}, {}, std::nullopt, false, false},
        AcceptedCase{{"Start"}, {"--start"}, std::nullopt, true, false},
        AcceptedCase{{"FullScreen"}, {"--fullscreen"}, std::nullopt, false, true},
        AcceptedCase{{"WordsJoinedBySpaces"},
                     {"Hello,", "sign", "board"},
                     "Hello, sign board",
                     false,
                     false},
        AcceptedCase{{"OptionsAmongWords"},
                     {"Open", "--start", "now", "--fullscreen"},
                     "Open now",
                     true,
                     true},
        AcceptedCase{{"DashesEndTheOptions"}, {"--", "--start"}, "--start", false, false},
        AcceptedCase{{"OneWordWithSpaces"}, {"two  spaces"}, "two  spaces", false, false}),
    caseName);

TEST_F(Files, HelpAndVersionPrintAndEndWell)
{
    for (const char* option : {"-h", "--help"}) {
        const CommandLine command = read({option, "--bogus-is-not-reached"});
        EXPECT_FALSE(command.options);
        // An unknown option is still a mistake, whatever else the line asks.
        EXPECT_EQ(command.exitStatus, UsageError);
    }
    for (const char* option : {"-h", "--help"}) {
        const CommandLine command = read({option});
        EXPECT_FALSE(command.options);
        EXPECT_EQ(command.exitStatus, 0);
        EXPECT_TRUE(command.standardOutput.startsWith("Usage: glimm [--start] [--fullscreen] "
                                                      "[--file PATH | WORD...]"));
        EXPECT_TRUE(command.standardError.isEmpty());
    }
    for (const char* option : {"-v", "--version"}) {
        const CommandLine command = read({option});
        EXPECT_FALSE(command.options);
        EXPECT_EQ(command.exitStatus, 0);
        EXPECT_EQ(command.standardOutput, "Glimm 1.2.0\n");
    }
}

struct FileCase : NamedCase {
    QByteArray bytes;
    QString memo;
};

class MessageFile : public Files, public ::testing::WithParamInterface<FileCase> {};

// The file's lines become the memo's, so the marquee reads them with CR LF between lines.
TEST_P(MessageFile, BecomesTheMemosTextLineForLine)
{
    const CommandLine command = read({"--file", write("message.txt", GetParam().bytes)});
    ASSERT_TRUE(command.options) << command.standardError.toStdString();
    TForm1 form;
    ShowMainWindow(form, *command.options);
    EXPECT_EQ(MemoLines(form.Memo1).Text(), GetParam().memo);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, MessageFile,
    ::testing::Values(FileCase{{"OneLineNoBreak"}, "Hello", "Hello"},
                      FileCase{{"FinalBreakLeavesAnEmptyLastLine"}, "Mem\n", "Mem\r\n"},
                      FileCase{{"CrLfLineEnds"}, "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
                      FileCase{{"ByteOrderMark"}, "\xEF\xBB\xBFone\ntwo", "one\r\ntwo"},
                      FileCase{{"SecondByteOrderMarkIsText"},
                               "\xEF\xBB\xBF\xEF\xBB\xBFone",
                               QString(QChar(0xFEFF)) + "one"},
                      FileCase{{"Empty"}, "", ""},
                      FileCase{{"NonAscii"},
                               "Gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD \xF0\x9F\x98\x80",
                               QString::fromUtf8("Gr\u00fc\u00df \u4e2d \U0001F600")}),
    caseName);

struct RefusedCase : NamedCase {
    QStringList arguments;
    // Written to the scratch folder as "bad" when not null; "@" in arguments names it.
    QByteArray file;
    const char* says;
};

class CommandLineRefuses : public Files, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CommandLineRefuses, InOneLineWithStatusTwo)
{
    QStringList arguments = GetParam().arguments;
    const QString bad =
        GetParam().file.isNull() ? dir.filePath("missing") : write("bad", GetParam().file);
    arguments.replaceInStrings(QStringLiteral("@"), bad);
    const CommandLine command = read(arguments);
    EXPECT_FALSE(command.options);
    EXPECT_EQ(command.exitStatus, UsageError);
    EXPECT_TRUE(command.standardOutput.isEmpty());
    EXPECT_TRUE(command.standardError.startsWith("glimm: ")) << command.standardError.toStdString();
    EXPECT_EQ(command.standardError.count('\n'), 1);
    EXPECT_TRUE(command.standardError.endsWith('\n'));
    EXPECT_TRUE(command.standardError.contains(GetParam().says))
        << command.standardError.toStdString();
}

TEST_F(Files, BrokerAddressesGiveTheirParts)
{
    struct Case {
        const char* address;
        bool tls;
        const char* host;
        int port;
        const char* user;
        const char* topic;
    };
    const Case cases[] = {
        {"mqtt://broker.lan/signs/hall", false, "broker.lan", 1883, "", "signs/hall"},
        {"mqtts://ann@broker.lan/hall", true, "broker.lan", 8883, "ann", "hall"},
        {"mqtt://127.0.0.1:1884/a%20b", false, "127.0.0.1", 1884, "", "a b"},
        {"mqtts://bob%40home@[::1]:9000/x", true, "::1", 9000, "bob@home", "x"},
        {"mqtt://h:1884/mail/a@b:c", false, "h", 1884, "", "mail/a@b:c"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.address);
        const CommandLine command = read({"--mqtt", row.address});
        ASSERT_TRUE(command.options && command.options->feed)
            << command.standardError.toStdString();
        const MqttSettings& mqtt = command.options->feed->mqtt;
        EXPECT_EQ(mqtt.tls, row.tls);
        EXPECT_EQ(mqtt.nodes, QList<BrokerNode>({{row.host, row.port}}));
        EXPECT_EQ(mqtt.user, row.user);
        EXPECT_EQ(mqtt.topic, row.topic);
        EXPECT_EQ(mqtt.signId, defaultSignId(QSysInfo::machineHostName().toUtf8()));
    }
    const CommandLine named = read({"--mqtt", "mqtt://h/signs", "--sign-id", "hall-2_b"});
    ASSERT_TRUE(named.options && named.options->feed);
    EXPECT_EQ(named.options->feed->mqtt.ownTopic("state"), "signs/hall-2_b/state");
}

// The nodes of a cluster share the scheme, the user and the topic, and are tried in the
// order given.
TEST_F(Files, AnAddressNamesTheNodesOfACluster)
{
    struct Case {
        const char* address;
        QList<BrokerNode> nodes;
        const char* user;
        const char* topic;
    };
    const Case cases[] = {
        {"mqtt://a:1884,b,c:1886/signs",
         {{"a", 1884}, {"b", 1883}, {"c", 1886}},
         "",
         "signs"},
        {"mqtts://ann@a,b:9000/hall/x,y", {{"a", 8883}, {"b", 9000}}, "ann", "hall/x,y"},
        {"mqtt://[::1]:1,127.0.0.1:2/t", {{"::1", 1}, {"127.0.0.1", 2}}, "", "t"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.address);
        const CommandLine command = read({"--mqtt", row.address});
        ASSERT_TRUE(command.options && command.options->feed)
            << command.standardError.toStdString();
        const MqttSettings& mqtt = command.options->feed->mqtt;
        EXPECT_EQ(mqtt.nodes, row.nodes);
        EXPECT_EQ(mqtt.user, row.user);
        EXPECT_EQ(mqtt.topic, row.topic);
        EXPECT_EQ(mqtt.brokerName(), row.nodes.first().name());
    }
}

TEST_F(Files, TheMqttVersionIsEitherUnlessOneIsAskedFor)
{
    const std::pair<const char*, MqttProtocol> cases[] = {
        {nullptr, MqttProtocol::Either},
        {"5", MqttProtocol::Version5},
        {"3.1.1", MqttProtocol::Version311},
    };
    for (const auto& [name, protocol] : cases) {
        QStringList arguments{"--mqtt", "mqtt://h/signs"};
        if (name != nullptr) {
            arguments += {"--mqtt-version", name};
        }
        const CommandLine command = read(arguments);
        ASSERT_TRUE(command.options && command.options->feed)
            << command.standardError.toStdString();
        EXPECT_EQ(command.options->feed->mqtt.protocol, protocol) << (name ? name : "none");
    }
}

TEST_F(Files, ForgetClearsTheDiscoveryConfigurationsUnderTheirPrefix)
{
    const CommandLine plain = read({"--forget", "--mqtt", "mqtt://h/signs", "--sign-id", "door"});
    ASSERT_TRUE(plain.options && plain.options->feed) << plain.standardError.toStdString();
    EXPECT_TRUE(plain.options->feed->mqtt.forget);
    EXPECT_EQ(plain.options->feed->mqtt.discoveryPrefix, "homeassistant");
    const CommandLine prefixed = read({"--forget", "--mqtt", "mqtt://h/signs", "--sign-id", "door",
                                       "--discovery", "--discovery-prefix", "ha"});
    ASSERT_TRUE(prefixed.options && prefixed.options->feed);
    EXPECT_EQ(prefixed.options->feed->mqtt.discoveryPrefix, "ha");
}

TEST(SignId, ByDefaultIsTheHostNameMadeIntoOneTopicLevel)
{
    const std::pair<const char*, const char*> cases[] = {
        {"hall", "hall"},
        {"Front-Desk.example.org", "front-desk_example_org"},
        {"b\xC3\xBCro+1/#", "b__ro_1__"},
        {"", "glimm"},
    };
    for (const auto& [host, id] : cases) {
        EXPECT_EQ(defaultSignId(host), id) << host;
        EXPECT_TRUE(isSignId(defaultSignId(host)));
    }
    const QByteArray longName(100, 'x');
    EXPECT_EQ(defaultSignId(longName), QByteArray(64, 'x'));
}

TEST_F(Files, TheBrokersPasswordComesFromAFileOrTheEnvironment)
{
    const QString file = write("password", "from the file\nsecond line\n");
    qputenv(MqttPasswordVariable, "from the environment");
    const CommandLine fromFile =
        read({"--mqtt", "mqtt://ann@h/sign", "--mqtt-password-file", file});
    const CommandLine fromEnvironment = read({"--mqtt", "mqtt://ann@h/sign"});
    const CommandLine withoutUser = read({"--mqtt", "mqtt://h/sign"});
    qunsetenv(MqttPasswordVariable);
    const CommandLine withoutAny = read({"--mqtt", "mqtt://ann@h/sign"});
    ASSERT_TRUE(fromFile.options && fromEnvironment.options && withoutUser.options &&
                withoutAny.options);
    EXPECT_EQ(fromFile.options->feed->mqtt.password, "from the file");
    EXPECT_EQ(fromEnvironment.options->feed->mqtt.password, "from the environment");
    EXPECT_FALSE(withoutUser.options->feed->mqtt.password);
    EXPECT_FALSE(withoutAny.options->feed->mqtt.password);
}

TEST_F(Files, TheBrokersPasswordMayBeAServicesCredential)
{
    // As systemd gives a service its credentials: one file each in a folder of its own.
    const QString file = write(MqttPasswordCredential, "from the credential\n");
    QFile::setPermissions(file, QFileDevice::ReadOwner);
    qputenv("CREDENTIALS_DIRECTORY", dir.path().toLocal8Bit());
    const CommandLine fromCredential = read({"--mqtt", "mqtt://ann@h/sign"});
    qputenv(MqttPasswordVariable, "from the environment");
    const CommandLine environmentFirst = read({"--mqtt", "mqtt://ann@h/sign"});
    qunsetenv(MqttPasswordVariable);
    const CommandLine withoutUser = read({"--mqtt", "mqtt://h/sign"});
    qputenv("CREDENTIALS_DIRECTORY", dir.filePath(QStringLiteral("none")).toLocal8Bit());
    const CommandLine withoutCredential = read({"--mqtt", "mqtt://ann@h/sign"});
    qunsetenv("CREDENTIALS_DIRECTORY");
    ASSERT_TRUE(fromCredential.options && environmentFirst.options && withoutUser.options &&
                withoutCredential.options);
    EXPECT_EQ(fromCredential.options->feed->mqtt.password, "from the credential");
    EXPECT_EQ(environmentFirst.options->feed->mqtt.password, "from the environment");
    EXPECT_FALSE(withoutUser.options->feed->mqtt.password);
    EXPECT_FALSE(withoutCredential.options->feed->mqtt.password);
}

TEST_F(Files, AUserOnALaterNodeIsRefusedSaidWhereItGoes)
{
    // Taken as the first node's, the user swallowed that node; taken for a password, the
    // line blamed one that was not there. A password after it is never repeated.
    for (const char* address : {"mqtt://localhost,hall@127.0.0.1:1883/signs/hall",
                                "mqtt://127.0.0.1:1883,hall@127.0.0.1:1884/x",
                                "mqtt://hall@a,hall@b/x", "mqtt://a,ann:s3cret@b/t"}) {
        const CommandLine command = read({"--mqtt", address});
        EXPECT_EQ(command.exitStatus, UsageError) << address;
        EXPECT_EQ(command.standardError.count('\n'), 1) << command.standardError.toStdString();
        EXPECT_TRUE(command.standardError.contains("names a user after its first node"))
            << command.standardError.toStdString();
        EXPECT_TRUE(command.standardError.contains("USER@HOST"));
        EXPECT_FALSE(command.standardError.contains("s3c"));
    }
    const CommandLine before = read({"--mqtt", "mqtt://hall@a:1,b:2/t"});
    ASSERT_TRUE(before.options) << before.standardError.toStdString();
    EXPECT_EQ(before.options->feed->mqtt.user, "hall");
    EXPECT_EQ(before.options->feed->mqtt.nodes.size(), 2);
}

TEST_F(Files, APasswordIsRefusedWhereOthersCouldReadItAndNeverRepeated)
{
    // However it is typed: a '/' in it (as base64 has), the slashes mistyped.
    for (const char* address :
         {"mqtt://ann:s3cret@h/sign", "mqtts://ann:s3cret@[bad/sign", "mqtt://ann:s3c/ret=@h/t",
          "mqtt:/ann:s3cret@h/t", "mqtt:ann:s3cret@h/t", "mqtt://ann:s3c/r/et@h",
          "mqtt://ann:s3cret@a,b:1884/t"}) {
        const CommandLine command = read({"--mqtt", address});
        EXPECT_EQ(command.exitStatus, UsageError) << address;
        EXPECT_TRUE(command.standardError.contains("holds a password"))
            << command.standardError.toStdString();
        EXPECT_FALSE(command.standardError.contains("s3c"));
    }
    const CommandLine unreadable =
        read({"--mqtt", "mqtt://ann@h/sign", "--mqtt-password-file", dir.filePath("missing")});
    EXPECT_EQ(unreadable.exitStatus, UsageError);
    EXPECT_TRUE(unreadable.standardError.startsWith("glimm: --mqtt-password-file: "))
        << unreadable.standardError.toStdString();
}

TEST_F(Files, APasswordFileOthersCanReadIsWarnedOfAndAnUnusedPasswordIsSaid)
{
    const QString file = write("password", "secret\n");
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray quiet = standardErrorOf([&] {
        EXPECT_TRUE(read({"--mqtt", "mqtt://ann@h/s", "--mqtt-password-file", file}).options);
    });
    EXPECT_EQ(quiet, "");
    ASSERT_TRUE(
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const QByteArray warned = standardErrorOf([&] {
        EXPECT_TRUE(read({"--mqtt", "mqtt://ann@h/s", "--mqtt-password-file", file}).options);
    });
    EXPECT_TRUE(warned.startsWith("glimm: warning: ")) << warned.toStdString();
    EXPECT_TRUE(warned.contains("chmod 600")) << warned.toStdString();
    EXPECT_EQ(warned.count('\n'), 1);

    qputenv(MqttPasswordVariable, "secret");
    const QByteArray unused = standardErrorOf([&] {
        EXPECT_TRUE(read({"--mqtt", "mqtt://h/s"}).options);
    });
    qunsetenv(MqttPasswordVariable);
    EXPECT_TRUE(unused.contains("not used")) << unused.toStdString();
    EXPECT_FALSE(unused.contains("secret\n"));
}

TEST_F(Files, FollowingStandardInputReadsNothingBeforeTheWindowIsUp)
{
    // Standard input here is the test's own: reading it now would wait for ever.
    const CommandLine command = read({"--follow", "--file", "-"});
    ASSERT_TRUE(command.options && command.options->feed);
    EXPECT_EQ(command.options->feed->source, FeedOptions::Source::Input);
    EXPECT_EQ(command.options->text, QString());
}

TEST_F(Files, AFollowedFileThatIsNotThereYetIsWaitedForOnABlankBoard)
{
    const QString later = dir.filePath("later.txt");
    const CommandLine command = read({"--follow", "--file", later});
    ASSERT_TRUE(command.options && command.options->feed) << command.standardError.toStdString();
    EXPECT_EQ(command.options->feed->source, FeedOptions::Source::File);
    EXPECT_EQ(command.options->text, QString());
    EXPECT_EQ(read({"--file", later}).exitStatus, UsageError) << "a file shown once must be there";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineRefuses,
    ::testing::Values(
        RefusedCase{{"UnknownOption"}, {"--blink"}, {}, "unknown option '--blink'"},
        RefusedCase{{"OptionSpeltTheBritishWay"},
                    {"--colour", "red"},
                    {},
                    "unknown option '--colour' (did you mean '--color'?). Try"},
        RefusedCase{
            {"OptionMisspelt"}, {"--backgrond", "red"}, {}, "(did you mean '--background'?)"},
        RefusedCase{{"SingleDashWordIsNoBundleOfLetters"}, {"-blink"}, {}, "option '-blink'"},
        RefusedCase{{"QtOptionWithoutItsValue"}, {"-platform"}, {}, "'-platform' needs a value"},
        RefusedCase{{"FileWithoutPath"}, {"--file"}, {}, "--file needs a file name"},
        RefusedCase{{"EmptyFileName"}, {"--file", ""}, {}, "--file needs a file name"},
        RefusedCase{{"ControlCharactersInTheName"},
                    {"--file", "no\nsuch\x1b"},
                    {},
                    "no\\nsuch\\u001b: No such file"},
        RefusedCase{{"Utf16"},
                    {"--file", "@"},
                    QByteArray("\xFF\xFEh\0i\0", 6),
                    "UTF-16: save it as UTF-8"},
        RefusedCase{{"Utf16BigEndian"}, {"--file", "@"}, QByteArray("\xFE\xFF\0h", 4), "UTF-16"},
        RefusedCase{{"Utf32"}, {"--file", "@"}, QByteArray("\xFF\xFE\0\0h\0\0\0", 8), "UTF-32"},
        RefusedCase{{"IntervalTooShort"}, {"--interval", "9"}, {}, "from 10 to 10000, not '9'"},
        RefusedCase{{"IntervalTooLong"}, {"--interval=10001"}, {}, "not '10001'"},
        RefusedCase{{"IntervalNotANumber"}, {"--interval", "fast"}, {}, "not 'fast'"},
        RefusedCase{{"IntervalWithoutValue"}, {"--interval"}, {}, "--interval needs a value"},
        RefusedCase{{"StepThree"}, {"--step", "3"}, {}, "--step takes 1 or 2, not '3'"},
        RefusedCase{{"DirectionUnknown"},
                    {"--direction", "up"},
                    {},
                    "--direction takes auto, ltr or rtl, not 'up'"},
        RefusedCase{{"DirectionInCapitals"}, {"--direction=RTL"}, {}, "not 'RTL'"},
        RefusedCase{
            {"CellsRound"}, {"--cells", "round"}, {}, "--cells takes square or dot, not 'round'"},
        RefusedCase{
            {"GapNegative"}, {"--gap=-1"}, {}, "--gap takes cell columns from 0 to 1000, not '-1'"},
        RefusedCase{{"FontNotInstalled"},
                    {"--font", "No Such Family"},
                    {},
                    "--font: no installed face has the family 'No Such Family'"},
        RefusedCase{{"FontWithAControlCharacter"},
                    {"--font", "DejaVu\nSerif"},
                    {},
                    "the family 'DejaVu\\nSerif'"},
        RefusedCase{{"FontEmpty"}, {"--font="}, {}, "--font"},
        RefusedCase{{"FontNameTooLong"}, {"--font", QString(300, u'a')}, {}, "--font"},
        RefusedCase{{"NoSuchColour"}, {"--color", "glowing"}, {}, "'glowing' is not a colour"},
        RefusedCase{{"NoSuchBackground"}, {"--background", "#12345"}, {}, "--background: '#12345'"},
        RefusedCase{{"RenderToAnUnknownKind"}, {"--render", "sign.bmp"}, {}, "'sign.bmp'"},
        RefusedCase{{"RenderWithoutOutput"}, {"--render"}, {}, "--render needs a value"},
        RefusedCase{{"RenderLowerThanAGlyph"},
                    {"--render", "a.gif", "--size", "640x31"},
                    {},
                    "not '640x31'"},
        RefusedCase{{"RenderWiderThanAllowed"},
                    {"--render", "a.gif", "--size=8193x96"},
                    {},
                    "at most 8192x8192"},
        RefusedCase{
            {"RenderSizeNotASize"}, {"--render", "a.gif", "--size", "big"}, {}, "not 'big'"},
        RefusedCase{{"RenderOverTenMinutes"},
                    {"--render", "a.gif", "--seconds", "600.5"},
                    {},
                    "at most 600, not '600.5'"},
        RefusedCase{{"RenderNoTime"}, {"--render", "a.gif", "--seconds", "0"}, {}, "above 0"},
        RefusedCase{{"SizeWithoutRender"}, {"--size", "100x100"}, {}, "--size goes with --render"},
        RefusedCase{{"RenderInAWindow"}, {"--render", "a.gif", "--start"}, {}, "opens no window"},
        RefusedCase{{"FollowWithoutFile"}, {"--follow", "Hello"}, {}, "--follow needs --file"},
        RefusedCase{{"FollowAndBroker"},
                    {"--follow", "--file", "-", "--mqtt", "mqtt://localhost/sign"},
                    {},
                    "--follow and --mqtt cannot be used together"},
        RefusedCase{{"RenderFollowing"},
                    {"--render", "a.gif", "--follow", "--file", "-"},
                    {},
                    "do not go with it"},
        RefusedCase{{"BrokerNotAnAddress"}, {"--mqtt", "localhost"}, {}, "'localhost' is not"},
        RefusedCase{{"BrokerOverHttp"}, {"--mqtt", "http://h/t"}, {}, "not an mqtt://"},
        RefusedCase{{"BrokerWithoutTopic"}, {"--mqtt", "mqtt://h/"}, {}, "names no topic"},
        RefusedCase{
            {"BrokerTopicWildcard"}, {"--mqtt", "mqtt://h/signs/+"}, {}, "cannot be published"},
        RefusedCase{{"BrokerTopicQuery"}, {"--mqtt", "mqtt://h/sign?x"}, {}, "'?' or '#'"},
        RefusedCase{
            {"DiscoveryWithoutBroker"}, {"--discovery"}, {}, "--discovery goes with --mqtt"},
        RefusedCase{{"NodesOfMixedSchemes"},
                    {"--mqtt", "mqtt://a:1883,mqtts://b:8883/t"},
                    {},
                    "the nodes of a cluster share one, mqtt:// or mqtts://"},
        RefusedCase{{"NodesWithTheSchemeRepeated"},
                    {"--mqtt", "mqtt://a,mqtt://b/t"},
                    {},
                    "gives the scheme more than once"},
        RefusedCase{
            {"NodeListWithAHole"}, {"--mqtt", "mqtt://a,,b/t"}, {}, "an empty place in its list"},
        RefusedCase{
            {"NodeWithoutAPort"}, {"--mqtt", "mqtt://a,b:x/t"}, {}, "'mqtt://a,b:x/t' is not"},
        RefusedCase{{"MoreNodesThanACluster"},
                    {"--mqtt", "mqtt://" + QStringList(17, "h").join(',') + "/t"},
                    {},
                    "more than 16 nodes"},
        RefusedCase{{"MqttVersionUnknown"},
                    {"--mqtt", "mqtt://h/t", "--mqtt-version", "4"},
                    {},
                    "--mqtt-version takes 5 or 3.1.1, not '4'"},
        RefusedCase{{"MqttVersionWithoutBroker"},
                    {"--mqtt-version", "5"},
                    {},
                    "--mqtt-version goes with --mqtt"},
        RefusedCase{{"DiscoveryPrefixAlone"},
                    {"--mqtt", "mqtt://h/t", "--discovery-prefix", "ha"},
                    {},
                    "goes with --discovery"},
        RefusedCase{{"DiscoveryPrefixWildcard"},
                    {"--mqtt", "mqtt://h/t", "--discovery", "--discovery-prefix", "ha/#"},
                    {},
                    "without wildcards"},
        RefusedCase{{"DiscoveryPrefixEndingInASlash"},
                    {"--mqtt", "mqtt://h/t", "--discovery", "--discovery-prefix", "ha/"},
                    {},
                    "not 'ha/'"},
        RefusedCase{
            {"SignIdWithoutBroker"}, {"--sign-id", "hall"}, {}, "--sign-id goes with --mqtt"},
        RefusedCase{
            {"SignIdInCapitals"}, {"--mqtt", "mqtt://h/t", "--sign-id", "Hall"}, {}, "not 'Hall'"},
        RefusedCase{{"SignIdOfTwoLevels"},
                    {"--mqtt", "mqtt://h/t", "--sign-id", "a/b"},
                    {},
                    "one topic level"},
        RefusedCase{
            {"SignIdWildcard"}, {"--mqtt", "mqtt://h/t", "--sign-id", "+"}, {}, "one topic level"},
        RefusedCase{{"SignIdEmpty"}, {"--mqtt", "mqtt://h/t", "--sign-id="}, {}, "one topic level"},
        RefusedCase{{"SignIdTooLong"},
                    {"--mqtt", "mqtt://h/t", "--sign-id", QString(65, u'a')},
                    {},
                    "at most 64"},
        // A NUL would cut the topic short, and the sign would speak on another.
        RefusedCase{{"BrokerTopicWithNul"}, {"--mqtt", "mqtt://h/sign%00x"}, {}, "control"},
        RefusedCase{{"BrokerTopicWithLineEnd"}, {"--mqtt", "mqtt://h/sign%0Ax"}, {}, "control"},
        RefusedCase{{"BrokerHostTooLong"},
                    {"--mqtt", "mqtt://" + QString(70'000, u'h') + "/t"},
                    {},
                    "(70009 bytes)"},
        RefusedCase{{"AuthorityNotACertificate"},
                    {"--mqtt", "mqtts://h/sign", "--mqtt-ca", "@"},
                    "garbage\n",
                    "holds no certificate"},
        RefusedCase{{"AuthorityEmpty"},
                    {"--mqtt", "mqtts://h/sign", "--mqtt-ca", "@"},
                    "",
                    "holds no certificate"},
        RefusedCase{{"AuthorityBrokenCertificate"},
                    {"--mqtt", "mqtts://h/sign", "--mqtt-ca", "@"},
                    "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n"
                    "-----END CERTIFICATE-----\n",
                    "cannot be read"},
        RefusedCase{{"PasswordFileWithoutUser"},
                    {"--mqtt", "mqtt://h/sign", "--mqtt-password-file", "@"},
                    {},
                    "needs a user"},
        RefusedCase{{"AuthorityWithoutTls"},
                    {"--mqtt", "mqtt://h/sign", "--mqtt-ca", "@"},
                    {"x"},
                    "goes with an mqtts://"},
        RefusedCase{{"AuthorityUnreadable"},
                    {"--mqtt", "mqtts://h/sign", "--mqtt-ca", "@"},
                    {},
                    "--mqtt-ca: "},
        RefusedCase{{"AuthorityWithoutBroker"}, {"--mqtt-ca", "ca.pem"}, {}, "goes with --mqtt"},
        RefusedCase{{"ForgetWithoutBroker"}, {"--forget"}, {}, "--forget needs --mqtt"},
        // A Qt option would take a word of the text as its value.
        RefusedCase{{"QtOptionInARender"},
                    {"--render", "a.gif", "-name", "Hello", "World"},
                    {},
                    "--render opens no window: Qt's option '-name' does not go with it"},
        RefusedCase{{"RenderLargerThanAMachineGives"},
                    {"--render", "a.webp", "--size", "8192x8192", "Hello"},
                    {},
                    "would take about 1536 MiB of memory, more than the 1024 MiB"},
        RefusedCase{{"ForgetWithoutSignId"},
                    {"--forget", "--mqtt", "mqtt://h/signs"},
                    {},
                    "--forget needs --mqtt ADDRESS and --sign-id ID"},
        RefusedCase{{"ForgetWithWords"},
                    {"--forget", "--mqtt", "mqtt://h/signs", "--sign-id", "door", "Hello"},
                    {},
                    "it takes no text"},
        RefusedCase{{"WordsOverOneMiB"},
                    QStringList(16, QString(120'000, u'w')),
                    {},
                    "the words: larger than 1 MiB"},
        RefusedCase{{"FileAndWords"}, {"--file", "@", "word"}, "text", "cannot be used together"},
        RefusedCase{{"FileTwice"}, {"--file", "@", "--file", "@"}, "text", "only once"},
        RefusedCase{{"MissingFile"}, {"--file", "@"}, {}, "missing: No such file or directory"},
        RefusedCase{{"NotUtf8"}, {"--file", "@"}, "caf\xE9 au lait", "(byte 0xE9 at offset 3)"},
        RefusedCase{
            {"CutInsideACharacter"}, {"--file", "@"}, "\xE4\xB8", "(byte 0xE4 at offset 0)"},
        RefusedCase{{"Nul"}, {"--file", "@"}, QByteArray("a\0b", 3), "NUL"},
        RefusedCase{{"OverOneMiB"},
                    {"--file", "@"},
                    QByteArray(MaxMessageBytes + 1, 'a'),
                    "larger than 1 MiB"}),
    caseName);

// Qt's own options go to Qt, with one dash or two, and the sign's words never do.
// The board's pace and colours, with either form of value, reach the window's marquee.
TEST_F(Files, PaceAndColoursReachTheBoard)
{
    const CommandLine command = read({"--interval", "60", "--step=1", "--color", "orange",
                                      "--background=#101010", "--direction", "rtl", "--cells=dot",
                                      "--gap", "4", "--from-edge", "--font=dejavu serif", "Hi"});
    ASSERT_TRUE(command.options) << command.standardError.toStdString();
    TForm1 form;
    ShowMainWindow(form, *command.options);
    EXPECT_EQ(form.Glimmage1->Interval(), 60);
    EXPECT_EQ(form.Glimmage1->Step(), 1);
    EXPECT_EQ(form.Glimmage1->CellColor(), QColor(255, 165, 0));
    EXPECT_EQ(form.Glimmage1->GroundColor(), QColor(16, 16, 16));
    EXPECT_EQ(form.Glimmage1->Direction(), TGlimmage::TDirection::RightToLeft);
    EXPECT_EQ(form.Glimmage1->CellShape(), TGlimmage::TCellShape::Dot);
    EXPECT_EQ(form.Glimmage1->Gap(), 4);
    EXPECT_TRUE(form.Glimmage1->EnterFromEdge());
    // As the face names itself, whatever case it was given in.
    EXPECT_EQ(form.Glimmage1->font().family(), QStringLiteral("DejaVu Serif"));

    const CommandLine plain = read({"Hi"});
    TForm1 defaults;
    ShowMainWindow(defaults, *plain.options);
    EXPECT_EQ(defaults.Glimmage1->Interval(), 120);
    EXPECT_EQ(defaults.Glimmage1->Step(), 2);
    EXPECT_EQ(defaults.Glimmage1->CellColor(), QColor(Qt::white));
    EXPECT_EQ(defaults.Glimmage1->Direction(), TGlimmage::TDirection::Auto);
    EXPECT_EQ(defaults.Glimmage1->CellShape(), TGlimmage::TCellShape::Square);
    EXPECT_EQ(defaults.Glimmage1->Gap(), 0);
    EXPECT_FALSE(defaults.Glimmage1->EnterFromEdge());
    EXPECT_FALSE(defaults.Glimmage1->testAttribute(Qt::WA_SetFont));
}

TEST_F(Files, ASignOnABrokerIsNamedInTheWindowsTitle)
{
    const CommandLine named = read({"--mqtt", "mqtt://h/signs", "--sign-id", "door"});
    ASSERT_TRUE(named.options) << named.standardError.toStdString();
    TForm1 form;
    ShowMainWindow(form, *named.options);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("door \u2014 Glimm"));

    TForm1 plain;
    ShowMainWindow(plain, *read({"Hi"}).options);
    EXPECT_EQ(plain.windowTitle(), "Glimm");
}

TEST_F(Files, QtOptionsGoToQtAndWordsNeverDo)
{
    const CommandLine command =
        read({"-style=fusion", "--display", ":3", "-reverse", "Sale", "--", "-platform", "bogus"});
    ASSERT_TRUE(command.options) << command.standardError.toStdString();
    EXPECT_EQ(command.options->text, "Sale -platform bogus");
    EXPECT_EQ(command.qtArguments,
              Arguments({"glimm", "-style=fusion", "--display", ":3", "-reverse"}));

    const CommandLine version = read({"-platform", "offscreen", "--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.standardOutput, "Glimm 1.2.0\n");
}

// A name is the system's bytes: opened as they are, shown with what is not UTF-8 escaped.
TEST_F(Files, OpensANameThatIsNotUtf8ByItsBytes)
{
    const QByteArray name = QFile::encodeName(dir.path()) + "/lat\xE9.txt";
    FILE* file = std::fopen(name.constData(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("hi", file);
    std::fclose(file);

    const CommandLine command = ReadCommandLine(Arguments{"glimm", "--file", name});
    // Removed by its bytes: the scratch folder cannot remove a name that is not UTF-8.
    ::unlink(name.constData());
    ASSERT_TRUE(command.options) << command.standardError.toStdString();
    EXPECT_EQ(command.options->text, "hi");

    const CommandLine missing = ReadCommandLine(Arguments{"glimm", "--file", name + "\xFF"});
    EXPECT_TRUE(missing.standardError.endsWith("lat\\xe9.txt\\xff: No such file or directory\n"))
        << missing.standardError.toStdString();
}

// Words are a message like a file's, under the same rules and with the same reasons.
TEST_F(Files, WordsThatAreNotUtf8AreRefused)
{
    const CommandLine command = ReadCommandLine(Arguments{"glimm", "caf\xE9", "au", "lait"});
    EXPECT_FALSE(command.options);
    EXPECT_EQ(command.exitStatus, UsageError);
    EXPECT_EQ(command.standardError, "glimm: the words: not valid UTF-8 (byte 0xE9 at offset 3)\n");
}

TEST_F(Files, RefusesADirectory)
{
    const CommandLine directory = read({"--file", dir.path()});
    EXPECT_EQ(directory.exitStatus, UsageError);
    EXPECT_EQ(directory.standardError,
              QStringLiteral("glimm: %1: is a directory\n").arg(dir.path()));
}

TEST_F(Files, TakesAFileOfExactlyOneMiB)
{
    const CommandLine command = read({"--file", write("full", QByteArray(MaxMessageBytes, 'a'))});
    ASSERT_TRUE(command.options);
    EXPECT_EQ(command.options->text->size(), MaxMessageBytes);
}

struct Utf8Case : NamedCase {
    QByteArray bytes;
    std::optional<qsizetype> firstInvalid;
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, FindsTheFirstByteThatIsNotPartOfACharacter)
{
    EXPECT_EQ(firstInvalidUtf8(GetParam().bytes), GetParam().firstInvalid);
}

INSTANTIATE_TEST_SUITE_P(
    MessageText, Utf8,
    ::testing::Values(
        Utf8Case{{"Ascii"}, "plain", std::nullopt},
        Utf8Case{{"EveryLength"}, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},
        Utf8Case{{"HighestCodePoint"}, "\xF4\x8F\xBF\xBF", std::nullopt},
        Utf8Case{{"LoneContinuation"}, "ab\x80", 2}, Utf8Case{{"OverlongTwoBytes"}, "\xC0\xAF", 0},
        Utf8Case{{"OverlongThreeBytes"}, "\xE0\x80\xAF", 0},
        Utf8Case{{"Surrogate"}, "x\xED\xA0\x80", 1},
        Utf8Case{{"PastU10FFFF"}, "\xF4\x90\x80\x80", 0},
        Utf8Case{{"NoSuchLead"}, "\xF5\x80\x80\x80", 0},
        Utf8Case{{"ShortSequence"}, "\xE2\x82x", 0}, Utf8Case{{"EndsInside"}, "\xF0\x9F\x98", 0}),
    caseName);

// Full screen is for a sign on a screen: the board alone, and the keys to get back.
class FullScreen : public EmptyRun {
protected:
    void SetUp() override
    {
        EmptyRun::SetUp();
        StartOptions options;
        options.fullScreen = true;
        options.start = true;
        options.text = QStringLiteral("Sale");
        ShowMainWindow(form, options);
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    TForm1 form;
};

TEST_F(FullScreen, OpensWithTheBoardAloneAndRunning)
{
    EXPECT_TRUE(form.isFullScreen());
    EXPECT_FALSE(form.Panel1->isVisible());
    EXPECT_TRUE(form.Glimmage1->Enabled());
    EXPECT_EQ(form.Glimmage1->Lines()->Text(), "Sale");
}

TEST_F(FullScreen, EscapeLeavesItAndF11SwitchesIt)
{
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isFullScreen());
    EXPECT_TRUE(form.Panel1->isVisible());

    // In the window, Escape is not taken from the memo.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isFullScreen());

    QTest::keyClick(&form, Qt::Key_F11);
    EXPECT_TRUE(form.isFullScreen());
    EXPECT_FALSE(form.Panel1->isVisible());
    QTest::keyClick(&form, Qt::Key_F11);
    EXPECT_FALSE(form.isFullScreen());
    EXPECT_TRUE(form.Glimmage1->Enabled()) << "switching the screen does not pause the board";
}

// A kiosk compositor (cage) answers full screen with a window maximized to its screen.
TEST_F(FullScreen, AWindowMaximizedInItsPlaceStillShowsTheBoardAlone)
{
    form.setWindowState(Qt::WindowMaximized);
    form.setGeometry(form.screen()->geometry());
    ASSERT_FALSE(form.isFullScreen());
    EXPECT_FALSE(form.Panel1->isVisible());

    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.Panel1->isVisible()) << "Escape brings the panel back";
    QTest::keyClick(&form, Qt::Key_F11);
    EXPECT_FALSE(form.Panel1->isVisible());
}

TEST_F(FullScreen, CtrlQClosesTheWindowInAndOutOfFullScreen)
{
    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form.isVisible());

    form.setFullScreen(false);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.Memo1, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
} // namespace glimm::app
